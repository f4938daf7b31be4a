// The restore dialog against a real PostgreSQL: the overwrite of an
// existing database held back until its name is typed again; a restore
// started from the history's menu into a new database whose rows (Turkish
// text) match the source; and a cancel while pg_restore loads a table whose
// check holds every row back, which leaves no new database.
#include "ui/dialogs/RestoreDialog.h"

#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "backup/EngineTable.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "security/AuthManager.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "ui/pages/HistoryPage.h"
#include "ui/support/FakeMessageService.h"
#include "ui/support/UiTestHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Folds the whole table into one string, so two databases can be compared with a single equality.
// The ORDER BY inside the aggregate keeps the result independent of the order in which rows were
// loaded: rows 1/a and 2/b always give "1=a,2=b".
const char* const kRows = "SELECT string_agg(id || '=' || name, ',' ORDER BY id) FROM kestrivo_items";

class RestoreDialogTest : public ::testing::Test {
protected:
    // Runs once for the suite, so both source databases are shared by the tests. They are only
    // read from afterwards; a test that restores picks a target name of its own.
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        SharedPostgres().CreateDatabase("geri_kaynak");
        // Every row's check waits a little, so loading the table takes seconds: time to cancel.
        SharedPostgres().CreateDatabase("geri_yavas");
        // Each call sleeps 2 ms, and the CHECK below calls it once per row. With 2500 rows that
        // makes at least 5 seconds per load, both for the INSERT here and for a later pg_restore,
        // because the constraint belongs to the table definition.
        SharedPostgres().Execute(
            "CREATE FUNCTION langsam(i integer) RETURNS boolean LANGUAGE plpgsql IMMUTABLE "
            "AS $$ BEGIN PERFORM pg_sleep(0.002); RETURN true; END $$",
            "geri_yavas");
        SharedPostgres().Execute("CREATE TABLE yavas (id integer CHECK (langsam(id)), ad text)",
                                 "geri_yavas");
        SharedPostgres().Execute(
            "INSERT INTO yavas SELECT g, 'Öğrenci çay ığdır ' || g FROM generate_series(1, 2500) g",
            "geri_yavas");
    }

    // Uses the same condition as the suite's set-up: where that returned early there are no
    // databases, and the test bodies must not run.
    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    // A backup of ADatabase by the PostgreSQL module, journaled as a run would be.
    TJournalRecord MakeRun(const std::string& ADatabase) {
        auto stored = std::make_unique<TBackupTask>();
        stored->SetTaskName("Gece " + ADatabase);
        stored->SetDatabaseType(dtPostgreSQL);
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = SharedPostgres().Port();
        info.Username = SharedPostgres().AdminUser();
        info.Password = SharedPostgres().AdminPassword();
        stored->SetConnectionInfo(info);
        stored->DatabaseList().Add(ADatabase);
        stored->SetBackupPath(PathToUtf8(FDir.Path() / "Yedek"));
        // The configuration takes the task over, which leaves the local pointer empty. The task is
        // therefore read back from the end of the list for the rest of the method.
        FConfig.AddTask(std::move(stored));
        const TBackupTask& task = *FConfig.Tasks().back();
        fs::create_directories(FDir.Path() / "Yedek");
        TBackupResult result;
        result.Clear();
        // Calls the PostgreSQL module directly, past FEngine and FRuns, so nothing else writes a
        // journal entry. That is why the record is put together by hand below, with the path the
        // module reported in the result.
        EngineRow(dtPostgreSQL).Backup(task, PathToUtf8(FDir.Path() / "Yedek"), result, "20261218_010000");
        TJournalRecord run;
        run.RunID = platform::NewGuidString();
        run.TaskID = task.TaskID();
        run.TaskName = task.TaskName();
        run.Engine = "postgresql";
        run.Trigger = "manual";
        run.Start = run.End = Now();
        run.Outcome = TRunOutcome::Success;
        run.Databases = {{ADatabase, TDatabaseOutcome::Success, ""}};
        TBackupFileRecord file;
        file.Database = ADatabase;
        file.Path = result.BackupFilePath;
        // Size and hash are taken from the file on disk after the backup, so that the record
        // describes exactly the bytes a restore will read.
        file.Size = static_cast<int64_t>(fs::file_size(PathFromUtf8(file.Path)));
        file.Sha256 = platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(file.Path)));
        run.Files.push_back(file);
        // Goes to the journal that FRuns and the history page are also given, which is how the
        // page comes to list this run.
        TRunJournal(JournalPath()).Append(run);
        return run;
    }

    // Also called while FRuns is being constructed. That works because FDir is declared earlier
    // and so already exists then.
    std::string JournalPath() const { return PathToUtf8(FDir.Path() / "Logs/runs.jsonl"); }

    // Execute returns the output as text with its line end, so an absent database reads "0\n" and
    // an existing one "1\n".
    static bool DatabaseThere(const std::string& AName) {
        return SharedPostgres().Execute("SELECT count(*) FROM pg_database WHERE datname = '" + AName + "'") !=
               "0\n";
    }

    // Returns the dialog only after its listing has finished or 30 seconds have passed, so tests
    // can look at its fields straight away. The check is an EXPECT because a fatal assertion
    // cannot be used in a method that returns a value.
    std::unique_ptr<TRestoreDialog> Dialog(const TJournalRecord& ARun) {
        auto dialog = std::make_unique<TRestoreDialog>(ARun, FConfig, FRuns, FMessages,
                                                       [] { return std::optional<std::string>(); });
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->ListingDone(); }, 30000));
        return dialog;
    }

    // Members are built in this order and destroyed in reverse. The folder must come before the
    // paths made from it, and FEngine and FConfig must outlive FRuns, which is constructed with
    // both.
    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TTempDir FDir;
    TAuthManager FAuth{PathToUtf8(FDir.Path() / "Config/auth.json")};
    TConfigManager FConfig{PathToUtf8(FDir.Path() / "Config/config.json"), FAuth};
    TPlainSyncContext FContext;
    TBackupEngine FEngine{&FContext};
    TRunOwner FRuns{FEngine, FConfig, JournalPath()};
    TFakeMessageService FMessages;
};

TEST_F(RestoreDialogTest, AnExistingDatabaseIsRestoredOverOnlyWithItsNameTypedAgain) {
    const TJournalRecord run = MakeRun("geri_kaynak");
    std::unique_ptr<TRestoreDialog> dialog = Dialog(run);
    auto* target = FindChild<QLineEdit>(dialog.get(), "edtRestoreTarget");
    auto* confirm = FindChild<QLineEdit>(dialog.get(), "edtRestoreConfirm");
    auto* start = FindChild<QPushButton>(dialog.get(), "btnRestoreStart");
    // A new name is proposed: nothing to confirm.
    EXPECT_TRUE(target->text().startsWith("geri_kaynak_geri_")) << target->text().toStdString();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(confirm->isVisible());
    EXPECT_FALSE(FindChild<QLineEdit>(dialog.get(), "edtRestorePassphrase")->isVisible());
    EXPECT_FALSE(FindChild<QComboBox>(dialog.get(), "cmbRestoreDatabase")->isEnabled()); // one database

    // The database the backup was taken of, and another the server has.
    for (const QString& existing : {QStringLiteral("geri_kaynak"), QStringLiteral("postgres")}) {
        // The second round starts with the first round's confirmation still typed in. The button
        // must nevertheless be off, because that text names the other database.
        ReplaceText(target, existing);
        EXPECT_TRUE(confirm->isVisible()) << existing.toStdString();
        EXPECT_FALSE(start->isEnabled()) << existing.toStdString();
        EXPECT_TRUE(FindChild<QLabel>(dialog.get(), "lblRestoreOverwrite")->text().contains(existing));
        // Two near misses come before the exact name: for "geri_kaynak" they are "geri_kayna" and
        // "GERI_KAYNAK". Neither may enable the button, so the comparison covers the full name and
        // respects case.
        ReplaceText(confirm, existing.left(existing.size() - 1));
        EXPECT_FALSE(start->isEnabled());
        ReplaceText(confirm, existing.toUpper());
        EXPECT_FALSE(start->isEnabled());
        ReplaceText(confirm, existing);
        EXPECT_TRUE(start->isEnabled()) << existing.toStdString();
        // A target changed after its confirmation needs its own.
        ReplaceText(target, existing == "postgres" ? "geri_kaynak" : "postgres");
        EXPECT_FALSE(start->isEnabled());
    }
    // The loop ends with an existing name as target and the button off. A free name must undo both
    // effects, without the confirmation being emptied first.
    ReplaceText(target, "tamamen_yeni");
    EXPECT_FALSE(confirm->isVisible());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(FMessages.Messages.empty());
}

TEST_F(RestoreDialogTest, ARunFromTheHistoryIsRestoredIntoANewDatabase) {
    const TJournalRecord run = MakeRun("geri_kaynak");
    THistoryPage page(FMessages, JournalPath());
    page.SetRestoreServices(&FConfig, &FRuns, [] { return std::optional<std::string>(); });
    page.resize(1000, 500);
    page.show();
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();
    ASSERT_EQ(list->rowCount(), 1);
    const QPoint at = list->visualItemRect(list->item(0, 1)).center();
    // The click selects the row before the menu is requested. Positions are relative to the
    // viewport, since that is the widget receiving both events; the menu event also needs the
    // point in screen coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menuEvent);
    QMenu* menu = page.PopupMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    QAction* restore = menu->findChild<QAction*>("mnuHistoryRestore");
    ASSERT_TRUE(restore->isEnabled()) << restore->toolTip().toStdString();

    bool answered = false;
    // Registered before the menu entry is clicked, because the handler has to act while the dialog
    // is open and modal.
    WhenModal<TRestoreDialog>([&](TRestoreDialog& ADialog) {
        answered = true;
        EXPECT_EQ(FindChild<QComboBox>(&ADialog, "cmbRestoreSource")->currentText().toStdString(),
                  "Yerel dosya: " + run.Files[0].Path);
        ReplaceText(FindChild<QLineEdit>(&ADialog, "edtRestoreTarget"), "geri_hedef");
        ClickButton(FindChild<QPushButton>(&ADialog, "btnRestoreStart"));
        // The restore goes on beside the window; the dialog closes itself once it has said how it went.
    });
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(restore).center());
    // Both conditions are needed: there is no modal widget before the dialog opens either, so
    // without the flag the wait could end before the restore has begun.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 120000));

    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text.toStdString(),
              "Geri yükleme tamamlandı: \"geri_kaynak\" → \"geri_hedef\" (kaynak: yerel dosya).");
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Information);
    const std::string rows = SharedPostgres().Execute(kRows, "geri_hedef");
    EXPECT_EQ(rows, SharedPostgres().Execute(kRows, "geri_kaynak"));
    // Equality alone would also hold if both queries returned the same empty text. Looking for a
    // known Turkish value proves that rows arrived and that their encoding survived.
    EXPECT_NE(rows.find("Çay ocağı"), std::string::npos) << rows;
    // The journal also holds the backup record written by MakeRun; filtering by kind leaves just
    // the restore.
    const std::vector<TJournalRecord> restores =
        TRunJournal(JournalPath()).ReadNewest(0, {}, 0, kRestoreKind).Records;
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].Outcome, TRunOutcome::Success);
    EXPECT_EQ(restores[0].RestoredRunID, run.RunID);
    EXPECT_FALSE(FRuns.IsRestoring());
    // The server is shared with the other tests, so the database made here is removed again.
    SharedPostgres().Execute("DROP DATABASE geri_hedef");
}

TEST_F(RestoreDialogTest, ACancelledRestoreLeavesNoNewDatabase) {
    const TJournalRecord run = MakeRun("geri_yavas");
    std::unique_ptr<TRestoreDialog> dialog = Dialog(run);
    ReplaceText(FindChild<QLineEdit>(dialog.get(), "edtRestoreTarget"), "geri_iptal");
    auto* cancel = FindChild<QPushButton>(dialog.get(), "btnRestoreCancel");
    EXPECT_FALSE(cancel->isEnabled());
    ClickButton(FindChild<QPushButton>(dialog.get(), "btnRestoreStart"));
    ASSERT_TRUE(dialog->IsRestoring());
    EXPECT_FALSE(FindChild<QPushButton>(dialog.get(), "btnRestoreClose")->isEnabled());
    // While it goes on no backup starts: both would use the same tools.
    try {
        // The call is expected to throw. The failure on the next line is reached only if it
        // returns normally.
        FRuns.Start(*FConfig.GetTask(run.TaskID), TRunTrigger::Manual);
        ADD_FAILURE() << "a backup started during a restore";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), TRunOwner::kRunRefusedText);
    }
    // pg_restore is loading the table once the database is there and the progress counts the file read.
    auto* progress = FindChild<QLabel>(dialog.get(), "lblRestoreProgress");
    // The order of these waits matters: the second one connects to the new database, which has to
    // exist before it can be queried for the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return DatabaseThere("geri_iptal"); }, 60000));
    // The table's entry in pg_class means that its definition has been restored and is visible, so
    // the slow loading of rows is what comes next.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return SharedPostgres().Execute("SELECT count(*) FROM pg_class WHERE relname = 'yavas'",
                                            "geri_iptal") == "1\n";
        },
        30000));
    // "Geri yükleme: Gece geri_yavas: geri_yavas · 1,20 MB · 2,40 MB/sn · 00:01 · %52": the file read so far.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = progress->text();
            return text.startsWith("Geri yükleme: Gece geri_yavas: geri_yavas · ") &&
                   !text.contains(" · 0 B") && text.contains(" · %");
        },
        10000))
        << progress->text().toStdString();
    // The answer is queued before the click, because cancelling first asks a yes/no question.
    FMessages.Answers.push_back(TMessageResult::Yes);
    ClickButton(cancel);
    // The click only requests the cancel. The database and the journal are examined after the
    // restore has really ended, since the half-loaded database is dropped on the way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->IsRestoring(); }, 60000));

    EXPECT_FALSE(DatabaseThere("geri_iptal"));
    ASSERT_EQ(FMessages.Messages.size(), 2u); // the question, then how it ended
    EXPECT_EQ(FMessages.Messages[0].Buttons, TMessageButtons::YesNo);
    EXPECT_EQ(FMessages.Messages[1].Text.toStdString(),
              "Geri yükleme iptal edildi. Yarım kalan \"geri_iptal\" veritabanı silindi.");
    EXPECT_EQ(FMessages.Messages[1].Icon, TMessageIcon::Warning);
    const std::vector<TJournalRecord> restores =
        TRunJournal(JournalPath()).ReadNewest(0, {}, 0, kRestoreKind).Records;
    // A cancelled restore is still journaled, with its own outcome, and does not vanish from the
    // history.
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].Outcome, TRunOutcome::Cancelled);
    EXPECT_FALSE(FRuns.IsRestoring());
    EXPECT_TRUE(dialog->isVisible()); // left open to try again
    EXPECT_TRUE(FindChild<QPushButton>(dialog.get(), "btnRestoreStart")->isEnabled());
}

} // namespace
