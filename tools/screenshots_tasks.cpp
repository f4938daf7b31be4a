// Renders the "Yedekleme" page with sample tasks and both tabs of the task
// editor offscreen into docs/tasks-page.png, docs/task-editor-general.png and
// docs/task-editor-schedule.png. Usage: screenshots_tasks [output folder]
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "backup/RunJournal.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"
#include "ui/MessageService.h"
#include "ui/dialogs/BackupTaskForm.h"
#include "ui/pages/TasksPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Stand-in icons (the window supplies the real image list): a coloured tile
// with the engine's initial.
QIcon SampleIcon(TDatabaseType AType) {
    static const QColor colours[] = {"#c0392b", "#2c3e50", "#2980b9", "#34495e",
                                     "#c0392b", "#27ae60", "#e67e22", "#8e44ad"};
    static const char* letters[] = {"O", "S", "M", "P", "R", "D", "F", "I"};
    const int index = static_cast<int>(AType);
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[index]);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 2, 44, 44, 8, 8);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letters[index]);
    return QIcon(pixmap);
}

std::unique_ptr<TBackupTask> SampleTask(const std::string& AName, TDatabaseType AType,
                                        std::vector<std::string> ADbs, const std::string& ASchedule,
                                        TDateTime ALast, bool AEnabled = true) {
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskName(AName);
    task->SetDatabaseType(AType);
    task->SetConnectionInfo({"localhost", "localhost", 5432, "", "", ""});
    for (const auto& db : ADbs) {
        task->DatabaseList().Add(db);
    }
    task->SetBackupPath("/srv/yedek");
    task->SetScheduleEnabled(!ASchedule.empty());
    task->SetScheduleExpression(ASchedule);
    task->SetLastBackupTime(ALast);
    task->SetLastSuccessTime(ALast);
    task->SetEnabled(AEnabled);
    return task;
}

bool Save(QWidget& AWidget, const fs::path& AFile) {
    bool ok = AWidget.grab().save(QString::fromStdString(PathToUtf8(AFile)));
    std::cout << (ok ? "wrote " : "FAILED ") << PathToUtf8(AFile) << "\n";
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("docs");
    fs::create_directories(out);
    const fs::path work =
        fs::temp_directory_path() / ("kestrivo-shots-" + platform::NewGuidString().substr(1, 8));
    fs::create_directories(work / "Config");
    platform::SetDataProtectionKeyFolder(work / "Key");
    bool ok = true;
    {
        TLogger logger(PathToUtf8(work / "shots.log"), llInfo);
        TAuthManager auth(PathToUtf8(work / "Config/auth.json"));
        TConfigManager config(PathToUtf8(work / "Config/config.json"), auth);
        const TDateTime yesterday = Now() - 1;
        config.AddTask(SampleTask("Muhasebe Gece Yedeği", dtMSSQL, {"Muhasebe", "Personel", "Stok"},
                                  "DAILY|02:30:00", yesterday));
        config.AddTask(SampleTask("Mağaza Şube Veritabanı", dtPostgreSQL, {"shop"}, "WEEKLY|3|22:30:00", 0));
        config.AddTask(SampleTask("Önbellek Çıktısı", dtRedis, {"db0"}, "", yesterday - 2));
        config.AddTask(SampleTask("Üretim İzleme", dtMySQL, {"uretim", "kalite"}, "MONTHLY|1|04:15:00", 0));
        config.AddTask(
            SampleTask("Eski Arşiv (kapalı)", dtFirebird, {"ARSIV.FDB"}, "DAILY|23:00:00", 0, false));
        TPlainSyncContext context;
        TBackupEngine engine(&context);
        // A journal of its own: the default one is the development tree's.
        TRunOwner runs(engine, config, PathToUtf8(work / "runs.jsonl"));
        TQtMessageService messages;
        TTasksPageHooks hooks;
        hooks.Icon = SampleIcon;
        TTasksPage page(config, logger, messages, runs, hooks);
        page.resize(980, 520);
        page.show();
        page.findChild<QTableWidget*>("lvTasks")->selectRow(1);
        QApplication::processEvents();
        ok = Save(page, out / "tasks-page.png") && ok;

        TDetectedDatabase postgres;
        postgres.DBType = dtPostgreSQL;
        postgres.ServiceName = "postgresql";
        postgres.Port = 5432;
        TfrmBackupTask editor(messages, nullptr,
                              [postgres] { return std::vector<TDetectedDatabase>{postgres}; });
        TBackupTask shop = *config.GetTaskByName("Mağaza Şube Veritabanı");
        TConnectionInfo info = shop.ConnectionInfo();
        info.Username = "yedekçi";
        info.Password = "gizli";
        info.DatabaseName = "postgres";
        shop.SetConnectionInfo(info);
        shop.DatabaseList().Add("muhasebe_2026");
        // Seven weekly runs of which the last four are kept and three would
        // go: sparse files of the size a shop's database dump has.
        shop.SetRetention({4, 0, 2, 0, 0});
        const TRunJournal journal(runs.JournalPath());
        for (int week = 0; week < 7; ++week) {
            TJournalRecord run;
            run.RunID = platform::NewGuidString();
            run.TaskID = shop.TaskID();
            run.TaskName = shop.TaskName();
            run.Start = run.End = Now() - 7 * week;
            const fs::path file = work / ("shop_" + std::to_string(week) + ".dump");
            std::ofstream(file).close();
            fs::resize_file(file, 430000000);
            run.Files.push_back({"shop", PathToUtf8(file), 430000000, "", ""});
            journal.Append(run);
        }
        TDestination cloud;
        cloud.Name = "Bulut Arşivi";
        cloud.Kind = TDestinationKind::S3;
        cloud.Endpoint = "https://s3.eu-central-1.amazonaws.com";
        cloud.Bucket = "ornek-sirket-yedek";
        cloud.Prefix = "izmir-sube";
        cloud.AccessKey = "AKIAIOSFODNN7EXAMPLE";
        cloud.Secret = "gizli";
        config.AddDestination(cloud);
        TDestination office;
        office.Name = "Merkez Ofis";
        office.Kind = TDestinationKind::Sftp;
        office.Host = "yedek.ornek-sirket.com.tr";
        office.User = "kestrivo";
        office.Password = "gizli";
        office.Path = "/srv/yedekler/izmir";
        config.AddDestination(office);
        TDestination usb;
        usb.Name = "USB Disk";
        usb.Path = "/media/kestrivo/USB";
        config.AddDestination(usb);
        shop.SetDestinations({cloud.ID, usb.ID});
        editor.SetRunJournal(runs.JournalPath());
        editor.SetDestinations(config.Destinations());
        editor.LoadExistingTask(shop);
        editor.show();
        QApplication::processEvents();
        ok = Save(editor, out / "task-editor-general.png") && ok;
        editor.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(1);
        QApplication::processEvents();
        ok = Save(editor, out / "task-editor-schedule.png") && ok;
        editor.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(2);
        QApplication::processEvents();
        ok = Save(editor, out / "task-editor-destinations.png") && ok;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return ok ? 0 : 1;
}
