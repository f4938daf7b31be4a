// The connection dialog driven offscreen with key and mouse events: what it
// pre-fills, what it returns, the questions before saving, and its check
// against the real PostgreSQL and Redis servers and the stand-in sqlcmd.
#include "ui/dialogs/DBConnectionForm.h"

#include "support/FakeMessageService.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"
#include "support/UiTestHelpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Every test gets a new fixture, but the loops inside a test share one FMessages. That is why rows
// that count messages clear the list first, while FDialog is simply replaced for each row.
class DBConnectionFormTest : public testing::Test {
protected:
    // The detected service is loaded before the dialog is shown. Showing it matters even
    // offscreen: Qt's isVisible() is true only when the parents are shown as well, and tests ask
    // it of the Windows logon box and of the dialog itself.
    std::unique_ptr<TfrmDBConnection> MakeDialog(const TDetectedDatabase& ADetected) {
        auto dialog = std::make_unique<TfrmDBConnection>(FMessages);
        dialog->LoadDatabaseInfo(ADetected);
        dialog->show();
        return dialog;
    }
    QLineEdit* Edit(const char* AName) { return FindChild<QLineEdit>(FDialog.get(), AName); }
    QLabel* Label(const char* AName) { return FindChild<QLabel>(FDialog.get(), AName); }
    // Looks the control up as QAbstractButton, so the same helper presses push buttons and ticks
    // or unticks chkWindowsAuth.
    void Click(const char* AName) { ClickButton(FindChild<QAbstractButton>(FDialog.get(), AName)); }
    // Presses "Bağlantıyı Test Et" and waits until the check has ended.
    void CheckConnection() {
        // The spy has to exist before the click, because a check may end while the click is still
        // being handled and its signal would then go uncounted.
        QSignalSpy checked(FDialog.get(), &TfrmDBConnection::connectionChecked);
        Click("btnTest");
        // An empty spy means the check is still running, and only then can the waiting text and
        // the disabled button be seen. A check that already ended skips this block.
        if (checked.isEmpty()) {
            EXPECT_EQ(Label("lblStatus")->text(), "Bağlantı test ediliyor...");
            EXPECT_FALSE(FindChild<QPushButton>(FDialog.get(), "btnTest")->isEnabled());
            // Waits up to 60 seconds while the event loop runs. A failed ASSERT leaves only this
            // helper, so the calling test carries on with its own expectations.
            ASSERT_TRUE(checked.wait(60000));
        }
        EXPECT_TRUE(FDialog->ConnectionTested());
        EXPECT_FALSE(FDialog->CheckRunning());
    }

    // Declared before FDialog, which is built with it. Members are destroyed in reverse order, so
    // the dialog goes first and the message service outlives it.
    TFakeMessageService FMessages;
    std::unique_ptr<TfrmDBConnection> FDialog;
};

} // namespace

TEST_F(DBConnectionFormTest, PrefillFollowsTheDetectedService) {
    // Each row pairs a detected service with the expected fields. The instance name SATIS turns
    // the server into localhost\SATIS. Redis takes a password but no user and labels its database
    // as an index, 0. PostgreSQL is given port 0 here, so its port edit must stay empty instead of
    // showing "0".
    struct Case {
        TDetectedDatabase Detected;
        QString Type, Server, Port, DatabaseLabel, Database;
        // WindowsAuthShown stands for both visible and ticked: only the SQL Server row offers the
        // box, and there it starts ticked, which is why both credential edits are disabled in that
        // row.
        bool WindowsAuthShown, UserEnabled, PasswordEnabled;
    } cases[] = {
        {Detected(dtMSSQL, "MSSQL$SATIS", 1433, "SATIS"), "Microsoft SQL Server", "localhost\\SATIS", "1433",
         "Veritabanı Adı:", "master", true, false, false},
        {Detected(dtRedis, "redis-server", 6379), "Redis", "localhost", "6379", "Database Index:", "0", false,
         false, true},
        {Detected(dtFirebird, "firebird3.0", 3050), "Firebird", "localhost", "3050", "Veritabanı Adı:", "",
         false, true, true},
        {Detected(dtPostgreSQL, "postgresql", 0), "PostgreSQL", "localhost", "",
         "Veritabanı Adı:", "postgres", false, true, true},
        {Detected(dtOracle, "OracleServiceXE", 1521), "Oracle Database", "localhost", "1521",
         "Veritabanı Adı:", "", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Detected.ServiceName);
        // The new dialog is made and shown before the assignment destroys the one from the
        // previous row, so the two exist side by side for a moment.
        FDialog = MakeDialog(c.Detected);
        EXPECT_EQ(FDialog->windowTitle(), "Veritabanı Bağlantı Ayarları");
        EXPECT_EQ(Edit("edtDBType")->text(), c.Type);
        EXPECT_TRUE(Edit("edtDBType")->isReadOnly());
        EXPECT_EQ(Edit("edtServer")->text(), c.Server);
        EXPECT_EQ(Edit("edtPort")->text(), c.Port);
        EXPECT_EQ(Label("lblDatabase")->text(), c.DatabaseLabel);
        EXPECT_EQ(Edit("edtDatabase")->text(), c.Database);
        auto* windowsAuth = FindChild<QCheckBox>(FDialog.get(), "chkWindowsAuth");
        EXPECT_EQ(windowsAuth->isVisible(), c.WindowsAuthShown);
        EXPECT_EQ(windowsAuth->isChecked(), c.WindowsAuthShown);
        EXPECT_EQ(Edit("edtUsername")->isEnabled(), c.UserEnabled);
        EXPECT_EQ(Edit("edtPassword")->isEnabled(), c.PasswordEnabled);
        EXPECT_EQ(Edit("edtPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Label("lblStatus")->text(), "");
        // An empty port edit gives the detected port back.
        EXPECT_EQ(FDialog->GetConnectionInfo().Port, c.Detected.Port);
    }
}

// Server, database and user come back trimmed, while the password keeps its outer blanks. The port
// "33a06" reads as 0 and not as the detected 3306: falling back to the detected port is for an
// empty edit, not for text that is no number.
TEST_F(DBConnectionFormTest, ConnectionInfoIsWhatWasTyped) {
    FDialog = MakeDialog(Detected(dtMySQL, "mariadb", 3306));
    ReplaceText(Edit("edtServer"), "  127.0.0.1 ");
    ReplaceText(Edit("edtPort"), "33a06");
    ReplaceText(Edit("edtDatabase"), " satış ");
    ReplaceText(Edit("edtUsername"), " yönetici ");
    ReplaceText(Edit("edtPassword"), " gizli şifre ");
    TDatabaseConnection info = FDialog->GetConnectionInfo();
    EXPECT_EQ(info.DBType, dtMySQL);
    EXPECT_EQ(info.Server, "127.0.0.1");
    EXPECT_EQ(info.Port, 0); // letters in the port
    EXPECT_EQ(info.Database, "satış");
    EXPECT_EQ(info.Username, "yönetici");
    EXPECT_EQ(info.Password, " gizli şifre "); // blanks may belong to a password
    EXPECT_FALSE(info.UseWindowsAuth);
}

// Saved details are laid over the detected ones field by field. Port 1444 replaces 1433, but no
// database is set in the saved record, so the pre-filled "master" stays. The saved Oracle type is
// ignored in favour of the detected SQL Server.
TEST_F(DBConnectionFormTest, SavedDetailsOverlayAndAWindowsLogonEmptiesTheCredentials) {
    TDatabaseConnection saved;
    saved.DBType = dtOracle; // the detected type stays in charge
    saved.Server = "localhost\\SATIS";
    saved.Port = 1444;
    saved.Username = "sa";
    saved.Password = "gizli";
    for (bool windows : {true, false}) {
        SCOPED_TRACE(windows);
        saved.UseWindowsAuth = windows;
        // A new dialog for each pass, so that empty credentials in the Windows pass come from
        // LoadSavedConnection and the filled ones are not left over from an earlier pass.
        FDialog = MakeDialog(Detected(dtMSSQL, "MSSQL$SATIS", 1433, "SATIS"));
        FDialog->LoadSavedConnection(saved);
        EXPECT_EQ(Edit("edtPort")->text(), "1444");
        EXPECT_EQ(Edit("edtDatabase")->text(), "master");
        // The record holds "sa" and "gizli" in both passes; with a Windows logon they must not
        // reach the edits.
        EXPECT_EQ(Edit("edtUsername")->text(), windows ? "" : "sa");
        EXPECT_EQ(Edit("edtPassword")->text(), windows ? "" : "gizli");
        EXPECT_EQ(Edit("edtUsername")->isEnabled(), !windows);
        TDatabaseConnection info = FDialog->GetConnectionInfo();
        EXPECT_EQ(info.DBType, dtMSSQL);
        EXPECT_EQ(info.UseWindowsAuth, windows);
    }
}

TEST_F(DBConnectionFormTest, SavingAsksFirstUnlessACheckSucceeded) {
    // Answers are the replies queued for the message service, Questions the texts it must have
    // been asked. The unchecked row lists the same question twice, because answering No does not
    // stop the next save from asking again.
    struct Case {
        const char* Name;
        bool Check;
        std::vector<TMessageResult> Answers;
        std::vector<QString> Questions;
        bool Accepted;
    } cases[] = {
        {"unchecked, No then Yes",
         false,
         {TMessageResult::No, TMessageResult::Yes},
         {"Bağlantıyı test etmeden kaydetmek istiyor musunuz?",
          "Bağlantıyı test etmeden kaydetmek istiyor musunuz?"},
         true},
        {"checked", true, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Messages.clear();
        FMessages.Answers.assign(c.Answers.begin(), c.Answers.end());
        // Oracle has no client yet: its check judges the fields.
        FDialog = MakeDialog(Detected(dtOracle, "OracleServiceXE", 1521));
        ReplaceText(Edit("edtUsername"), "system");
        if (c.Check) {
            CheckConnection();
            EXPECT_EQ(Label("lblStatus")->text(), "✓ Bağlantı başarılı!");
            EXPECT_EQ(TextColour(Label("lblStatus")), QColor(0, 128, 0));
        }
        Click("btnSave");
        // Only the row with answers presses save twice: the first press meets No and leaves the
        // dialog open, the second meets Yes. The checked row is accepted on its single press
        // without a question.
        if (!c.Answers.empty()) {
            EXPECT_TRUE(FDialog->isVisible()); // No: still open, entries kept
            EXPECT_EQ(Edit("edtUsername")->text(), "system");
            Click("btnSave");
        }
        // Must be an ASSERT: the loop below indexes Messages by the number of expected questions
        // and would read past the end if fewer had been asked.
        ASSERT_EQ(FMessages.Messages.size(), c.Questions.size());
        for (size_t i = 0; i < c.Questions.size(); ++i) {
            EXPECT_EQ(FMessages.Messages[i].Text, c.Questions[i]);
            EXPECT_EQ(FMessages.Messages[i].Buttons, TMessageButtons::YesNo);
        }
        EXPECT_EQ(FDialog->result() == QDialog::Accepted, c.Accepted);
    }
}

// Fields holding only blanks count as empty. Each row leaves just one field blank, so the message
// can be traced to that field.
TEST_F(DBConnectionFormTest, MissingFieldsStopTheCheckWithAMessage) {
    struct Case {
        TDetectedDatabase Detected;
        QString Server, User, Message;
    } cases[] = {
        {Detected(dtPostgreSQL, "postgresql", 5432), "  ", "x", "Sunucu adı boş olamaz!"},
        {Detected(dtPostgreSQL, "postgresql", 5432), "localhost", " ", "Kullanıcı adı boş olamaz!"},
    };
    for (const Case& c : cases) {
        FMessages.Messages.clear();
        FDialog = MakeDialog(c.Detected);
        ReplaceText(Edit("edtServer"), c.Server);
        ReplaceText(Edit("edtUsername"), c.User);
        // Presses the button directly and not through CheckConnection, which expects a check that
        // ran to its end. Here the check must not start: one error message, ConnectionTested()
        // still false and the status line still empty.
        Click("btnTest");
        ASSERT_EQ(FMessages.Messages.size(), 1u);
        EXPECT_EQ(FMessages.Messages[0].Text, c.Message);
        EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Error);
        EXPECT_FALSE(FDialog->ConnectionTested());
        EXPECT_EQ(Label("lblStatus")->text(), "");
    }
}

// Ports and credentials come from the running test servers, one good and one wrong password for
// each. Reason is text expected from the server itself, so a failure for another cause, such as a
// refused connection, does not pass.
TEST_F(DBConnectionFormTest, CheckAsksTheRealServer) {
    TPostgresServer& pg = SharedPostgres();
    TRedisServer& redis = SharedRedis();
    struct Case {
        TDetectedDatabase Detected;
        std::string User, Password;
        bool Success;
        std::string Reason; // in the failure text
    } cases[] = {
        {Detected(dtPostgreSQL, "postgresql", pg.Port()), pg.AdminUser(), pg.AdminPassword(), true, ""},
        {Detected(dtPostgreSQL, "postgresql", pg.Port()), pg.AdminUser(), "yanlış", false,
         "password authentication failed"},
        {Detected(dtRedis, "redis-server", redis.Port()), "", redis.AdminPassword(), true, ""},
        {Detected(dtRedis, "redis-server", redis.Port()), "", "yanlış", false, "WRONGPASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Detected.ServiceName + " " + c.Password);
        FMessages.Messages.clear();
        FDialog = MakeDialog(c.Detected);
        ReplaceText(Edit("edtServer"), "127.0.0.1");
        // The Redis rows have no user, and the dialog disables that edit for Redis, so it is left
        // alone.
        if (!c.User.empty()) {
            ReplaceText(Edit("edtUsername"), QString::fromStdString(c.User));
        }
        ReplaceText(Edit("edtPassword"), QString::fromStdString(c.Password));
        CheckConnection();
        EXPECT_EQ(FDialog->ConnectionSuccess(), c.Success);
        const QString status = Label("lblStatus")->text();
        if (c.Success) {
            EXPECT_EQ(status, "✓ Bağlantı başarılı!");
        } else {
            // The status line is checked only by its opening words; the server's reason is looked
            // for in the tool tip.
            EXPECT_TRUE(status.startsWith("✗ Bağlantı başarısız! ")) << status.toStdString();
            EXPECT_TRUE(Label("lblStatus")->toolTip().contains(QString::fromStdString(c.Reason)))
                << Label("lblStatus")->toolTip().toStdString();
            EXPECT_EQ(TextColour(Label("lblStatus")), QColor(255, 0, 0));
            // The failed check asks before saving.
            FMessages.Answers = {TMessageResult::No};
            Click("btnSave");
            ASSERT_EQ(FMessages.Messages.size(), 1u);
            EXPECT_EQ(FMessages.Messages[0].Text,
                      "Bağlantı testi başarısız oldu. Yine de kaydetmek istiyor musunuz?");
            EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Warning);
            EXPECT_TRUE(FDialog->isVisible());
        }
        EXPECT_TRUE(FMessages.Messages.size() <= 1u);
    }
}

TEST_F(DBConnectionFormTest, SqlServerCheckRunsSelectOneThroughSqlCmd) {
    // Lives outside the loop and keeps the runs of both rows, so the expected count grows from 1
    // to 2 and back() is the run just made.
    TStandIn client;
    struct Case {
        bool Windows;
        int ExitCode;
        QString Status;
    } cases[] = {{true, 0, "✓ Bağlantı başarılı!"},
                 {false, 1, "✗ Bağlantı başarısız! SQL Server bağlantısı kurulamadı (sqlcmd çıkış kodu: 1)"}};
    size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ExitCode);
        client.SetExitCode(c.ExitCode);
        FDialog = MakeDialog(Detected(dtMSSQL, "MSSQL$SATIS", 1433, "SATIS"));
        if (!c.Windows) {
            // The box starts ticked for SQL Server, so one click unticks it and enables the two
            // credential edits. It has to come before the text is entered.
            Click("chkWindowsAuth");
            ReplaceText(Edit("edtUsername"), "sa");
            ReplaceText(Edit("edtPassword"), "gizli şifre");
        }
        CheckConnection();
        EXPECT_EQ(Label("lblStatus")->text(), c.Status);
        auto recorded = client.Runs();
        ASSERT_EQ(recorded.size(), ++runs);
        const TRecordedRun& run = recorded.back();
        EXPECT_EQ(run.Args[1], "localhost\\SATIS");
        EXPECT_EQ(run.Args.back(), "SET NOCOUNT ON; SELECT 1");
        EXPECT_EQ(run.Args[2], c.Windows ? "-E" : "-U");
        // With a Windows logon no password may be recorded at all, which differs from an empty
        // one. The password is recorded apart from the arguments.
        EXPECT_EQ(run.Password, c.Windows ? std::nullopt : std::optional<std::string>("gizli şifre"));
        // Searches every argument for "gizli", only the first word of the password, so a password
        // split at its blank would be noticed too.
        for (const std::string& arg : run.Args) {
            EXPECT_EQ(arg.find("gizli"), std::string::npos) << arg;
        }
    }
}
