// Renders the dashboard, history, storage and settings pages with sample data
// into PNG files, offscreen: screenshots_pages <output folder>.
// Sample tasks and backup files live in a temporary folder removed at exit.
#include "backup/RunJournal.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "mail/MailManager.h"
#include "persistence/ConfigManager.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"
#include "ui/MessageService.h"
#include "ui/dialogs/DestinationForm.h"
#include "ui/pages/DashboardPage.h"
#include "ui/pages/HistoryPage.h"
#include "ui/pages/SettingsPage.h"
#include "ui/pages/StoragePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A backup file of the given size written the given number of hours ago.
void BackupFile(const fs::path& AFile, uintmax_t ASize, int AHoursAgo) {
    fs::create_directories(AFile.parent_path());
    std::ofstream(AFile, std::ios::binary).put('x');
    fs::resize_file(AFile, ASize); // sparse: the size is what counts
    fs::last_write_time(AFile, fs::file_time_type::clock::now() - std::chrono::hours(AHoursAgo));
}

TBackupTask& AddTask(TConfigManager& AConfig, const std::string& AName, const fs::path& AFolder,
                     bool AEnabled, bool AScheduled, TDateTime ALast, TDateTime ANext,
                     std::initializer_list<const char*> ADatabases) {
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskName(AName);
    task->SetBackupPath(PathToUtf8(AFolder));
    task->SetEnabled(AEnabled);
    task->SetScheduleEnabled(AScheduled);
    task->SetLastBackupTime(ALast);
    task->SetLastSuccessTime(ALast);
    task->SetNextBackupTime(ANext);
    for (const char* db : ADatabases) {
        task->DatabaseList().Add(db);
    }
    std::string id = task->TaskID();
    AConfig.AddTask(std::move(task));
    return *AConfig.GetTask(id);
}

bool Save(QWidget& APage, const fs::path& AFile) {
    APage.resize(1274, 766);
    APage.show();
    QApplication::processEvents();
    bool ok = APage.grab().save(QString::fromStdString(PathToUtf8(AFile)), "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", PathToUtf8(AFile).c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("docs/screenshots");
    fs::create_directories(out);

    fs::path base = fs::temp_directory_path() / ("kestrivo-shots-" + platform::NewGuidString().substr(1, 8));
    fs::create_directories(base / "Config");
    platform::SetDataProtectionKeyFolder(base / "Key");
    int status = 0;
    {
        TLogger logger(PathToUtf8(base / "Logs/Kestrivo.log"), llInfo);
        GlobalLogger = &logger;
        TAuthManager auth(PathToUtf8(base / "Config/auth.json"));
        TConfigManager config(PathToUtf8(base / "Config/config.json"), auth);

        fs::path daily = base / "Backups/Muhasebe";
        fs::path weekly = base / "Backups/Stok";
        for (int i = 0; i < 4; ++i) {
            std::string stamp = "2026121" + std::to_string(4 - i) + "_230000";
            BackupFile(daily / ("Günlük Muhasebe_" + stamp + "/Muhasebe.bak"), 734003200 + i * 1048576,
                       8 + 24 * i);
            BackupFile(daily / ("Günlük Muhasebe_" + stamp + "/Personel.bak"), 52428800, 8 + 24 * i);
        }
        BackupFile(weekly / "Haftalık Stok_20261213_020000.zip", 1536, 53);
        BackupFile(weekly / "Haftalık Stok_20261206_020000.zip", 1536, 221);

        AddTask(config, "Günlük Muhasebe", daily, true, true, EncodeDateTime(2026, 12, 14, 23, 0, 4),
                EncodeDateTime(2026, 12, 15, 23, 0, 0), {"Muhasebe", "Personel"});
        AddTask(config, "Haftalık Stok", weekly, true, true, EncodeDateTime(2026, 12, 13, 2, 0, 1),
                EncodeDateTime(2026, 12, 20, 2, 0, 0), {"Stok"});
        AddTask(config, "Aylık Arşiv (İzmir Şube)", base / "Backups/Arsiv", false, false, 0, 0, {"Arsiv"});

        TMailSettings mail;
        mail.Enabled = true;
        mail.SMTPHost = "127.0.0.1";
        mail.SMTPPort = 587;
        mail.Username = "yedek@örnek-şirket.com.tr";
        mail.Password = "gizli";
        mail.FromAddress = "yedek@ornek-sirket.com.tr";
        mail.FromName = "Kestrivo Yedekleme Şubesi";
        mail.ToAddress = "bilgi-işlem@ornek-sirket.com.tr";
        config.SetMailSettings(mail);
        config.SetSetting("MinimizeToTrayOnStart", "true");
        config.SetSetting("SpeedLimitMBps", "25");
        config.SetSetting("UploadLimitOn", "true");
        config.SetSetting("UploadLimit", "2");
        config.SetSetting("UploadLimitUnit", "MB/sn");
        config.Save();

        // Three destinations: the office's S3 bucket, the head office's SFTP
        // server (its last copy failed) and a USB disk.
        TDestination cloud;
        cloud.Name = "Bulut Arşivi";
        cloud.Kind = TDestinationKind::S3;
        cloud.Endpoint = "https://s3.eu-central-1.amazonaws.com";
        cloud.Region = "eu-central-1";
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
        office.HostKey = "SHA256:mVPwvezndPv/ARoIadVY98vAC0g+P/5633yTC4d/wXE";
        office.Path = "/srv/yedekler/izmir";
        config.AddDestination(office);
        TDestination usb;
        usb.Name = "USB Disk";
        usb.Path = "/media/kestrivo/USB";
        config.AddDestination(usb);
        auto upload = [](const TDestination& ADestination, const std::string& AKey, int64_t ASize,
                         const std::string& AError) {
            TUploadRecord record;
            record.DestinationID = ADestination.ID;
            record.Destination = ADestination.Name;
            record.Key = AKey;
            record.Size = AError.empty() ? ASize : 0;
            record.Error = AError;
            return record;
        };

        // A week of runs ending today: nightly successes, one failed night,
        // a weekly run with a warning.
        const std::string journalPath = PathToUtf8(base / "Logs/runs.jsonl");
        TRunJournal journal(journalPath);
        const TDateTime today = DateOf(Now());
        for (int d = 6; d >= 0; --d) {
            TJournalRecord run;
            run.RunID = platform::NewGuidString();
            run.TaskName = "Günlük Muhasebe";
            run.Engine = "mssql";
            run.Trigger = "scheduled";
            run.Start = today - d - 1 + 23.0 / 24;
            run.End = run.Start + 95.0 / 86400;
            run.DurationSeconds = 95;
            run.Storage = PathToUtf8(daily);
            if (d == 2) {
                run.Outcome = TRunOutcome::Failure;
                run.Verification = "failed";
                run.Error =
                    "SQL Server yedekleme komutu başarısız oldu (sqlcmd çıkış kodu: 1): Login failed for "
                    "user 'yedek'.";
                run.Databases = {{"Muhasebe", TDatabaseOutcome::Failure, run.Error},
                                 {"Personel", TDatabaseOutcome::NotRun, ""}};
            } else {
                run.Verification = "passed";
                run.Size = 786432000;
                run.Databases = {{"Muhasebe", TDatabaseOutcome::Success, ""},
                                 {"Personel", TDatabaseOutcome::Success, ""}};
                run.Files = {{"Muhasebe", PathToUtf8(daily / "Günlük Muhasebe_20261214_230000/Muhasebe.bak"),
                              734003200, std::string(64, 'a'), ""},
                             {"Personel", PathToUtf8(daily / "Günlük Muhasebe_20261214_230000/Personel.bak"),
                              52428800, std::string(64, 'b'), ""}};
                for (TBackupFileRecord& file : run.Files) {
                    const std::string key =
                        "Günlük Muhasebe/" + std::to_string(d) + "_" + file.Database + ".bak";
                    file.Uploads = {
                        upload(cloud, key, file.Size, ""),
                        upload(office, key, file.Size,
                               d == 0 ? "SFTP sunucusuna bağlanılamadı: Connection timed out" : ""),
                        upload(usb, key, file.Size, "")};
                }
            }
            journal.Append(run);
            if (d == 3) {
                TJournalRecord stock = run;
                stock.RunID = platform::NewGuidString();
                stock.TaskName = "Haftalık Stok";
                stock.Engine = "postgresql";
                stock.Start = today - d + 2.0 / 24;
                stock.End = stock.Start + 12.0 / 86400;
                stock.Outcome = TRunOutcome::Warning;
                stock.Error = "Eski_Stok: bu sürümde yedeklenmeyen bir ad, atlandı";
                stock.Size = 1536;
                stock.Databases = {{"Stok", TDatabaseOutcome::Success, ""},
                                   {"Eski_Stok", TDatabaseOutcome::Skipped, "atlandı"}};
                stock.Files = {{"Stok", PathToUtf8(weekly / "Haftalık Stok_20261213_020000.dump"), 1536,
                                std::string(64, 'c'), ""}};
                journal.Append(stock);
            }
        }

        TQtMessageService messages;
        TMailManager manager(mail);
        TDashboardPage dashboard(config, journalPath);
        THistoryPage history(messages, journalPath);
        TStoragePage storage(messages);
        storage.SetDestinationStore(&config, journalPath);
        TSettingsPage settings(config, logger, messages, auth, &manager);
        settings.SetSealKeys(base / "Config"); // no key yet: the fields that make it
        dashboard.RefreshDashboard();
        history.RefreshHistory();
        storage.RefreshStorageAreas();
        settings.ToggleMailSettings();
        for (const char* line :
             {"[15.12.2026 06:55:01] [Uygulama] [BİLGİ] Ana form başlatıldı",
              "[15.12.2026 06:55:02] [DBDetector] [BİLGİ] Sistem başlangıcında otomatik tarama yapılıyor...",
              "[15.12.2026 06:55:03] [DBDetector] [BİLGİ] Sistem başlangıcı taraması tamamlandı: 3 "
              "veritabanı "
              "sistemi tespit edildi",
              "[15.12.2026 06:58:40] [Mail] [BİLGİ] Test maili gönderiliyor...",
              "[15.12.2026 06:58:41] [Mail] [BİLGİ] E-posta başarıyla gönderildi: "
              "bilgi-işlem@ornek-sirket.com.tr"}) {
            settings.AppendLogLine(QString::fromUtf8(line));
        }

        TfrmDestination destination(messages, config);
        destination.LoadDestination(*config.GetDestinationByName("Bulut Arşivi"));

        bool ok = Save(dashboard, out / "dashboard.png") && Save(history, out / "history.png") &&
                  Save(storage, out / "storage.png") && Save(settings, out / "settings.png");
        destination.show();
        QApplication::processEvents();
        ok = ok && destination.grab().save(QString::fromStdString(PathToUtf8(out / "destination-dialog.png")),
                                           "PNG");
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", PathToUtf8(out / "destination-dialog.png").c_str());
        status = ok ? 0 : 1;
        GlobalLogger = nullptr;
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
