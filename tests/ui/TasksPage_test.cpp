// The "Yedekleme" page offscreen over a real configuration store and backup
// engine (callbacks handed over through a plain context the test pumps),
// driven with mouse events; the task editor is answered while it is modal.
#include "ui/pages/TasksPage.h"

#include "app/RunOwner.h"
#include "backup/RunJournal.h"

#include "backup/BackupEngine.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "support/FakeMessageService.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"
#include "support/UiTestHelpers.h"
#include "ui/dialogs/BackupTaskForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TScopedClock;
using testing_support::TScopedGlobalLogger;
using testing_support::TScopedKeyFolder;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// One second before 10:00, so a DAILY|10:00:00 task is still waiting and its next run falls on the
// same day. Moving the clock to 10:00:00 makes it due.
const TDateTime kMorning = EncodeDateTime(2026, 12, 15, 9, 59, 59);

// Each test gets its own folder, store, engine and fake message box. Completions from the engine
// are delivered through FContext, so a started run stays "running" until the test pumps the
// context. The tests use this to act in the middle of a run and to move the clock before the run
// is finished off. The page's output is read back from FStatus, FLogLines, FMessages and
// FNotified.
class TasksPageTest : public testing::Test {
protected:
    // The members are already built when this body runs, so the Config folder is created after
    // FAuth and FConfig have been given their paths, but before a test adds its first task.
    TasksPageTest() {
        fs::create_directories(FDir / "Config");
        // What the run owner announces after its steps, in order.
        FRuns.AddListener([this](const TRunRecord& ARecord) {
            FNotified.push_back({ARecord.TaskName, ARecord.Result.Success});
        });
    }
    // The page goes first, so a late completion finds no widgets to update. The context is then
    // pumped until the engine is idle, for up to 20 seconds, while the members that the completion
    // and the listener use are still alive.
    ~TasksPageTest() override {
        FPage.reset();
        FContext.ProcessUntil([this] { return !FEngine.IsRunning(); }, 20000);
    }

    // Puts a task into the store and returns a pointer to it. FConfig owns the object, so the
    // pointer is good only as long as the store keeps that task. An empty ASchedule switches the
    // schedule off but leaves the task enabled as AEnabled says. These are separate flags, and the
    // list shows them differently.
    TBackupTask* AddTask(const std::string& AName, bool AEnabled = true, const std::string& ASchedule = {}) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(AName);
        // Oracle runs against the stand-in Data Pump tools: they end at once
        // without a server.
        task->SetDatabaseType(dtOracle);
        task->SetConnectionInfo({"localhost", "localhost", 1521, "yedekci", "", "ORCL"});
        task->DatabaseList().Add("shop");
        task->SetBackupPath(PathToUtf8(FDir / "Backups"));
        task->SetEnabled(AEnabled);
        task->SetScheduleEnabled(!ASchedule.empty());
        task->SetScheduleExpression(ASchedule);
        // Taken before the move, because the unique_ptr is null afterwards.
        TBackupTask* stored = task.get();
        FConfig.AddTask(std::move(task));
        return stored;
    }

    // Builds the page on first use and returns the same one afterwards. A test can therefore add
    // tasks first and have them in the list from the start. The other helpers go through here, so
    // whichever is called first creates the page, at the time the fake clock then shows.
    TTasksPage& Page() {
        if (!FPage) {
            TTasksPageHooks hooks;
            hooks.SetStatusText = [this](const QString& AText) { FStatus = AText; };
            hooks.AppendLogLine = [this](const QString& ALine) { FLogLines << ALine; };
            // A fixed scan result: one PostgreSQL server on 5432. The editor's proposals then
            // don't depend on what is installed on the machine running the tests.
            hooks.ScanMachine = [] {
                TDetectedDatabase postgres;
                postgres.DBType = dtPostgreSQL;
                postgres.ServiceName = "postgresql";
                postgres.Port = 5432;
                return std::vector<TDetectedDatabase>{postgres};
            };
            // Returns false and leaves both arguments alone when no server is selected. Otherwise
            // it copies the two halves of FSelected into them.
            hooks.SelectedServer = [this](TDetectedDatabase& AServer, TDatabaseConnection& AConnection) {
                if (!FSelected) {
                    return false;
                }
                std::tie(AServer, AConnection) = *FSelected;
                return true;
            };
            FPage = std::make_unique<TTasksPage>(FConfig, FLog.Logger(), FMessages, FRuns, hooks);
            // Mouse events are aimed by coordinates, so the page needs a real size and layout. 600
            // pixels of height also leaves free space under the rows for the click on an empty
            // area.
            FPage->resize(1100, 600);
            FPage->show();
        }
        return *FPage;
    }
    QTableWidget* List() { return Page().findChild<QTableWidget*>("lvTasks"); }
    // Finds the button by its object name, so renaming a widget in the page breaks these tests.
    // The ASSERT ends only this helper: when the button is missing, the failure is recorded and
    // the calling test goes on.
    void Click(const char* AName) {
        auto* button = Page().findChild<QPushButton*>(AName);
        ASSERT_NE(button, nullptr) << AName;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Item views take mouse events on their viewport, and visualItemRect gives viewport
    // coordinates, so the two fit together. ARow must be a row with an item in column 1, the name
    // column.
    void ClickRow(int ARow) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          List()->visualItemRect(List()->item(ARow, 1)).center());
    }
    // Searches the rows shown now, by exact and case-sensitive name, and returns -1 when the name
    // is not listed. Look the row up again after anything that filters or rebuilds the list, since
    // an earlier index may then point to another task.
    int RowOf(const std::string& AName) {
        for (int row = 0; row < List()->rowCount(); ++row) {
            if (List()->item(row, 1) && List()->item(row, 1)->text().toStdString() == AName) {
                return row;
            }
        }
        return -1;
    }
    // The task must be on the shown tab, because RowOf's -1 has no item to read.
    QString Cell(const std::string& AName, int AColumn) {
        return List()->item(RowOf(AName), AColumn)->text();
    }
    // Pumps the completion through on this thread. Changes to the clock that should show up as the
    // run's end time have to be made before this call.
    bool WaitIdle() {
        return FContext.ProcessUntil([this] { return !FEngine.IsRunning(); }, 20000);
    }
    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : FMessages.Messages) {
            texts << m.Text;
        }
        return texts;
    }
    // Answers the task editor once it is shown modally.
    static void OnEditor(std::function<void(TfrmBackupTask&)> AFn) {
        WhenModal<TfrmBackupTask>(std::move(AFn));
    }

    // The order of these members matters, as C++ builds them from top to bottom and destroys them
    // in reverse. FDir comes before the stores that keep files in it, FContext before the engine
    // that posts to it, and FEngine and FConfig before FRuns, which refers to both.
    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TTempDir FDir;
    testing_support::TStandIn FTools{{"expdp", "sqlplus"}};
    TScopedClock FClock{kMorning};
    TAuthManager FAuth{PathToUtf8(FDir / "Config/auth.json")};
    TConfigManager FConfig{PathToUtf8(FDir / "Config/config.json"), FAuth};
    TPlainSyncContext FContext;
    // The server selected in the servers list, with its saved details.
    std::optional<std::pair<TDetectedDatabase, TDatabaseConnection>> FSelected;
    TBackupEngine FEngine{&FContext};
    TRunOwner FRuns{FEngine, FConfig};
    TFakeMessageService FMessages;
    QString FStatus;
    QStringList FLogLines;
    // Task name and success flag of each announced run, in the order of the announcements.
    std::vector<std::pair<std::string, bool>> FNotified;
    std::unique_ptr<TTasksPage> FPage;
};

} // namespace

// The caption takes up a real row, so the row count is 1 with no tasks at all. Clicking it must
// still select nothing, which is why the commands that follow ask for a selection.
TEST_F(TasksPageTest, EmptyListShowsItsCaptionAndEveryCommandWantsASelection) {
    ASSERT_EQ(List()->rowCount(), 1);
    EXPECT_EQ(List()->item(0, 1)->text(), "Henüz görev oluşturulmadı");
    EXPECT_EQ(List()->columnCount(), 7);
    EXPECT_EQ(List()->horizontalHeaderItem(6)->text(), "Sonraki Yedekleme");
    ClickRow(0);
    EXPECT_EQ(Page().GetSelectedTask(), nullptr);
    Click("btnEditTask");
    Click("btnDeleteTask");
    Click("btnStartBackup");
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(20, 200)); // below the rows
    // Three button clicks and one double-click give four texts. The last equals the first because
    // a double-click stands for the edit command.
    EXPECT_EQ(MessageTexts(), QStringList({"Lütfen düzenlemek istediğiniz görevi seçin.",
                                           "Lütfen silmek istediğiniz görevi seçin.",
                                           "Lütfen çalıştırmak istediğiniz görevi seçin.",
                                           "Lütfen düzenlemek istediğiniz görevi seçin."}));
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Warning);
    Click("btnCancelBackup");
    Click("btnPauseBackup");
    // Indexes 0 to 3 are the selection warnings above, so cancel and pause land at 4 and 5.
    EXPECT_EQ(FMessages.Messages[4].Text, "Devam eden bir yedekleme yok.");
    EXPECT_EQ(FMessages.Messages[5].Text, "Devam eden bir yedekleme yok.");
    EXPECT_NE(FLog.Contents().find("0 görev yüklendi"), std::string::npos);
}

// A backup under way: "Duraklat" holds its tool and turns into "Devam Et",
// which lets it go on; "İptal Et" asks first, then ends the run as
// cancelled: no error box, the row and the status bar say so.
TEST_F(TasksPageTest, PauseAndCancelReachTheRunningBackup) {
    testing_support::TStandIn sqlcmd({"sqlcmd"});
    const fs::path hung = FDir / "sqlcmd.pid";
    sqlcmd.Set("KESTRIVO_STANDIN_HANG", PathToUtf8(hung));
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskName("Gece SQL");
    task->SetDatabaseType(dtMSSQL);
    task->SetConnectionInfo({"", "localhost", 0, "sa", "gizli", "master"});
    task->DatabaseList().Add("Satis");
    task->SetBackupPath(PathToUtf8(FDir / "Backups"));
    FConfig.AddTask(std::move(task));
    Page().RefreshTaskList();
    ClickRow(RowOf("Gece SQL"));
    Click("btnStartBackup");
    // Waits for the tool itself, not just for the run, so that pausing acts on a live process.
    ASSERT_TRUE(FContext.ProcessUntil([&] { return fs::exists(hung); }, 20000)) << FStatus.toStdString();

    auto* pause = Page().findChild<QPushButton*>("btnPauseBackup");
    Click("btnPauseBackup");
    EXPECT_TRUE(FRuns.IsPaused());
    EXPECT_EQ(pause->text(), "Devam Et");
    // The condition is never met, so this pumps events for the full 700 ms.
    FContext.ProcessUntil([] { return false; }, 700); // the progress timer's turn
    EXPECT_TRUE(FStatus.startsWith("Duraklatıldı · Gece SQL")) << FStatus.toStdString();
    Click("btnPauseBackup");
    EXPECT_FALSE(FRuns.IsPaused());
    EXPECT_EQ(pause->text(), "Duraklat");

    // The start has already left messages behind, so the checks count from here: one more after
    // the first question, two more after the second.
    const size_t asked = FMessages.Messages.size();
    FMessages.Answers = {TMessageResult::No};
    Click("btnCancelBackup");
    ASSERT_EQ(FMessages.Messages.size(), asked + 1); // the question
    EXPECT_EQ(FMessages.Messages.back().Buttons, TMessageButtons::YesNo);
    EXPECT_TRUE(FEngine.IsRunning()); // "Hayır" leaves it running
    FMessages.Answers = {TMessageResult::Yes};
    Click("btnCancelBackup");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FStatus, "\"Gece SQL\" iptal edildi.");
    EXPECT_EQ(FMessages.Messages.size(), asked + 2); // the second question, and no error box
    ASSERT_FALSE(FNotified.empty());
    // Listeners hear of a cancelled run as simply not successful. Only the journal record below
    // tells a cancellation from a failure.
    EXPECT_EQ(FNotified.back(), std::make_pair(std::string("Gece SQL"), false));
    const std::vector<TJournalRecord> runs = TRunJournal(FRuns.JournalPath()).ReadNewest(1).Records;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Outcome, TRunOutcome::Cancelled);
}

// The state column and the tabs read different flags. "Elle" is enabled without a schedule: it
// shows "Pasif" but sits on the active tab. "Kapalı" is disabled with a schedule: it shows "Aktif"
// but sits on the passive tab.
TEST_F(TasksPageTest, RowsShowScheduleAndTimesAndTheTabsFilter) {
    AddTask("Gece", true, "DAILY|10:00:00");
    AddTask("Elle");
    AddTask("Kapalı", false, "DAILY|23:00:00");
    ASSERT_EQ(List()->rowCount(), 3);
    EXPECT_EQ(Cell("Gece", 2), "Oracle");
    EXPECT_EQ(Cell("Gece", 3), "1");
    EXPECT_EQ(Cell("Gece", 4), "Aktif");
    EXPECT_EQ(Cell("Gece", 5), "-");
    // The clock stands at 09:59:59, so today's 10:00 is still ahead.
    EXPECT_EQ(Cell("Gece", 6), "15.12.2026 10:00");
    EXPECT_EQ(Cell("Elle", 4), "Pasif");
    EXPECT_EQ(Cell("Elle", 6), "-");

    QTest::mouseClick(Page().findChild<QPushButton*>("tabPassiveTasks"), Qt::LeftButton);
    ASSERT_EQ(List()->rowCount(), 1);
    EXPECT_EQ(List()->item(0, 1)->text(), "Kapalı");
    EXPECT_EQ(List()->item(0, 4)->text(), "Aktif");
    QTest::mouseClick(Page().findChild<QPushButton*>("tabActiveTasks"), Qt::LeftButton);
    EXPECT_EQ(List()->rowCount(), 2);
    EXPECT_EQ(RowOf("Kapalı"), -1);
    // The same commands work on a filtered tab.
    ClickRow(RowOf("Elle"));
    ASSERT_NE(Page().GetSelectedTask(), nullptr);
    EXPECT_EQ(Page().GetSelectedTask()->TaskName(), "Elle");
}

TEST_F(TasksPageTest, FailedRunShowsItsTimeAndASecondStartIsRefused) {
    // A plain file cannot hold a subfolder, so a backup path beneath it makes the run fail on any
    // platform and without a server.
    WriteFileBytes(FDir / "blocker", "a file where a folder should be");
    TBackupTask* task = AddTask("Bozuk");
    task->SetBackupPath(PathToUtf8(FDir / "blocker" / "alt"));
    ClickRow(0);
    Click("btnStartBackup");
    ASSERT_TRUE(FEngine.IsRunning()); // its completion waits for this thread
    ASSERT_EQ(FLogLines.size(), 1);
    EXPECT_EQ(FLogLines[0], "[15.12.2026 09:59:59] [BİLGİ] [Yedekleme] \"Bozuk\" görevi başlatıldı.");
    ClickRow(0);
    Click("btnStartBackup");
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_TRUE(FMessages.Messages[0].Text.startsWith(
        "\"Bozuk\" görevi yedekleme işlemi başlatıldı.\r\n\r\nHedef: "));
    // It points to where the log really is.
    EXPECT_TRUE(FMessages.Messages[0].Text.endsWith(
        "İşlem durumu Ayarlar sayfasındaki \"Log Kayıtları\" bölümünden takip edilebilir."))
        << FMessages.Messages[0].Text.toStdString();
    EXPECT_EQ(FMessages.Messages[1].Text,
              "Hali hazırda bir yedekleme işlemi devam ediyor. Lütfen bitmesini bekleyin.");

    // Set between the start at 09:59:59 and the delivery of the completion. The 10:05 expected
    // below therefore shows that the time recorded is that of the end of the run.
    FClock.Set(EncodeDateTime(2026, 12, 15, 10, 5, 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FStatus.startsWith("Hata: ")) << FStatus.toStdString();
    // The manual run's failure is said in a box naming the task and the reason.
    ASSERT_EQ(FMessages.Messages.size(), 3u);
    EXPECT_EQ(FMessages.Messages[2].Icon, TMessageIcon::Error);
    EXPECT_TRUE(FMessages.Messages[2].Text.startsWith("\"Bozuk\" görevi başarısız oldu:\n"))
        << FMessages.Messages[2].Text.toStdString();
    // The box has to contain only the first line of the error, while the tooltip checked below
    // must end with the whole text.
    EXPECT_TRUE(
        FMessages.Messages[2].Text.contains(QString::fromStdString(task->LastError()).section('\n', 0, 0)));
    // No backup was made: the list keeps no success time, the row shows the failure and why.
    EXPECT_EQ(Cell("Bozuk", 5), "-");
    const QTableWidgetItem* mark = List()->item(RowOf("Bozuk"), 0);
    EXPECT_EQ(mark->text(), "✖");
    EXPECT_TRUE(mark->toolTip().startsWith("Son çalıştırma başarısız (15.12.2026 10:05):\n"))
        << mark->toolTip().toStdString();
    EXPECT_FALSE(task->LastError().empty());
    EXPECT_TRUE(mark->toolTip().endsWith(QString::fromStdString(task->LastError())));
    // The column for the last backup keeps "-" because nothing succeeded. The failed attempt's
    // time is given only in its tooltip.
    EXPECT_EQ(List()->item(RowOf("Bozuk"), 5)->toolTip(), "Son deneme: 15.12.2026 10:05");
    EXPECT_EQ(FNotified, (std::vector<std::pair<std::string, bool>>{{"Bozuk", false}}));
    EXPECT_NE(FLog.Contents().find("Yedekleme işlemi başarısız: "), std::string::npos);
    EXPECT_EQ(Page().GetSelectedTask(), nullptr); // the rebuild leaves no row selected
}

TEST_F(TasksPageTest, CompletionUpdatesTheTaskThatRanWhateverIsSelected) {
    AddTask("Birinci", true, "DAILY|12:00:00");
    AddTask("İkinci");
    ClickRow(RowOf("Birinci"));
    Click("btnStartBackup");
    // The selection moves to another task while the first one runs, so a completion that went by
    // the selected row would mark "İkinci".
    ClickRow(RowOf("İkinci"));
    FClock.Set(EncodeDateTime(2026, 12, 15, 12, 30, 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FStatus.startsWith("Yedekleme tamamlandı: ")) << FStatus.toStdString();
    EXPECT_EQ(Cell("Birinci", 5), "15.12.2026 12:30");
    EXPECT_EQ(List()->item(RowOf("Birinci"), 0)->text(), "✔");
    // At 12:30 today's 12:00 has passed, so the next run moves to the 16th.
    EXPECT_EQ(Cell("Birinci", 6), "16.12.2026 12:00"); // next run recomputed after the run
    EXPECT_EQ(Cell("İkinci", 5), "-");
    EXPECT_EQ(FNotified, (std::vector<std::pair<std::string, bool>>{{"Birinci", true}}));
    // The run wrote its file into the task's folder.
    ASSERT_TRUE(fs::is_directory(FDir / "Backups"));
    EXPECT_FALSE(fs::is_empty(FDir / "Backups"));
    // Saved: a fresh store reads the new times.
    TConfigManager reread(PathToUtf8(FDir / "Config/config.json"), FAuth);
    // A last backup time of 0 means that the task has had no successful run.
    EXPECT_GT(reread.GetTaskByName("Birinci")->LastBackupTime(), 0);
    EXPECT_EQ(reread.GetTaskByName("İkinci")->LastBackupTime(), 0);
}

TEST_F(TasksPageTest, DueTasksStartOneAfterTheOtherInListOrder) {
    AddTask("Birinci", true, "DAILY|10:00:00");
    AddTask("Kapalı", false, "DAILY|10:00:00");
    AddTask("İkinci", true, "DAILY|10:00:00");
    // The handler is called directly below, so the test does not wait for real seconds. Only the
    // timer's setup is checked here. This line also builds the page while the tasks are not yet
    // due.
    EXPECT_EQ(Page().SchedulerTimer()->interval(), 1000);
    EXPECT_TRUE(Page().SchedulerTimer()->isActive());
    Page().tmrSchedulerTimer();
    EXPECT_FALSE(FEngine.IsRunning()); // not yet due

    // Exactly the scheduled second: a task is due when its time is reached, not only once it has
    // passed.
    FClock.Set(EncodeDateTime(2026, 12, 15, 10, 0, 0));
    Page().tmrSchedulerTimer();
    EXPECT_TRUE(FEngine.IsRunning());
    Page().tmrSchedulerTimer(); // busy: nothing more starts
    ASSERT_TRUE(WaitIdle());
    // One call starts at most one task. "Birinci" already has its next run on the following day,
    // so this call picks up "İkinci".
    Page().tmrSchedulerTimer();
    ASSERT_TRUE(WaitIdle());
    Page().tmrSchedulerTimer(); // nothing left that is due
    EXPECT_FALSE(FEngine.IsRunning());
    EXPECT_EQ(FNotified, (std::vector<std::pair<std::string, bool>>{{"Birinci", true}, {"İkinci", true}}));
    EXPECT_EQ(Cell("Kapalı", 5), "-");
    // Scheduled runs open no message boxes, unlike a start by hand, which announces itself in one.
    EXPECT_TRUE(FMessages.Messages.empty());
    const std::string log = FLog.Contents();
    EXPECT_NE(log.find("\"Birinci\" görevinin saati geldi, otomatik başlatılıyor."), std::string::npos);
    EXPECT_NE(log.find("\"İkinci\" görevinin saati geldi, otomatik başlatılıyor."), std::string::npos);
}

TEST_F(TasksPageTest, CreateStoresTheTaskAndADuplicateNameIsRefused) {
    AddTask("Gece");
    // Returns the callback that fills in the editor. The name is captured by value, because the
    // callback runs later, when fill has already returned.
    auto fill = [](const QString& AName) {
        return [AName](TfrmBackupTask& AForm) {
            auto* name = AForm.findChild<QLineEdit*>("edtTaskName");
            // Selects the proposed name so that typing replaces it.
            name->selectAll();
            TypeText(name, AName);
            TypeText(AForm.findChild<QLineEdit*>("edtUsername"), "postgres"); // the server signs in with one
            auto* list = AForm.findChild<QListWidget*>("chkListDatabases");
            list->setFocus();
            list->setCurrentRow(0);
            // Space ticks the current row, the first database offered, which is "postgres" in the
            // check further down.
            QTest::keyClick(list, Qt::Key_Space);
            QTest::mouseClick(AForm.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        };
    };
    // Differs from "Gece" only in case, so this shows that names are compared without regard to
    // it.
    OnEditor(fill("GECE"));
    Click("btnNewTask");
    EXPECT_EQ(MessageTexts(), QStringList({"\"GECE\" adında bir görev zaten mevcut!"}));
    EXPECT_EQ(FConfig.Tasks().size(), 1u);
    EXPECT_EQ(List()->rowCount(), 1);

    OnEditor(fill("Sabah"));
    Click("btnNewTask");
    EXPECT_EQ(MessageTexts().last(), "Yedekleme görevi başarıyla oluşturuldu!");
    ASSERT_EQ(FConfig.Tasks().size(), 2u);
    EXPECT_EQ(Cell("Sabah", 2), "PostgreSQL");
    EXPECT_EQ(FConfig.GetTaskByName("Sabah")->DatabaseList().Items(), std::vector<std::string>{"postgres"});
    EXPECT_NE(FLog.Contents().find("Yeni yedekleme görevi oluşturuldu"), std::string::npos);
    EXPECT_NE(FLog.Contents().find("Görev: Sabah, Veritabanı: 1 adet"), std::string::npos);
}

TEST_F(TasksPageTest, DoubleClickEditsAndARenameOntoAnotherTaskIsRefused) {
    AddTask("Gece");
    AddTask("Sabah");
    auto rename = [](const QString& AName) {
        return [AName](TfrmBackupTask& AForm) {
            auto* name = AForm.findChild<QLineEdit*>("edtTaskName");
            name->selectAll();
            TypeText(name, AName);
            QTest::mouseClick(AForm.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        };
    };
    // Again only the case differs, this time from the other task, "Sabah".
    OnEditor(rename("sabah"));
    ClickRow(RowOf("Gece")); // a double-click's first click
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualItemRect(List()->item(RowOf("Gece"), 1)).center());
    EXPECT_EQ(MessageTexts(), QStringList({"\"sabah\" adında bir görev zaten mevcut!"}));
    EXPECT_NE(FConfig.GetTaskByName("Gece"), nullptr);

    OnEditor(rename("Gece Yarısı"));
    ClickRow(RowOf("Gece"));
    Click("btnEditTask");
    EXPECT_EQ(MessageTexts().last(), "Görev başarıyla güncellendi.");
    EXPECT_NE(RowOf("Gece Yarısı"), -1);
    EXPECT_EQ(FConfig.Tasks().size(), 2u);

    // Cancel leaves the task as it was.
    OnEditor([](TfrmBackupTask& AForm) { AForm.reject(); });
    ClickRow(RowOf("Sabah"));
    Click("btnEditTask");
    // Index 1 is still "Sabah": neither the cancelled edit nor the rename before it changed the
    // order in the store.
    EXPECT_EQ(FConfig.Tasks()[1]->TaskName(), "Sabah");
}

TEST_F(TasksPageTest, CopyAndDelete) {
    // The original gets a last backup time so that the "-" expected for its copy means something:
    // a copy takes over the schedule but not the history.
    AddTask("Gece", true, "DAILY|10:00:00")->SetLastBackupTime(kMorning - 1);
    FConfig.Save();
    ClickRow(0);
    Click("btnCopyTask");
    ASSERT_NE(Page().GetSelectedTask(), nullptr);
    EXPECT_EQ(Page().GetSelectedTask()->TaskName(), "Gece - Kopya");
    Click("btnCopyTask"); // the copy is selected: its copy
    ClickRow(RowOf("Gece"));
    Click("btnCopyTask");
    // "Gece - Kopya" is taken by the first copy, so a number is added. The second click copied the
    // copy, which gave "Gece - Kopya - Kopya" and left this name free.
    EXPECT_EQ(Page().GetSelectedTask()->TaskName(), "Gece - Kopya 2");
    EXPECT_NE(RowOf("Gece - Kopya - Kopya"), -1);
    EXPECT_EQ(Cell("Gece - Kopya 2", 5), "-");
    EXPECT_EQ(Cell("Gece - Kopya 2", 6), "15.12.2026 10:00");
    EXPECT_NE(Page().GetSelectedTask()->TaskID(), FConfig.GetTaskByName("Gece")->TaskID());

    FMessages.Answers = {TMessageResult::No};
    ClickRow(RowOf("Gece"));
    Click("btnDeleteTask");
    EXPECT_EQ(FMessages.Messages.back().Text, "\"Gece\" görevini silmek istediğinizden emin misiniz?");
    EXPECT_EQ(FMessages.Messages.back().Buttons, TMessageButtons::YesNo);
    // The original and its three copies: "Hayır" deleted nothing.
    EXPECT_EQ(FConfig.Tasks().size(), 4u);
    ClickRow(RowOf("Gece"));
    // No new answer is set here. The test relies on the fake agreeing once the single "No" has
    // been used up.
    Click("btnDeleteTask");
    EXPECT_EQ(FMessages.Messages.back().Text, "Görev silindi.");
    EXPECT_EQ(FConfig.GetTaskByName("Gece"), nullptr);
    EXPECT_EQ(RowOf("Gece"), -1);
    EXPECT_EQ(List()->rowCount(), 3);
    EXPECT_NE(FLog.Contents().find("Görev siliniyor"), std::string::npos);
}

TEST_F(TasksPageTest, AReloadWhileBusyMovesAWaitingDueTaskToItsNextTime) {
    AddTask("Birinci", true, "DAILY|10:00:00");
    AddTask("İkinci", true, "DAILY|10:00:00");
    // Builds the page while the clock reads 09:59:59, so both tasks are waiting for today's 10:00
    // when the clock moves on.
    Page();
    FClock.Set(EncodeDateTime(2026, 12, 15, 10, 0, 0));
    Page().tmrSchedulerTimer(); // "Birinci" starts, "İkinci" waits
    ASSERT_TRUE(FEngine.IsRunning());
    ClickRow(RowOf("Birinci"));
    Click("btnCopyTask"); // any change reloads and recomputes every next run
    // A recomputed next run lies strictly after the present moment. At exactly 10:00:00 today's
    // 10:00 no longer counts, so "İkinci" moves on by a day although it has not run.
    EXPECT_EQ(Cell("İkinci", 6), "16.12.2026 10:00");
    ASSERT_TRUE(WaitIdle());
    Page().tmrSchedulerTimer();
    EXPECT_FALSE(FEngine.IsRunning()); // the missed run is not made up
    EXPECT_EQ(FNotified, (std::vector<std::pair<std::string, bool>>{{"Birinci", true}}));
}

TEST_F(TasksPageTest, CreateForAServerUsesItsConnectionInsteadOfAScan) {
    TDatabaseConnection connection;
    connection.DBType = dtRedis;
    connection.Server = "127.0.0.1";
    // A free port, so no Redis server that happens to run on the machine takes part in the test.
    connection.Port = testing_support::FreeLocalPort();
    OnEditor([](TfrmBackupTask& AForm) {
        auto* list = AForm.findChild<QListWidget*>("chkListDatabases");
        list->setFocus();
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Space);
        QTest::mouseClick(AForm.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    });
    Page().CreateTaskFor(Detected(dtRedis, "redis-server", connection.Port), connection);
    // The test types no name, so this is the editor's own proposal, made from the database type
    // and the server address. The scan would have offered PostgreSQL.
    TBackupTask* task = FConfig.GetTaskByName("Redis - 127.0.0.1 Yedekleme");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->DatabaseType(), dtRedis);
    EXPECT_EQ(task->ConnectionInfo().Port, connection.Port);
    EXPECT_EQ(task->DatabaseList().Items(), std::vector<std::string>{"db0"});
    EXPECT_EQ(MessageTexts().last(), "Yedekleme görevi başarıyla oluşturuldu!");
}

// "Yeni Görev" proposes the server selected in the servers list, with the
// details saved for it (the password too), not the first one a scan finds.
TEST_F(TasksPageTest, NewTaskProposesTheSelectedServerWithItsSavedDetails) {
    TDetectedDatabase mariadb;
    mariadb.DBType = dtMySQL;
    mariadb.ServiceName = "mariadbd";
    mariadb.InstanceName = "13307";
    mariadb.Port = 13307;
    TDatabaseConnection saved;
    saved.DBType = dtMySQL;
    saved.Server = "127.0.0.1";
    saved.Port = 13307;
    saved.Database = "mysql";
    saved.Username = "yedekçi";
    saved.Password = "gizli şifre";
    FSelected.emplace(mariadb, saved);
    QStringList shown;
    OnEditor([&shown](TfrmBackupTask& AForm) {
        shown << AForm.findChild<QComboBox*>("cmbDBType")->currentText();
        for (const char* name : {"edtServer", "edtPort", "edtUsername", "edtPassword", "edtTaskName"}) {
            shown << AForm.findChild<QLineEdit*>(name)->text();
        }
        // Cancelling keeps the store unchanged, so the second half of the test starts from the
        // same state.
        QTest::mouseClick(AForm.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    Click("btnNewTask");
    EXPECT_EQ(shown, QStringList({"MySQL", "127.0.0.1", "13307", "yedekçi", "gizli şifre",
                                  "MySQL - 127.0.0.1 Yedekleme"}));

    // Nothing selected: the first server the scan finds.
    FSelected.reset();
    shown.clear();
    OnEditor([&shown](TfrmBackupTask& AForm) {
        shown << AForm.findChild<QComboBox*>("cmbDBType")->currentText()
              << AForm.findChild<QLineEdit*>("edtPort")->text();
        QTest::mouseClick(AForm.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    Click("btnNewTask");
    EXPECT_EQ(shown, QStringList({"PostgreSQL", "5432"}));
}
