// The task editor, driven offscreen through its controls with key and mouse
// events; SQL Server listings and tests go to the stand-in sqlcmd.
#include "ui/dialogs/BackupTaskForm.h"

#include "backup/RunJournal.h"
#include "backup/TaskEditorLogic.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/SystemInfo.h"
#include "security/AuthManager.h"
#include "security/SealKeys.h"
#include "support/FakeMessageService.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"
#include "support/UiTestHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using task_editor::FixedDatabaseNames;
using testing_support::ReadFileBytes;
using testing_support::SharedMariaDb;
using testing_support::SharedPostgres;
using testing_support::SharedRedis;
using testing_support::TMariaDbServer;
using testing_support::TPostgresServer;
using testing_support::TRecordedRun;
using testing_support::TRedisServer;
using testing_support::TScopedClock;
using testing_support::TScopedEnv;
using testing_support::TScopedGlobalLogger;
using testing_support::TStandIn;
using testing_support::TTempDir;
using testing_support::TTestServer;
using testing_support::WriteFileBytes;

namespace {

// Shared fixture for the editor tests. The pattern is to build a form, fill it by naming a new or
// stored task, work its controls by object name, then read the labels, the recorded messages and
// the task it hands back. googletest makes a new fixture object for each test, so messages and
// temporary files do not carry over from one test to the next. Forms are locals of the test bodies
// and so are gone before the message service and the folder here are destroyed.
class BackupTaskFormTest : public testing::Test {
protected:
    // The real servers start before a test points TMPDIR elsewhere (their
    // socket paths must stay short).
    static void SetUpTestSuite() {
        // Called for the starting alone, so the returned references are dropped. googletest runs
        // this once, before the first fixture object exists and therefore before FTmpDir has
        // changed TMPDIR. A later test that asks for a shared server gets one that is already
        // running.
        SharedPostgres();
        SharedMariaDb();
        SharedRedis();
    }

    // A form over the given scan result, shown offscreen.
    // A stored-looking SQL Server task "Gece" backing up "Muhasebe".
    static TBackupTask SqlServerTask() {
        TBackupTask task;
        task.SetTaskName("Gece");
        task.SetDatabaseType(dtMSSQL);
        task.SetConnectionInfo({"localhost", "MSSQLSERVER", 1433, "master", "sa", "gizli"});
        task.DatabaseList().Add("Muhasebe");
        task.SetBackupPath("/yedek");
        return task;
    }

    std::unique_ptr<TfrmBackupTask> MakeForm(std::vector<TDetectedDatabase> AFound = {}) {
        // The lambda holds its own copy of the scan result, so the form may ask for it after
        // MakeForm has returned. An empty vector stands for a machine on which no server was
        // found.
        auto form = std::make_unique<TfrmBackupTask>(FMessages, nullptr, [AFound] { return AFound; });
        form->show();
        return form;
    }

    // Finds a control by its object name, so renaming a widget in the form breaks the tests that
    // name it. The pointer belongs to the form: a second form has widgets of its own, and tests
    // that open one must fetch their pointers again.
    template <typename T> static T* Get(QWidget* AForm, const char* AName) {
        return FindChild<T>(AForm, AName);
    }
    // Gives the database names in row order, so comparisons with it check the order as well. With
    // ACheckedOnly set, just the ticked rows count: a list of "master" and a ticked "Satış" gives
    // "Satış" alone.
    static QStringList Items(QWidget* AForm, bool ACheckedOnly = false) {
        auto* list = Get<QListWidget>(AForm, "chkListDatabases");
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
            if (!ACheckedOnly || list->item(i)->checkState() == Qt::Checked) {
                items << list->item(i)->text();
            }
        }
        return items;
    }
    // Works on an unticked entry only: Space toggles, so a ticked one would be cleared and the
    // last assertion would fail. The ASSERT macros need a void function and leave just this helper
    // when they fail; the calling test carries on.
    static void CheckItem(QWidget* AForm, const QString& AText) {
        auto* list = Get<QListWidget>(AForm, "chkListDatabases");
        auto found = list->findItems(AText, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << AText.toStdString();
        list->setFocus();
        list->setCurrentItem(found.front());
        QTest::keyClick(list, Qt::Key_Space); // toggles the check box of the current item
        ASSERT_EQ(found.front()->checkState(), Qt::Checked) << AText.toStdString();
    }
    // Looks the control up as QAbstractButton, the common base of push buttons and check boxes, so
    // the same helper presses "btnSave" and toggles "chkWindowsAuth".
    static void Click(QWidget* AForm, const char* AName) { ClickButton(Get<QAbstractButton>(AForm, AName)); }
    // Replaces what the field holds, such as a proposed name, rather than adding to it. An empty
    // AText clears the field, which is how the validation test gets a form without a server.
    static void Type(QWidget* AForm, const char* AName, const QString& AText) {
        ReplaceText(Get<QLineEdit>(AForm, AName), AText);
    }
    // The tests tell success from failure by this colour as well as by the text: (0, 128, 0) after
    // a listing that worked, (255, 0, 0) after a refusal.
    static QColor StatusColour(QWidget* AForm) { return TextColour(Get<QLabel>(AForm, "lblStatus")); }

    // The listing's temporary files ("tmp...") are all gone.
    bool NoListingFileLeft() const {
        // Looks at the top level of FTemp only. That is enough because TMPDIR points there, and
        // the default instance test checks that the output file's parent is this very folder.
        for (const auto& entry : fs::directory_iterator(FTemp.Path())) {
            // The stand-in client's own folder is no listing file.
            if (StartsWith(entry.path().filename().string(), "kestrivo-") && entry.is_regular_file()) {
                return false;
            }
        }
        return true;
    }

    TScopedGlobalLogger FLog;
    // Takes the place of real message boxes, which would wait for a user. Messages grows over the
    // whole test, also across several forms, so a count covers everything since the start or since
    // the last clear().
    TFakeMessageService FMessages;
    // Must stay above FTmpDir: members are built in the order they are declared, and FTmpDir's
    // initializer reads this folder's path. Destruction runs the other way, so the scoped TMPDIR
    // is dropped before the folder object goes.
    TTempDir FTemp;
    TScopedEnv FTmpDir{"TMPDIR", FTemp.Utf8()};
};

} // namespace

TEST_F(BackupTaskFormTest, NoDetectedServerProposesTheDefaultSqlServer) {
    TStandIn client;
    // The client fails before the form asks for the list, and the same code 1 turns up at the end
    // of the status text checked below.
    client.SetExitCode(1);
    auto form = MakeForm();
    form->InitializeNewTask();
    EXPECT_EQ(Get<QComboBox>(form.get(), "cmbDBType")->currentText(), "Microsoft SQL Server");
    // With no instance detected the server is plain "localhost"; a detected default instance gives
    // "localhost\MSSQLSERVER" in the next test.
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtServer")->text(), "localhost");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtPort")->text(), "1433");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtConnectionDatabase")->text(), "master");
    EXPECT_TRUE(Get<QCheckBox>(form.get(), "chkWindowsAuth")->isChecked());
    EXPECT_FALSE(Get<QLineEdit>(form.get(), "edtUsername")->isEnabled());
    // The proposed name is put together from the type's display name and the server, followed by
    // "Yedekleme". A change to either part changes this text.
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtTaskName")->text(),
              "Microsoft SQL Server - localhost Yedekleme");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtBackupPath")->text().toStdString(), GetAppPath("Backups"));
    EXPECT_FALSE(Get<QLineEdit>(form.get(), "edtDBType")->isVisible());

    // The listing failed: the three system databases, none checked, in red.
    EXPECT_EQ(Items(form.get()), QStringList({"master", "model", "msdb"}));
    EXPECT_TRUE(Items(form.get(), true).isEmpty());
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(),
              "Veritabanı listesi alınamadı. Bağlantı ayarlarını kontrol edin. (sqlcmd çıkış kodu: 1)");
    EXPECT_EQ(StatusColour(form.get()), QColor(255, 0, 0));
    // The temporary output file is gone although the client failed.
    EXPECT_TRUE(NoListingFileLeft());
}

TEST_F(BackupTaskFormTest, DefaultInstanceIsListedWithIntegratedLogon) {
    TStandIn client;
    // The reply has Windows line ends and an empty line before its end. Four names must come out,
    // without a trailing "\r" and without an entry for the empty line. It is set before
    // InitializeNewTask because that call already runs the client.
    client.SetOutput("master\r\nmodel\r\nmsdb\r\nSatış\r\n\r\n");
    // Two servers were found, and the SQL Server, first in the list, is the one proposed. The
    // MySQL entry must leave no trace in the fields.
    auto form =
        MakeForm({Detected(dtMSSQL, "MSSQLSERVER", 1433, "MSSQLSERVER"), Detected(dtMySQL, "mysql", 3306)});
    form->InitializeNewTask();
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtServer")->text(), "localhost\\MSSQLSERVER");
    EXPECT_EQ(Items(form.get()), QStringList({"master", "model", "msdb", "Satış"}));
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(), "4 veritabanı bulundu");
    EXPECT_EQ(StatusColour(form.get()), QColor(0, 128, 0));

    auto runs = client.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string>& args = runs[0].Args;
    // An ASSERT, because the lines below index up to args[13]; with fewer arguments they would
    // read past the end of the vector.
    ASSERT_EQ(args.size(), 14u); // the program's name left out
    EXPECT_EQ(args[1], "localhost\\MSSQLSERVER");
    // "-E" asks sqlcmd for a trusted connection, so no user is passed, and further down the
    // recorded run must hold no password at all.
    EXPECT_EQ(args[2], "-E");
    EXPECT_EQ(args[11],
              "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' ORDER BY name");
    EXPECT_EQ(args[12], "-o");
    // The client writes its answer to a file of the program's own making. Prefix and folder are
    // checked here because NoListingFileLeft relies on both to find a leftover.
    EXPECT_TRUE(StartsWith(fs::path(args[13]).filename().string(), "kestrivo-")) << args[13];
    EXPECT_EQ(fs::path(args[13]).parent_path(), FTemp.Path()) << args[13];
    EXPECT_EQ(runs[0].OutputMode, "600"); // the file the client wrote into was ours alone
    EXPECT_FALSE(runs[0].Password.has_value());
    EXPECT_TRUE(NoListingFileLeft());

    CheckItem(form.get(), "Satış");
    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    TBackupTask task = form->GetTask();
    EXPECT_EQ(task.DatabaseType(), dtMSSQL);
    EXPECT_EQ(task.ConnectionInfo().Host, "localhost\\MSSQLSERVER");
    // The service name is "MSSQL$" followed by the instance, although the scan reported the
    // service as plain "MSSQLSERVER".
    EXPECT_EQ(task.ConnectionInfo().ServiceName, "MSSQL$MSSQLSERVER");
    EXPECT_EQ(task.ConnectionInfo().Port, 1433);
    // Windows authentication stayed ticked, so the saved task carries an empty user name.
    EXPECT_EQ(task.ConnectionInfo().Username, "");
    // Listing a database does not select it: four names were shown, and only the one ticked above
    // reaches the task.
    EXPECT_EQ(task.DatabaseList().Items(), std::vector<std::string>{"Satış"});
    EXPECT_EQ(task.ScheduleExpression(), "");
    EXPECT_TRUE(task.CompressBackup());
    EXPECT_TRUE(task.Enabled());
}

TEST_F(BackupTaskFormTest, MySqlProposalOpensTheSignInFields) {
    auto form = MakeForm({Detected(dtMySQL, "mysql", 3306)});
    form->InitializeNewTask();
    EXPECT_EQ(Get<QComboBox>(form.get(), "cmbDBType")->currentText(), "MySQL");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtServer")->text(), "localhost");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtPort")->text(), "3306");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtConnectionDatabase")->text(), "mysql");
    // Windows authentication is SQL Server's alone: a MySQL server is asked
    // with the user and password typed here.
    EXPECT_FALSE(Get<QCheckBox>(form.get(), "chkWindowsAuth")->isChecked());
    // isHidden() asks whether the box itself was hidden. isVisible() would also be false merely
    // because a parent or its page is not on show.
    EXPECT_TRUE(Get<QCheckBox>(form.get(), "chkWindowsAuth")->isHidden());
    EXPECT_TRUE(Get<QLineEdit>(form.get(), "edtUsername")->isEnabled());
    EXPECT_TRUE(Get<QLineEdit>(form.get(), "edtPassword")->isEnabled());
    // These are the fixed names for MySQL, not a server's answer: a live listing leaves out
    // information_schema, as the test against the real servers checks.
    EXPECT_EQ(Items(form.get()), QStringList({"mysql", "information_schema", "performance_schema"}));
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtTaskName")->text(), "MySQL - localhost Yedekleme");
}

TEST_F(BackupTaskFormTest, SqlLoginPasswordTravelsInTheEnvironmentOnly) {
    TStandIn client;
    client.SetOutput("master\nSatış\n");
    auto form = MakeForm({Detected(dtMSSQL, "MSSQL$SQLEXPRESS", 1433, "SQLEXPRESS")});
    form->InitializeNewTask();
    // Unticks Windows authentication, which is on for a new SQL Server task. Until then the user
    // field is disabled and could not be typed into.
    Click(form.get(), "chkWindowsAuth");
    ASSERT_TRUE(Get<QLineEdit>(form.get(), "edtUsername")->isEnabled());
    // The blanks around the two values are deliberate. The user name is trimmed to "sa", while the
    // password keeps its leading and trailing space, since those may be part of it.
    Type(form.get(), "edtUsername", "  sa ");
    Type(form.get(), "edtPassword", " gizli şifre ");
    // Ticked before the connection test so that the empty selection afterwards shows the marks
    // were really dropped, not that there were none.
    CheckItem(form.get(), "Satış");

    // "Test Et" succeeds, reloads the list and loses the check marks.
    Click(form.get(), "btnTestConnection");
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(), "2 veritabanı bulundu");
    EXPECT_TRUE(Items(form.get(), true).isEmpty());

    // "Yenile" keeps them, also for a name the server no longer lists.
    CheckItem(form.get(), "Satış");
    // The server now reports "master" alone. "Satış" stays in the list because it is ticked, so a
    // refresh cannot silently take a chosen database out of the task.
    client.SetOutput("master\n");
    Click(form.get(), "btnRefreshDatabases");
    EXPECT_EQ(Items(form.get()), QStringList({"master", "Satış"}));
    EXPECT_EQ(Items(form.get(), true), QStringList({"Satış"}));

    auto runs = client.Runs();
    ASSERT_EQ(runs.size(), 4u); // listing, test, listing, listing
    EXPECT_EQ(runs[1].Args.back(), "SET NOCOUNT ON; SELECT 1");
    // Starts at 1 because run 0 is the listing made by InitializeNewTask, when Windows
    // authentication was still ticked. The three later runs must all use the typed login.
    for (size_t i = 1; i < runs.size(); ++i) {
        const TRecordedRun& run = runs[i];
        EXPECT_EQ(run.Password, " gizli şifre ");
        EXPECT_EQ(run.Args[2], "-U");
        EXPECT_EQ(run.Args[3], "sa");
        for (const std::string& arg : run.Args) {
            // Searches for part of the password, so it is also caught when joined to another
            // argument or cut short. Command lines can be read by other processes, which is why
            // the password goes through the environment.
            EXPECT_EQ(arg.find("gizli"), std::string::npos) << arg;
            EXPECT_NE(arg, "-P");
        }
    }

    // GetTask is called without pressing "Kaydet": it builds the task from the controls as they
    // stand, trimming the user name on the way.
    TBackupTask task = form->GetTask();
    EXPECT_EQ(task.ConnectionInfo().Username, "sa");
    EXPECT_EQ(task.ConnectionInfo().Password, " gizli şifre ");
    EXPECT_EQ(task.ConnectionInfo().ServiceName, "MSSQL$SQLEXPRESS");
}

// For Oracle the test passes with a server name and no user. The two databases counted in the
// status are the fixed names ORCL and SYSTEM.
TEST_F(BackupTaskFormTest, ConnectionTestOfOracleAndDb2NeedsOnlyAServer) {
    auto form = MakeForm({Detected(dtOracle, "OracleServiceXE", 1521)});
    form->InitializeNewTask();
    EXPECT_EQ(Items(form.get()), QStringList({"ORCL", "SYSTEM"}));
    Click(form.get(), "btnTestConnection");
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(), "2 veritabanı bulundu");
    // A server made of blanks counts as none, so the same button that has just succeeded must now
    // report a failure in red.
    Type(form.get(), "edtServer", "   ");
    Click(form.get(), "btnTestConnection");
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(), "Bağlantı başarısız.");
    EXPECT_EQ(StatusColour(form.get()), QColor(255, 0, 0));
}

TEST_F(BackupTaskFormTest, ListAndTestAskTheRealServers) {
    TPostgresServer& pg = SharedPostgres();
    TMariaDbServer& my = SharedMariaDb();
    TRedisServer& redis = SharedRedis();
    // The databases are created before a form opens, because InitializeNewTask lists at once. The
    // PostgreSQL name has a non-ASCII letter, so the listing must also keep the encoding right.
    pg.CreateDatabase("editör_liste");
    my.CreateDatabase("editor_liste");
    // Redis numbers its databases, so "5" is created here and expected in the list as "db5".
    redis.CreateDatabase("5");
    struct Case {
        TDatabaseType Type;
        TTestServer& Server;
        std::string User;
        QString Listed;
    } cases[] = {{dtPostgreSQL, pg, pg.AdminUser(), "editör_liste"},
                 {dtMySQL, my, my.AdminUser(), "editor_liste"},
                 {dtRedis, redis, "", "db5"}};
    for (const Case& c : cases) {
        // Six rounds in all: each of the three servers with its right password and with "yanlış".
        // A new form for each keeps the colour and text of one round out of the next.
        for (bool right : {true, false}) {
            SCOPED_TRACE(DatabaseTypeToString(c.Type) + (right ? " right" : " wrong"));
            TDatabaseConnection connection;
            connection.DBType = c.Type;
            connection.Server = "127.0.0.1";
            connection.Port = c.Server.Port();
            connection.Username = c.User;
            // The server and port stay the same in both rounds, so a refusal below comes from the
            // password and not from a server that cannot be reached.
            connection.Password = right ? c.Server.AdminPassword() : "yanlış";
            auto form = MakeForm();
            form->InitializeNewTask(Detected(c.Type, "sunucu", c.Server.Port()), connection);
            auto* status = Get<QLabel>(form.get(), "lblStatus");
            if (right) {
                EXPECT_TRUE(Items(form.get()).contains(c.Listed))
                    << Items(form.get()).join(",").toStdString();
                // Names for the engine's own use are left out of a live listing. The check covers
                // template0 and information_schema for all three engines, whichever of them has
                // such a name.
                EXPECT_FALSE(Items(form.get()).contains("template0"));
                EXPECT_FALSE(Items(form.get()).contains("information_schema"));
                Click(form.get(), "btnTestConnection");
                // The number in the status must agree with the rows on show, so it is worked out
                // from the list and does not depend on what else the shared server holds.
                EXPECT_EQ(status->text(), QString("%1 veritabanı bulundu").arg(Items(form.get()).size()));
                EXPECT_EQ(StatusColour(form.get()), QColor(0, 128, 0));
                continue;
            }
            // The server refused: the names every such server has, and why, in red.
            QStringList fixed;
            for (const std::string& name : FixedDatabaseNames(c.Type)) {
                fixed << QString::fromStdString(name);
            }
            // After a refusal the list is not left empty: the engine's fixed names appear in it,
            // in the same order as FixedDatabaseNames gives them.
            EXPECT_EQ(Items(form.get()), fixed);
            EXPECT_TRUE(status->text().startsWith("Veritabanı listesi alınamadı"))
                << status->text().toStdString();
            // The sentence may stand in the status once only. It would appear twice if an error
            // text that already held it were wrapped in it again.
            EXPECT_EQ(status->text().count("listesi alınamadı"), 1) << status->text().toStdString();
            EXPECT_EQ(StatusColour(form.get()), QColor(255, 0, 0));
            Click(form.get(), "btnTestConnection");
            EXPECT_TRUE(status->text().startsWith("Bağlantı hatası: ")) << status->text().toStdString();
            // The server's own words must reach the user, and each engine puts a wrong password
            // differently. The fragments are cut short so that user names and hosts in the full
            // text do not matter.
            EXPECT_TRUE(status->text().contains(c.Type == dtPostgreSQL ? "password authentication failed"
                                                : c.Type == dtMySQL    ? "Access denied"
                                                                       : "WRONGPASS"))
                << status->text().toStdString();
            EXPECT_EQ(StatusColour(form.get()), QColor(255, 0, 0));
        }
    }
}

TEST_F(BackupTaskFormTest, Db2TaskWithAHandAddedNameCanBeSaved) {
    TDatabaseConnection connection;
    connection.DBType = dtDB2;
    connection.Server = "localhost";
    connection.Port = 50000;
    auto form = MakeForm();
    form->InitializeNewTask(Detected(dtDB2, "DB2", 50000), connection);
    EXPECT_EQ(Get<QComboBox>(form.get(), "cmbDBType")->currentText(), "IBM DB2");
    // DB2 has no fixed names, so the list starts empty and its status reads 0. Typing a name is
    // then the way to give the task a database.
    EXPECT_TRUE(Items(form.get()).isEmpty());
    EXPECT_EQ(Get<QLabel>(form.get(), "lblStatus")->text(), "0 veritabanı bulundu");

    // Nothing is ticked yet, so saving is refused: one message appears and the result does not
    // become Accepted. The same form is used again below, which shows that a refusal leaves it
    // workable.
    Click(form.get(), "btnSave");
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "En az bir veritabanı seçmelisiniz!");

    // A blank name is refused with a message; a real one is added checked.
    Type(form.get(), "edtAddDatabase", "   ");
    QTest::keyClick(Get<QLineEdit>(form.get(), "edtAddDatabase"), Qt::Key_Return);
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_EQ(FMessages.Messages[1].Text, "Veritabanı adı boş olamaz!");
    EXPECT_TRUE(form->isVisible()); // Enter did not press "Kaydet"
    // The blanks are trimmed, the new row comes up ticked, and the field empties so that another
    // name can follow.
    Type(form.get(), "edtAddDatabase", " SAMPLE ");
    QTest::keyClick(Get<QLineEdit>(form.get(), "edtAddDatabase"), Qt::Key_Return);
    EXPECT_EQ(Items(form.get(), true), QStringList({"SAMPLE"}));
    EXPECT_TRUE(Get<QLineEdit>(form.get(), "edtAddDatabase")->text().isEmpty());

    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    TBackupTask task = form->GetTask();
    EXPECT_EQ(task.DatabaseType(), dtDB2);
    EXPECT_EQ(task.DatabaseList().Items(), std::vector<std::string>{"SAMPLE"});
    // For this task the service name is the server's, although the scan called the service "DB2".
    // Only the SQL Server tests here expect one built from the instance.
    EXPECT_EQ(task.ConnectionInfo().ServiceName, "localhost");
}

TEST_F(BackupTaskFormTest, ValidationNamesThePageAndTheField) {
    auto form = MakeForm({Detected(dtPostgreSQL, "postgresql", 5432)});
    form->InitializeNewTask();
    // One fault at a time: the task name is blanked, refused and put right before the server is
    // emptied. Each press of "Kaydet" must give exactly one message, hence two in the end.
    Type(form.get(), "edtTaskName", "  ");
    Click(form.get(), "btnSave");
    Type(form.get(), "edtTaskName", "Gece");
    Type(form.get(), "edtServer", "");
    Click(form.get(), "btnSave");
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Görev adı boş olamaz!");
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_EQ(FMessages.Messages[1].Text, "Sunucu boş olamaz!");
    // Besides the message, the focus goes to the field at fault, so the user can correct it
    // straight away.
    EXPECT_EQ(form->focusWidget(), Get<QLineEdit>(form.get(), "edtServer"));
    EXPECT_NE(form->result(), QDialog::Accepted);
}

TEST_F(BackupTaskFormTest, StoredSchedulesReadBackAndWriteBack) {
    // Weekday 3 is Wednesday ("Carşamba"), counting from Monday as 1. A part the schedule does not
    // use shows its default, Monday or day 1. Times are written back with seconds: "DAILY|10:30"
    // is read as 10:30:00 and saved as "DAILY|10:30:00".
    struct Case {
        std::string stored;
        QString type, weekday, day;
        QTime time;
        std::string written;
    } cases[] = {
        {"WEEKLY|3|22:30:00", "Haftalık", "Carşamba", "1", QTime(22, 30, 0), "WEEKLY|3|22:30:00"},
        {"MONTHLY|05|01:00:00", "Aylık", "Pazartesi", "1", QTime(1, 0, 0), "MONTHLY|1|01:00:00"},
        {"MONTHLY|31|04:15:09", "Aylık", "Pazartesi", "31", QTime(4, 15, 9), "MONTHLY|31|04:15:09"},
        {"DAILY|10:30", "Günlük", "Pazartesi", "1", QTime(10, 30, 0), "DAILY|10:30:00"},
    };
    for (const auto& c : cases) {
        TBackupTask task;
        task.SetTaskName("Gece");
        task.SetDatabaseType(dtPostgreSQL);
        // The password " p " has blanks at both ends and must come through loading and saving
        // unchanged, as the last check of the loop shows.
        task.SetConnectionInfo({"localhost", "localhost", 5432, "yedekci", " p ", "postgres"});
        task.DatabaseList().Add("shop");
        task.SetBackupPath("/yedek");
        task.SetScheduleEnabled(true);
        task.SetScheduleExpression(c.stored);
        // Noted before the form sees the task: editing must keep the ID, since that is what ties
        // the task to its stored entry and its runs.
        const std::string id = task.TaskID();
        auto form = MakeForm();
        // The form works on the caller's object, and saving changes it in place. The task is
        // therefore declared before the form, so that it outlives it.
        form->LoadExistingTask(task);
        EXPECT_FALSE(form->IsNewTask());
        EXPECT_EQ(Get<QComboBox>(form.get(), "cmbScheduleType")->currentText(), c.type) << c.stored;
        EXPECT_EQ(Get<QComboBox>(form.get(), "cmbDayOfWeek")->currentText(), c.weekday) << c.stored;
        EXPECT_EQ(Get<QComboBox>(form.get(), "cmbDayOfMonth")->currentText(), c.day) << c.stored;
        EXPECT_EQ(Get<QTimeEdit>(form.get(), "dtpScheduleTime")->time(), c.time) << c.stored;
        EXPECT_FALSE(Get<QCheckBox>(form.get(), "chkWindowsAuth")->isChecked());
        // The stored database the fixed list lacks is appended and checked.
        EXPECT_EQ(Items(form.get()), QStringList({"postgres", "shop"}));
        EXPECT_EQ(Items(form.get(), true), QStringList({"shop"}));
        Click(form.get(), "btnSave");
        EXPECT_EQ(form->result(), QDialog::Accepted);
        TBackupTask saved = form->GetTask();
        EXPECT_EQ(saved.ScheduleExpression(), c.written);
        EXPECT_EQ(task.ScheduleExpression(), c.written); // changed in place
        EXPECT_EQ(saved.TaskID(), id);
        EXPECT_EQ(saved.ConnectionInfo().Password, " p ");
    }
}

// The stall limit in whole minutes: a stored limit shows rounded up and is
// kept when left alone (seconds set on the command line survive an edit of
// something else), a typed one is stored as its minutes; a new task has 10.
TEST_F(BackupTaskFormTest, StallLimitIsEditedInMinutes) {
    // In the rows, 45 seconds show as 1 minute but save as 45 when left alone; typing 25 saves 25
    // * 60 = 1500. The last row types 1440 minutes, a whole day, and expects 86400 seconds.
    struct Case {
        int stored; // 0: a new task
        QString shown;
        QString typed; // empty: left alone
        int saved;
    } cases[] = {
        {0, "10 dk", "", 600},    {1800, "30 dk", "", 1800},         {45, "1 dk", "", 45},
        {45, "1 dk", "25", 1500}, {600, "10 dk", "1440", 1440 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + c.typed.toStdString());
        TBackupTask task;
        task.SetTaskName("Gece");
        task.SetDatabaseType(dtDB2);
        task.SetConnectionInfo({"localhost", "localhost", 50000, "", "", ""});
        task.DatabaseList().Add("SAMPLE");
        task.SetBackupPath("/yedek");
        auto form = MakeForm();
        if (c.stored == 0) {
            TDatabaseConnection connection;
            connection.DBType = dtDB2;
            connection.Server = "localhost";
            connection.Port = 50000;
            form->InitializeNewTask(Detected(dtDB2, "DB2", 50000), connection);
            // A new DB2 task lists no databases, and saving without one is refused, so a name is
            // added by hand. A stored task brings its own.
            Type(form.get(), "edtAddDatabase", "SAMPLE");
            QTest::keyClick(Get<QLineEdit>(form.get(), "edtAddDatabase"), Qt::Key_Return);
        } else {
            task.SetStallTimeoutSeconds(c.stored);
            form->LoadExistingTask(task);
        }
        auto* spin = Get<QSpinBox>(form.get(), "spnStallTimeout");
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->text(), c.shown);
        if (!c.typed.isEmpty()) {
            spin->setFocus();
            // Selects the old number first. Otherwise the typed "25" would join the "1" already in
            // the box instead of replacing it.
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(spin, c.typed);
            QTest::keyClick(spin, Qt::Key_Tab); // the box takes what was typed as it loses the focus
        }
        Click(form.get(), "btnSave");
        ASSERT_EQ(form->result(), QDialog::Accepted)
            << (FMessages.Messages.empty() ? "" : FMessages.Messages.back().Text.toStdString());
        EXPECT_EQ(form->GetTask().StallTimeoutSeconds(), c.saved);
    }
}

// SQL Server's tasks choose full, differential or log backups, told what each
// asks; another engine's task is full, and the box says why.
TEST_F(BackupTaskFormTest, BackupTypeIsChosenForSqlServerOnly) {
    TBackupTask task = SqlServerTask();
    task.SetBackupType(TBackupType::Differential);
    auto form = MakeForm();
    form->LoadExistingTask(task);
    auto* kind = Get<QComboBox>(form.get(), "cmbBackupType");
    auto* note = Get<QLabel>(form.get(), "lblBackupTypeNote");
    ASSERT_NE(kind, nullptr);
    EXPECT_TRUE(kind->isEnabled());
    EXPECT_EQ(kind->currentText(), "Fark (differential)");
    EXPECT_EQ(note->text(), QString::fromStdString(task_editor::BackupTypeNote(TBackupType::Differential)));

    kind->setFocus();
    // One step down from differential reaches log, so the box runs full, differential, log. The
    // retention test below walks the same order.
    QTest::keyClick(kind, Qt::Key_Down); // → log
    EXPECT_EQ(kind->currentText(), "İşlem günlüğü (log)");
    // The note must mention the SIMPLE recovery model, under which SQL Server takes no log
    // backups.
    EXPECT_TRUE(note->text().contains("SIMPLE")) << note->text().toStdString();

    // Another engine: full, not to be changed, and why.
    auto* type = Get<QComboBox>(form.get(), "cmbDBType");
    type->setFocus();
    // The next engine in the list will do; its name is left open, and the assertion below only
    // makes sure that SQL Server was left.
    QTest::keyClick(type, Qt::Key_Down);
    ASSERT_NE(type->currentText(), "Microsoft SQL Server");
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_EQ(kind->currentText(), "Tam");
    EXPECT_EQ(note->text(), QString::fromUtf8(task_editor::kBackupTypeOnlySqlServer));
    // Log had been chosen a moment ago. The task must follow the engine and not carry a type that
    // the new one cannot run.
    EXPECT_EQ(form->GetTask().BackupType(), TBackupType::Full);

    // Back to SQL Server: log is chosen and saved with the task.
    QTest::keyClick(type, Qt::Key_Up);
    EXPECT_TRUE(kind->isEnabled());
    kind->setFocus();
    // End picks the last entry outright, so the test does not depend on what the box shows after
    // the return to SQL Server.
    QTest::keyClick(kind, Qt::Key_End);
    EXPECT_EQ(form->GetTask().BackupType(), TBackupType::Log);
}

// Retention in the editor: ticked rules and generation counts travel with the
// task, and the line under them says what the settings would delete now from
// the task's runs in the journal (a file already missing counts for nothing).
TEST_F(BackupTaskFormTest, RetentionIsEditedWithAPreviewOfWhatGoes) {
    // Fixes "now" at noon on 10 December 2026, the day after the newest run, so that rules
    // counting days give the same answer whenever the test is run.
    TScopedClock clock(EncodeDateTime(2026, 12, 10, 12, 0, 0));
    const fs::path journalPath = FTemp.Path() / "Logs" / "runs.jsonl";
    const TRunJournal journal(PathToUtf8(journalPath));
    TBackupTask task;
    task.SetTaskName("Gece");
    task.SetDatabaseType(dtDB2);
    task.SetConnectionInfo({"localhost", "localhost", 50000, "", "", ""});
    task.DatabaseList().Add("SAMPLE");
    task.SetBackupPath(FTemp.Utf8());
    // Makes four daily runs, 6 to 9 December, of 300 KB each. All four are in the journal, but
    // only the last three have a file on disk.
    for (int day = 6; day <= 9; ++day) { // the oldest file was removed by hand
        const fs::path file = FTemp.Path() / ("SAMPLE_202612" + std::to_string(day) + ".bak");
        if (day > 6) {
            WriteFileBytes(file, std::string(300 * 1024, 'y'));
        }
        TJournalRecord run;
        run.RunID = "{" + std::to_string(day) + "}";
        // The journal holds runs by task, so the ID must be this task's own; the new task at the
        // end finds nothing in the same journal.
        run.TaskID = task.TaskID();
        run.Start = run.End = EncodeDateTime(2026, 12, day, 2, 0, 0);
        run.Files.push_back({"SAMPLE", PathToUtf8(file), 300 * 1024, "", ""});
        journal.Append(run);
    }

    auto form = MakeForm();
    form->SetRunJournal(PathToUtf8(journalPath));
    form->LoadExistingTask(task);
    // Brings up the second page first: a widget on a page not on show cannot take the focus that
    // the key presses below rely on.
    Get<QTabWidget>(form.get(), "pgcMain")->setCurrentIndex(1);
    auto* keepLast = Get<QSpinBox>(form.get(), "spnKeepLast");
    auto* preview = Get<QLabel>(form.get(), "lblRetentionPreview");
    ASSERT_NE(keepLast, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(Get<QGroupBox>(form.get(), "grpRetention")->isEnabled());
    EXPECT_FALSE(Get<QCheckBox>(form.get(), "chkKeepLast")->isChecked());
    EXPECT_FALSE(keepLast->isEnabled());
    EXPECT_EQ(preview->text(), "Bu ayarla silinecek yedek yok");

    Click(form.get(), "chkKeepLast");
    ASSERT_TRUE(keepLast->isEnabled());
    keepLast->setFocus();
    QTest::keyClick(keepLast, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(keepLast, "2"); // the 7th and the missing 6th go
    EXPECT_EQ(preview->text(), "Bu ayarla silinecek: 1 yedek, 300,00 KB");
    // Keeping one run leaves the 9th alone. The 8th and 7th go with 2 * 300 KB = 600 KB, and the
    // missing 6th adds neither to the count nor to the size.
    QTest::keyClick(keepLast, Qt::Key_Down);
    EXPECT_EQ(preview->text(), "Bu ayarla silinecek: 2 yedek, 600,00 KB");
    // Two steps up lead from 1 to 3: the runs of the 9th, 8th and 7th stay, and the one left over
    // has no file to delete.
    QTest::keyClick(keepLast, Qt::Key_Up);
    QTest::keyClick(keepLast, Qt::Key_Up); // only the missing one would go
    EXPECT_EQ(preview->text(), "Bu ayarla silinecek yedek yok");
    // Two steps down, from 3 to 1. On its own this would delete two backups again, so the daily
    // rule that follows has something to save.
    QTest::keyClick(keepLast, Qt::Key_Down);
    QTest::keyClick(keepLast, Qt::Key_Down);
    auto* daily = Get<QSpinBox>(form.get(), "spnKeepDaily");
    daily->setFocus();
    QTest::keyClick(daily, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(daily, "3"); // 9, 8 and 7 December stay
    // The rules add up: a run stays if one of them keeps it. "Last 1" keeps the 9th alone, but
    // three daily generations also hold the 8th and the 7th.
    EXPECT_EQ(preview->text(), "Bu ayarla silinecek yedek yok");
    Click(form.get(), "chkKeepDays");
    auto* monthly = Get<QSpinBox>(form.get(), "spnKeepMonthly");
    monthly->setFocus();
    QTest::keyClick(monthly, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(monthly, "12");
    Click(form.get(), "btnSave");
    ASSERT_EQ(form->result(), QDialog::Accepted)
        << (FMessages.Messages.empty() ? "" : FMessages.Messages.back().Text.toStdString());
    // The values are, in order, last, days, daily, weekly and monthly. The 30 is the day box's own
    // starting value, since the rule was ticked but no number typed; weekly was not touched and
    // stays 0.
    EXPECT_EQ(form->GetTask().Retention(), (TRetentionSettings{1, 30, 3, 0, 12}));
    EXPECT_EQ(task.Retention(), (TRetentionSettings{1, 30, 3, 0, 12}));

    // Loaded again, the rules show as saved; nothing was deleted on the way.
    auto again = MakeForm();
    again->SetRunJournal(PathToUtf8(journalPath));
    again->LoadExistingTask(task);
    EXPECT_TRUE(Get<QCheckBox>(again.get(), "chkKeepLast")->isChecked());
    EXPECT_EQ(Get<QSpinBox>(again.get(), "spnKeepLast")->value(), 1);
    EXPECT_TRUE(Get<QCheckBox>(again.get(), "chkKeepDays")->isChecked());
    EXPECT_EQ(Get<QSpinBox>(again.get(), "spnKeepDays")->value(), 30);
    EXPECT_EQ(Get<QSpinBox>(again.get(), "spnKeepDaily")->value(), 3);
    EXPECT_EQ(Get<QSpinBox>(again.get(), "spnKeepWeekly")->value(), 0);
    EXPECT_EQ(Get<QSpinBox>(again.get(), "spnKeepMonthly")->value(), 12);
    // The 7th is the oldest file still on disk and the first the preview named. That it still
    // exists shows that the preview and the save only calculate.
    EXPECT_TRUE(fs::exists(FTemp.Path() / "SAMPLE_2026127.bak"));

    // A new task has no runs: nothing would go, whatever the rules.
    auto fresh = MakeForm();
    // Uses the same journal as before, with its four runs, so the empty preview comes from the new
    // task having no runs under its own ID.
    fresh->SetRunJournal(PathToUtf8(journalPath));
    TDatabaseConnection connection;
    connection.DBType = dtDB2;
    connection.Server = "localhost";
    fresh->InitializeNewTask(Detected(dtDB2, "DB2", 50000), connection);
    Get<QTabWidget>(fresh.get(), "pgcMain")->setCurrentIndex(1);
    Click(fresh.get(), "chkKeepLast");
    keepLast = Get<QSpinBox>(fresh.get(), "spnKeepLast");
    keepLast->setFocus();
    QTest::keyClick(keepLast, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(keepLast, "1");
    EXPECT_EQ(Get<QLabel>(fresh.get(), "lblRetentionPreview")->text(), "Bu ayarla silinecek yedek yok");
}

// A SQL Server task taking differential or log backups takes no retention:
// the group is off with the reason beside it, and saving rules set before
// the switch is refused as the command line refuses it.
TEST_F(BackupTaskFormTest, RetentionIsOffForAChainOfDifferentialsOrLogs) {
    TBackupTask task = SqlServerTask();
    // Keeps the last seven. The rule is set while the task takes full backups, and must outlast
    // the visits to the other two types below.
    task.SetRetention({7, 0, 0, 0, 0});
    auto form = MakeForm();
    form->LoadExistingTask(task);
    auto* group = Get<QGroupBox>(form.get(), "grpRetention");
    auto* note = Get<QLabel>(form.get(), "lblRetentionNote");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(note->isHidden());

    auto* pages = Get<QTabWidget>(form.get(), "pgcMain");
    auto* kind = Get<QComboBox>(form.get(), "cmbBackupType");
    // Each round goes one step down from where the one before stopped: full to differential, then
    // differential to log. The two names must stay in the order of the box.
    for (const char* type : {"Fark (differential)", "İşlem günlüğü (log)"}) {
        SCOPED_TRACE(type);
        // A refused save turns to the "tabSchedule" page, as the end of the loop checks, so the
        // first page has to be brought back before the box can take keys.
        pages->setCurrentIndex(0);
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Down);
        ASSERT_EQ(kind->currentText(), QString::fromUtf8(type));
        EXPECT_FALSE(group->isEnabled());
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(), QString::fromUtf8(task_editor::kRetentionOnlyFullBackups));
        EXPECT_EQ(Get<QLabel>(form.get(), "lblRetentionPreview")->text(), "Bu ayarla silinecek yedek yok");
        // Cleared in each round so that the count of one below means this save and not the one
        // before.
        FMessages.Messages.clear();
        Click(form.get(), "btnSave");
        EXPECT_NE(form->result(), QDialog::Accepted);
        ASSERT_EQ(FMessages.Messages.size(), 1u);
        EXPECT_EQ(FMessages.Messages[0].Text, QString::fromUtf8(task_editor::kRetentionOnlyFullBackups));
        EXPECT_EQ(pages->currentWidget()->objectName(), "tabSchedule");
    }

    // Back to full backups: the rules apply and save.
    pages->setCurrentIndex(0);
    kind->setFocus();
    QTest::keyClick(kind, Qt::Key_Home);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(note->isHidden());
    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The switched-off group kept its value: the 7 is still there and is saved once the type is
    // full again.
    EXPECT_EQ(form->GetTask().Retention().KeepLast, 7);
    EXPECT_EQ(form->GetTask().BackupType(), TBackupType::Full);
}

// "Yedeği Şifrele" travels with the task; a sealed task is refused until the
// sealing key has been made in "Ayarlar", since every run would fail.
TEST_F(BackupTaskFormTest, EncryptionTravelsWithTheTaskAndNeedsTheKey) {
    TBackupTask task;
    task.SetTaskName("Şifreli Gece");
    task.SetDatabaseType(dtDB2);
    task.SetConnectionInfo({"localhost", "localhost", 50000, "", "", ""});
    task.DatabaseList().Add("SAMPLE");
    task.SetBackupPath("/yedek");
    task.SetEncryptBackup(true);
    const fs::path keys = FTemp.Path() / "Config";

    auto form = MakeForm();
    // The folder does not exist yet, so no sealing key can be found in it and the ticked box must
    // stop the save.
    form->SetSealKeysFolder(keys);
    form->LoadExistingTask(task);
    auto* encrypt = Get<QCheckBox>(form.get(), "chkEncryptBackup");
    ASSERT_NE(encrypt, nullptr);
    EXPECT_EQ(encrypt->text(), "Yedeği Şifrele");
    EXPECT_TRUE(encrypt->isChecked());
    Click(form.get(), "btnSave");
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    // The expected text comes from the function that words the refusal, asked with sealing wanted
    // and no key present. The wording can change there without touching this test.
    EXPECT_EQ(FMessages.Messages[0].Text, QString::fromStdString(*task_editor::SealingRefusal(
                                              true, false, task_editor::TSealKeyPlace::Settings)));
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_EQ(form->focusWidget(), encrypt);

    // Unticked it saves, and the task is no longer sealed.
    ClickButton(encrypt);
    EXPECT_FALSE(encrypt->isChecked());
    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->GetTask().EncryptBackup());
    // The caller's task has changed too, which is why the second form, loaded from it below,
    // starts with the box unticked.
    EXPECT_FALSE(task.EncryptBackup());

    // Once the key exists, ticking it seals the task.
    TSealKeys(keys).Init("Gizli söz 2026", 10);
    auto again = MakeForm();
    again->SetSealKeysFolder(keys);
    again->LoadExistingTask(task);
    encrypt = Get<QCheckBox>(again.get(), "chkEncryptBackup");
    EXPECT_FALSE(encrypt->isChecked());
    ClickButton(encrypt);
    Click(again.get(), "btnSave");
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_TRUE(again->GetTask().EncryptBackup());
    // Still the one message from the first refusal: neither the save without encryption nor the
    // one with a key added another.
    EXPECT_EQ(FMessages.Messages.size(), 1u);
}

TEST_F(BackupTaskFormTest, SchedulingOffEmptiesTheExpression) {
    TBackupTask task;
    task.SetTaskName("Gece");
    task.SetDatabaseType(dtRedis);
    task.SetConnectionInfo({"localhost", "localhost", 6379, "", "", ""});
    task.DatabaseList().Add("db0");
    task.SetBackupPath("/yedek");
    task.SetScheduleEnabled(true);
    task.SetScheduleExpression("MONTHLY|15|03:00:00");
    auto form = MakeForm();
    form->LoadExistingTask(task);
    auto* tabs = Get<QTabWidget>(form.get(), "pgcMain");
    tabs->setCurrentIndex(1);
    // For a monthly schedule only the day of the month applies, so the weekday box is disabled
    // even while scheduling is on.
    EXPECT_TRUE(Get<QComboBox>(form.get(), "cmbDayOfMonth")->isEnabled());
    EXPECT_FALSE(Get<QComboBox>(form.get(), "cmbDayOfWeek")->isEnabled());
    // Unticking must disable the whole group, labels included, and not just the box that picks the
    // schedule type.
    Click(form.get(), "chkEnableSchedule");
    EXPECT_FALSE(Get<QComboBox>(form.get(), "cmbScheduleType")->isEnabled());
    EXPECT_FALSE(Get<QComboBox>(form.get(), "cmbDayOfMonth")->isEnabled());
    EXPECT_FALSE(Get<QLabel>(form.get(), "lblDayOfMonth")->isEnabled());
    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    TBackupTask saved = form->GetTask();
    EXPECT_FALSE(saved.ScheduleEnabled());
    // The stored "MONTHLY|15|03:00:00" is dropped and not kept for later: a saved task without a
    // schedule has an empty expression.
    EXPECT_EQ(saved.ScheduleExpression(), "");
}

TEST_F(BackupTaskFormTest, UnreadableScheduleTimeRaises) {
    TBackupTask task;
    task.SetDatabaseType(dtRedis);
    task.SetScheduleExpression("DAILY|25:00:00");
    auto form = MakeForm();
    // An hour of 25 is an error, not a reason to fall back on a default time: saving would then
    // replace the stored schedule without the user knowing. A merely shorter time such as "10:30"
    // is still read.
    EXPECT_THROW(form->LoadExistingTask(task), EKestrivoError);
}

TEST_F(BackupTaskFormTest, FolderChooserReplacesThePathOnlyOnOk) {
    auto form = MakeForm({Detected(dtRedis, "redis-server", 6379)});
    form->InitializeNewTask();
    // The answers are used in turn, one for each press of the button. The empty one stands for a
    // cancelled chooser and must leave the proposed path as it was.
    FMessages.FolderAnswers = {"", "/srv/yedek"};
    Click(form.get(), "btnBrowse");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtBackupPath")->text().toStdString(), GetAppPath("Backups"));
    Click(form.get(), "btnBrowse");
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtBackupPath")->text(), "/srv/yedek");
}

TEST_F(BackupTaskFormTest, TypeChangeReloadsTheNamesAndTheLogon) {
    auto form = MakeForm({Detected(dtRedis, "redis-server", 6379)});
    form->InitializeNewTask();
    EXPECT_EQ(Items(form.get()), QStringList({"db0", "db1"}));
    auto* type = Get<QComboBox>(form.get(), "cmbDBType");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Up); // Redis → Interbase
    EXPECT_EQ(type->currentText(), "Interbase");
    // The names of the old type go completely; "db0" and "db1" must not remain beside Interbase's
    // own.
    EXPECT_EQ(Items(form.get()), QStringList({"EMPLOYEE.GDB", "SALES.GDB"}));
    EXPECT_FALSE(Get<QCheckBox>(form.get(), "chkWindowsAuth")->isChecked());
    EXPECT_TRUE(Get<QLineEdit>(form.get(), "edtUsername")->isEnabled());
    EXPECT_EQ(Get<QLineEdit>(form.get(), "edtServer")->text(), "localhost");
}

// What belongs to the type follows it: the port, the connection database and
// the proposed name; a name the user typed stays.
TEST_F(BackupTaskFormTest, TypeSwitchResetsWhatBelongsToTheType) {
    auto form = MakeForm({Detected(dtMySQL, "mariadbd", 13307, "13307")});
    form->InitializeNewTask();
    auto* type = Get<QComboBox>(form.get(), "cmbDBType");
    // Moves the box one key press at a time, as a user would, so the types in between are passed
    // through and each sets its own values. The port, database and name checked afterwards must
    // not be left over from one of them.
    auto choose = [&](const QString& AText) {
        const int wanted = type->findText(AText);
        ASSERT_GE(wanted, 0) << AText.toStdString();
        type->setFocus();
        while (type->currentIndex() != wanted) {
            QTest::keyClick(type, type->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        }
    };
    // The scan found the server on 13307, not on MySQL's usual 3306. The later return to MySQL
    // must give 3306: the detected port is not remembered across a change of type.
    ASSERT_EQ(Get<QLineEdit>(form.get(), "edtPort")->text(), "13307");
    ASSERT_EQ(Get<QLineEdit>(form.get(), "edtTaskName")->text(), "MySQL - localhost Yedekleme");

    struct TStep {
        const char* Type;
        const char* TypedName; // nullptr: the proposal is left alone
        const char* Port;
        const char* Database;
        const char* Name;
    };
    // All steps share one form, so each starts from what the last one left. The final row types
    // nothing and still expects "Gece yedeği": once typed, a name is no longer replaced by a
    // proposal.
    for (const TStep& step : std::initializer_list<TStep>{
             {"PostgreSQL", nullptr, "5432", "postgres", "PostgreSQL - localhost Yedekleme"},
             {"Redis", nullptr, "6379", "0", "Redis - localhost Yedekleme"},
             {"MySQL", "Gece yedeği", "3306", "mysql", "Gece yedeği"},
             {"PostgreSQL", nullptr, "5432", "postgres", "Gece yedeği"},
         }) {
        SCOPED_TRACE(step.Type);
        if (step.TypedName != nullptr) {
            Type(form.get(), "edtTaskName", QString::fromUtf8(step.TypedName));
        }
        choose(step.Type);
        EXPECT_EQ(Get<QLineEdit>(form.get(), "edtPort")->text(), step.Port);
        EXPECT_EQ(Get<QLineEdit>(form.get(), "edtConnectionDatabase")->text(), step.Database);
        EXPECT_EQ(Get<QLineEdit>(form.get(), "edtTaskName")->text(), QString::fromUtf8(step.Name));
    }
}

// The banner's title is drawn at a readable size under the program's font,
// which is sized in pixels.
TEST_F(BackupTaskFormTest, BannerTitleIsReadable) {
    auto form = MakeForm();
    auto* title = Get<QLabel>(form.get(), "lblBannerTitle");
    // QFontInfo tells the size of the font really in use. A QFont sized in pixels reports a point
    // size of -1, so a title enlarged by adding points would come out wrong.
    EXPECT_GE(QFontInfo(title->font()).pixelSize(), 16);
    EXPECT_GE(QFontMetrics(title->font()).height(), 18);
    EXPECT_TRUE(title->font().bold());
}

// The "Hedefler" page: the stored destinations with boxes, any number
// ticked; keeping the local copy means something only with one ticked, and
// a task copying nowhere keeps its file whatever the box says.
TEST_F(BackupTaskFormTest, DestinationsAreChosenOnTheirOwnPage) {
    TBackupTask task;
    task.SetTaskName("Kopyalı Gece");
    task.SetDatabaseType(dtDB2);
    task.SetConnectionInfo({"localhost", "localhost", 50000, "", "", ""});
    task.DatabaseList().Add("SAMPLE");
    task.SetBackupPath("/yedek");
    TDestination disk;
    disk.ID = "{D}";
    disk.Name = "USB Disk";
    disk.Path = "/media/usb";
    TDestination cloud;
    cloud.ID = "{B}";
    cloud.Name = "Bulut";
    cloud.Kind = TDestinationKind::S3;
    cloud.Bucket = "kova";

    auto form = MakeForm();
    // The form shows the destinations it is given here; the task itself holds only their IDs, as
    // the saved list {"{B}"} shows.
    form->SetDestinations({disk, cloud});
    form->LoadExistingTask(task);
    auto* pages = Get<QTabWidget>(form.get(), "pgcMain");
    auto* list = Get<QListWidget>(form.get(), "lstDestinations");
    auto* keep = Get<QCheckBox>(form.get(), "chkKeepLocal");
    ASSERT_TRUE(pages && list && keep);
    EXPECT_EQ(pages->tabText(pages->indexOf(Get<QWidget>(form.get(), "tabDestinations"))), "Hedefler");
    pages->setCurrentWidget(Get<QWidget>(form.get(), "tabDestinations"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "USB Disk (Klasör) · /media/usb");
    EXPECT_EQ(list->item(1)->text(), "Bulut (S3) · s3://kova");
    EXPECT_TRUE(keep->isChecked());
    // With no destination ticked the box is on and locked, since the local file is then the only
    // copy.
    EXPECT_FALSE(keep->isEnabled());

    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(keep->isEnabled());
    ClickButton(keep);
    EXPECT_FALSE(keep->isChecked());
    Click(form.get(), "btnSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->GetTask().Destinations(), std::vector<std::string>{"{B}"});
    EXPECT_FALSE(task.KeepLocal());

    // Shown again as saved; with nothing ticked the file stays here.
    auto again = MakeForm();
    again->SetDestinations({disk, cloud});
    again->LoadExistingTask(task);
    list = Get<QListWidget>(again.get(), "lstDestinations");
    keep = Get<QCheckBox>(again.get(), "chkKeepLocal");
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(keep->isChecked());
    list->setFocus();
    list->setCurrentRow(1);
    // The destination was ticked when loaded, so this Space clears it again.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(keep->isEnabled());
    Click(again.get(), "btnSave");
    EXPECT_TRUE(again->GetTask().Destinations().empty());
    // The box still reads unticked from the earlier save, yet the task keeps its file: with no
    // destination left, the choice has no effect and is stored as true.
    EXPECT_TRUE(task.KeepLocal());

    // An editor not told the destinations leaves the task's own alone.
    task.SetDestinations({"{D}"});
    task.SetKeepLocal(false);
    // SetDestinations is not called on this form, so its list is empty. Saving must not take that
    // for "none chosen" and wipe the task's destination and its KeepLocal setting.
    auto bare = MakeForm();
    bare->LoadExistingTask(task);
    Click(bare.get(), "btnSave");
    EXPECT_EQ(bare->GetTask().Destinations(), std::vector<std::string>{"{D}"});
    EXPECT_FALSE(task.KeepLocal());
}

// "Geri yükleme testi" is chosen with the keyboard, saved with the task,
// stored in config.json and shown again by the next editor; the line under
// it says what the test does for the engine, or that it has none.
TEST_F(BackupTaskFormTest, TheRestoreTestIsChosenStoredAndShownAgain) {
    TBackupTask task;
    task.SetTaskName("Haftalık Deneme");
    task.SetDatabaseType(dtDB2);
    task.SetConnectionInfo({"localhost", "localhost", 50000, "", "", ""});
    task.DatabaseList().Add("SAMPLE");
    task.SetBackupPath("/yedek");
    task.SetRestoreTest(TRestoreTestMode::Weekly);

    auto form = MakeForm();
    form->LoadExistingTask(task);
    auto* choice = Get<QComboBox>(form.get(), "cmbRestoreTest");
    auto* note = Get<QLabel>(form.get(), "lblRestoreTestNote");
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(choice->currentText(), "haftalık");
    // The choice can be made and stored for DB2 as well; the note is what tells the user that no
    // test exists for this engine.
    EXPECT_EQ(note->text(), "IBM DB2 için geri yükleme testi yok.");
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Up);
    EXPECT_EQ(choice->currentText(), "her yedeklemeden sonra");
    Click(form.get(), "btnSave");
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->GetTask().RestoreTest(), TRestoreTestMode::EachRun);
    EXPECT_EQ(task.RestoreTest(), TRestoreTestMode::EachRun);

    // Through config.json and back into a new editor.
    TAuthManager auth(PathToUtf8(FTemp.Path() / "auth.json"));
    const std::string file = PathToUtf8(FTemp.Path() / "config.json");
    {
        // The inner block ends this manager before the file is opened again, so what the next
        // editor shows comes from config.json and not from an object still in memory.
        TConfigManager config(file, auth);
        config.AddTask(std::make_unique<TBackupTask>(task));
    }
    // Looks for the key together with its value, spacing included, so a change in how the file is
    // laid out would fail here too.
    EXPECT_NE(ReadFileBytes(PathFromUtf8(file)).find("\"restore_test\": \"each\""), std::string::npos);
    TConfigManager reopened(file, auth);
    auto again = MakeForm();
    again->LoadExistingTask(*reopened.Tasks()[0]);
    choice = Get<QComboBox>(again.get(), "cmbRestoreTest");
    EXPECT_EQ(choice->currentText(), "her yedeklemeden sonra");
    // Turned off, it is no longer stored.
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Home);
    EXPECT_EQ(choice->currentText(), "kapalı");
    Click(again.get(), "btnSave");
    ASSERT_EQ(again->result(), QDialog::Accepted);
    // The file is read on the next line while the manager is still open, so UpdateTask itself must
    // have written it. Off is stored by leaving the key out altogether.
    reopened.UpdateTask(again->GetTask());
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)).find("restore_test"), std::string::npos);

    // An engine with a test restore says what it does.
    auto* type = Get<QComboBox>(again.get(), "cmbDBType");
    type->setFocus();
    // Goes up through the types until PostgreSQL is reached. The limit of ten presses lets a
    // missing entry fail in the comparison below instead of looping without end.
    for (int i = 0; i < 10 && type->currentText() != "PostgreSQL"; ++i) {
        QTest::keyClick(type, Qt::Key_Up);
    }
    EXPECT_EQ(Get<QLabel>(again.get(), "lblRestoreTestNote")->text(),
              QString::fromStdString(task_editor::RestoreTestNote(dtPostgreSQL)));
    // Checks the opening words as well, because comparing with RestoreTestNote alone would also
    // pass if that function gave the wrong text for PostgreSQL.
    EXPECT_TRUE(Get<QLabel>(again.get(), "lblRestoreTestNote")->text().startsWith("Yedek aynı sunucuda"));
}
