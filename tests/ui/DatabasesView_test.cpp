// The databases list driven with mouse and key events over a fixed detector
// result and the real saved-connection store in a temporary home: the
// start-up load of the statuses, the rows, the selection across a rescan,
// the connection dialog against the real PostgreSQL server, deleting saved
// details, and creating a task for a server.
#include "ui/pages/DatabasesView.h"

#include "discovery/DBDetector.h"
#include "persistence/ConnectionManager.h"
#include "platform/Registry.h"
#include "security/ProtectedString.h"
#include "support/FakeMessageService.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/UiTestHelpers.h"
#include "ui/dialogs/DBConnectionForm.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace testing_support;

namespace {

// Port 1 is only a filler: the test that has saved details checked puts its own port in its place.
TDatabaseConnection Saved(TDatabaseType AType, const std::string& AServer) {
    TDatabaseConnection connection;
    connection.DBType = AType;
    connection.Server = AServer;
    connection.Port = 1;
    connection.Username = "yedekçi";
    connection.Password = "gizli";
    return connection;
}

class DatabasesViewTest : public testing::Test {
protected:
    // Recording starts before a test makes its view, so entries from Attach and the first refresh
    // are kept too. The lock lets an entry arrive from another thread while Count is reading.
    DatabasesViewTest() {
        FLog.Logger().RegisterCallback(TLogCallback::FromFunction(this, [this](const TLogEntry& AEntry) {
            std::lock_guard<std::mutex> guard(FLock);
            FEntries.push_back(AEntry);
        }));
    }
    // The view goes first because it uses the logger, the detector and the connection store. The
    // callback must go before the members do: FEntries and FLock are declared last and so
    // destroyed first, and an entry logged after that would be written into a dead vector.
    ~DatabasesViewTest() override {
        FView.reset();
        FLog.Logger().UnregisterCallback(TLogCallback::FromFunction(this, nullptr));
    }

    // Adds to what FDetector already holds and clears nothing, so a test that calls it twice
    // empties the detector in between. Attach comes before the refresh, which has to read the
    // detector, and the view is shown so that rows have a place on the screen for the mouse
    // events.
    void MakeView(std::vector<TDetectedDatabase> AFound) {
        for (const TDetectedDatabase& found : AFound) {
            FDetector.AddDatabase(found);
        }
        TDatabasesViewHooks hooks;
        hooks.SetStatusText = [this](const QString& AText) { FStatusTexts << AText; };
        hooks.RefreshTaskList = [this] { ++FTaskListRebuilds; };
        // FScan is looked up at each click, not when the view is made, so a test can put another
        // scan in place between two clicks. While it is empty the scan changes nothing.
        hooks.ScanSystem = [this] {
            if (FScan) {
                FScan();
            }
        };
        hooks.CreateTask = [this](const TDetectedDatabase& AServer, const TDatabaseConnection& AConnection) {
            FCreated.emplace_back(AServer, AConnection);
        };
        FView = std::make_unique<TDatabasesView>(FLog.Logger(), FMessages, std::move(hooks));
        FView->Attach(&FDetector, &FConnections);
        FView->RefreshDatabaseList(); // as after the start-up scan
        FView->resize(900, 300);
        FView->show();
    }

    QTableWidget* List() { return FindChild<QTableWidget>(FView.get(), "lvDatabases"); }
    // Column 0 is left out, so front() of the result is column 1, the connection status, and
    // back() is the time of the last check. A cell without an item counts as an empty text.
    QStringList Row(int ARow) {
        QStringList texts;
        for (int column = 1; column < List()->columnCount(); ++column) {
            QTableWidgetItem* item = List()->item(ARow, column);
            texts << (item != nullptr ? item->text() : QString());
        }
        return texts;
    }
    // Gives -1 when nothing is selected.
    int SelectedRow() {
        QList<QTableWidgetItem*> selected = List()->selectedItems();
        return selected.isEmpty() ? -1 : selected.front()->row();
    }
    // visualRect answers in viewport coordinates, which is why the clicks are sent to viewport()
    // and not to the table itself.
    QPoint RowPoint(int ARow) { return List()->visualRect(List()->model()->index(ARow, 2)).center(); }
    void ClickRow(int ARow) { QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowPoint(ARow)); }
    // Triggers the action without opening the menu, so it acts on the row selected at that moment.
    // A failed ASSERT leaves only this helper; the test itself goes on.
    void Popup(const char* AAction) {
        QAction* action = FView->PopupMenu()->findChild<QAction*>(AAction);
        ASSERT_NE(action, nullptr) << AAction;
        action->trigger();
    }
    // Runs AAnswer on the connection dialog as soon as it is shown, while
    // AOpen (which opens it) waits for the dialog to end.
    void WithDialog(const std::function<void()>& AOpen, std::function<void(TfrmDBConnection&)> AAnswer) {
        // The handler has to be in place before AOpen, which returns only after the dialog has
        // closed. That wait also keeps this local alive for the handler's reference. AAnswer must
        // therefore end the dialog itself, by saving or cancelling, and the flag catches the case
        // where no dialog came up.
        bool answered = false;
        WhenModal<TfrmDBConnection>([&answered, AAnswer = std::move(AAnswer)](TfrmDBConnection& ADialog) {
            answered = true;
            AAnswer(ADialog);
        });
        AOpen();
        EXPECT_TRUE(answered);
    }
    // The spy exists before the click, so a check that finishes at once is not missed. isEmpty is
    // asked first because wait only sees signals that come after it starts; it gives a slow server
    // 60 seconds.
    static void Check(TfrmDBConnection& ADialog) {
        QSignalSpy checked(&ADialog, &TfrmDBConnection::connectionChecked);
        ClickButton(ADialog.findChild<QPushButton*>("btnTest"));
        ASSERT_TRUE(!checked.isEmpty() || checked.wait(60000));
    }
    // The message must match in full. The default "*" accepts whatever details an entry has, while
    // an empty string would match only entries without details.
    int Count(const std::string& AMessage, const std::string& ADetails = "*") {
        std::lock_guard<std::mutex> guard(FLock);
        return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(), [&](const TLogEntry& e) {
            return e.Message == AMessage && (ADetails == "*" || e.Details == ADetails);
        }));
    }
    // The text goes through ProtectString like real content, so the protection can be undone and
    // the damage lies in the text itself, a brace that is never closed. Call it after
    // SaveConnection, whose value it overwrites.
    void Corrupt(const std::string& AValueName) {
        platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, FConnections.RegistryPath(),
                                    platform::RegistryAccess::Write)
            ->WriteString(AValueName, ProtectString("{bozuk"));
    }

    // The order of the members matters. FHome has to exist before FConfigHome takes its path, and
    // the variable has to be set before FConnections is built, so that the store lands in the
    // temporary folder. FLog comes before FDetector, which takes the logger's address.
    TTempDir FHome;
    TScopedEnv FConfigHome{"XDG_CONFIG_HOME", FHome.Utf8()};
    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TFakeMessageService FMessages;
    TDBDetector FDetector{&FLog.Logger()};
    TConnectionManager FConnections{nullptr};
    std::unique_ptr<TDatabasesView> FView;
    std::function<void()> FScan;
    QStringList FStatusTexts;
    // Counts the calls of the RefreshTaskList hook.
    int FTaskListRebuilds = 0;
    // What the CreateTask hook was handed, one pair for each call.
    std::vector<std::pair<TDetectedDatabase, TDatabaseConnection>> FCreated;
    std::mutex FLock;
    std::vector<TLogEntry> FEntries;
};

} // namespace

// At start-up every server with saved details is asked again in the
// background (a password may have changed since it worked); each server
// reads its own record, else the one stored under its service name before
// servers had keys of their own.
TEST_F(DatabasesViewTest, StartupChecksEachSavedServerAgainAndShowsWhen) {
    TPostgresServer& pg = SharedPostgres();
    const std::string port = std::to_string(pg.Port());
    // The five rows cover one case each: a live server, one whose record leads nowhere, one
    // without a record of its own, an engine with nothing saved, and one whose record is damaged.
    MakeView({Detected(dtPostgreSQL, "postgres", pg.Port(), port, true),
              Detected(dtPostgreSQL, "postgres", 25432, "25432", true),
              Detected(dtPostgreSQL, "postgres", 35432, "35432", true),
              Detected(dtRedis, "redis-server", 6379, {}, true),
              Detected(dtFirebird, "firebird3.0", 3050, {}, true)});
    // The store is still empty here, so this first load can only log that nothing was found.
    FView->LoadConnectionStatuses();
    EXPECT_EQ(Count("Kayıtlı veritabanı bağlantısı bulunamadı"), 1);

    // A record from before servers had keys of their own: it names the
    // first server by its port, and is read for that server only.
    TDatabaseConnection old = Saved(dtPostgreSQL, "127.0.0.1");
    old.Port = pg.Port();
    old.Username = pg.AdminUser();
    old.Password = pg.AdminPassword();
    FConnections.SaveConnection("postgres", old);
    // The second server's own record, whose server is no longer there.
    TDatabaseConnection gone = old;
    gone.Port = 25432;
    FConnections.SaveConnection("postgres@25432", gone);
    FConnections.SaveConnection("firebird3.0", Saved(dtFirebird, "localhost"));
    // The record stays in the store but can no longer be read, which makes the two counts below
    // differ.
    Corrupt("firebird3.0");
    FView->LoadConnectionStatuses();
    // Three records are stored: "postgres", "postgres@25432" and "firebird3.0". Only the first two
    // can be read and belong to a listed server, so two checks start.
    EXPECT_EQ(Count("3 kayıtlı bağlantı bulundu"), 1);
    EXPECT_EQ(Count("2 kayıtlı bağlantı arka planda kontrol ediliyor"), 1);
    ASSERT_EQ(List()->rowCount(), 5);
    // Read before the event loop has run again, so the checks cannot have reported yet. The
    // service name is followed by the port in brackets because this server was detected with an
    // instance text; the Redis row further down has none and shows the bare name.
    EXPECT_EQ(Row(0), QStringList({"Kontrol Ediliyor...", "PostgreSQL",
                                   QString::fromStdString("postgres (" + port + ")"), "Çalışıyor",
                                   QString::fromStdString(port), "-"}));
    EXPECT_EQ(Row(1).front(), "Kontrol Ediliyor...");

    // qWait keeps the event loop running so that the results can reach the view. The limit is 600
    // rounds of 100 ms, about 60 seconds.
    for (int waited = 0; FView->PendingChecks() > 0 && waited < 600; ++waited) {
        QTest::qWait(100);
    }
    ASSERT_EQ(FView->PendingChecks(), 0);
    // Day, month, year, then hour and minute: "15.12.2026 04:00" matches, the "-" of an unchecked
    // row does not.
    const QRegularExpression stamp("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$");
    EXPECT_EQ(Row(0).front(), "Bağlantı Başarılı");
    EXPECT_TRUE(stamp.match(Row(0).back()).hasMatch()) << Row(0).back().toStdString();
    EXPECT_EQ(Row(1).front(), "Bağlantı Hatalı");
    EXPECT_TRUE(stamp.match(Row(1).back()).hasMatch());
    // The reason is at hand in the tooltip.
    EXPECT_TRUE(List()->item(1, 1)->toolTip().contains("25432"))
        << List()->item(1, 1)->toolTip().toStdString();
    // The old record is not the third server's: it stays unchecked.
    EXPECT_EQ(Row(2).front(), "Test Edilmedi");
    EXPECT_EQ(Row(3), QStringList({"Test Edilmedi", "Redis", "redis-server", "Çalışıyor", "6379", "-"}));
    EXPECT_EQ(Row(4).front(), "Test Edilmedi");
    // The entry uses the server's own key, although its details came from the old "postgres"
    // record.
    EXPECT_EQ(Count("postgres@" + port + " bağlantısı kontrol edildi: başarılı"), 1);
    EXPECT_EQ(Count("postgres@25432 bağlantısı kontrol edildi: başarısız"), 1);
    // The first row is selected silently: no filter entry.
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(Count("Görev listesi filtrelendi"), 0);
    EXPECT_GT(FTaskListRebuilds, 0);
}

// Two servers of one program: the details saved for one are its own.
TEST_F(DatabasesViewTest, EachServerKeepsItsOwnSavedDetails) {
    MakeView({Detected(dtPostgreSQL, "postgres", 15433, "15433", true),
              Detected(dtPostgreSQL, "postgres", 25432, "25432", true)});
    // The double-click does not return until the dialog has closed, so it can only be used through
    // WithDialog.
    auto doubleClick = [this] { QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowPoint(0)); };
    // Queued before the dialog opens, because the question comes up while btnSave is still being
    // handled.
    FMessages.Answers = {TMessageResult::Yes}; // save although not checked
    WithDialog(doubleClick, [](TfrmDBConnection& ADialog) {
        ReplaceText(ADialog.findChild<QLineEdit*>("edtUsername"), "birinci");
        ClickButton(ADialog.findChild<QPushButton*>("btnSave"));
    });
    EXPECT_TRUE(FConnections.ConnectionExists("postgres@15433"));
    EXPECT_FALSE(FConnections.ConnectionExists("postgres@25432"));
    EXPECT_FALSE(FConnections.ConnectionExists("postgres"));
    EXPECT_EQ(Row(0).front(), "Test Edilmedi"); // saved without a check
    EXPECT_EQ(Row(1).front(), "Test Edilmedi");

    // The popup works on the selected row, so the second server has to be selected first.
    ClickRow(1);
    WithDialog([this] { Popup("mnuTestConnection"); },
               [](TfrmDBConnection& ADialog) {
                   EXPECT_EQ(ADialog.findChild<QLineEdit*>("edtServer")->text(), "localhost");
                   EXPECT_EQ(ADialog.findChild<QLineEdit*>("edtPort")->text(), "25432");
                   // The name typed for the first server must not turn up here, although both
                   // servers share the service name "postgres".
                   EXPECT_EQ(ADialog.findChild<QLineEdit*>("edtUsername")->text(), "");
                   ClickButton(ADialog.findChild<QPushButton*>("btnCancel"));
               });

    // A record under the old key is read by the server on its port that has
    // none of its own, and deleting the server's details removes it too.
    TDatabaseConnection old = Saved(dtPostgreSQL, "eski");
    // The port ties the old record to the second server, which is still the selected row.
    old.Port = 25432;
    FConnections.SaveConnection("postgres", old);
    TDetectedDatabase server;
    TDatabaseConnection connection;
    // Fills both arguments for the selected row. The port shows which server was taken, and "eski"
    // shows that the details come from the old record and not from a fresh proposal, which would
    // say "localhost".
    ASSERT_TRUE(FView->ProposalForSelected(server, connection));
    EXPECT_EQ(server.Port, 25432);
    EXPECT_EQ(connection.Server, "eski");
    EXPECT_EQ(connection.Password, "gizli");
    FMessages.Answers = {TMessageResult::Yes};
    Popup("mnuDeleteConnection");
    EXPECT_FALSE(FConnections.ConnectionExists("postgres"));
    // The first server's record has the same service name and must survive the deletion.
    EXPECT_TRUE(FConnections.ConnectionExists("postgres@15433"));
}

TEST_F(DatabasesViewTest, SelectionFollowsTheServiceAcrossARescan) {
    MakeView({Detected(dtMSSQL, "MSSQLSERVER", 1433, "MSSQLSERVER", true),
              Detected(dtPostgreSQL, "postgresql", 5432, {}, false),
              Detected(dtFirebird, "firebird3.0", 3050, {}, true)});
    ClickRow(2);
    EXPECT_EQ(FView->SelectedDatabase(), "firebird3.0");
    EXPECT_EQ(Count("Görev listesi filtrelendi", "Veritabanı: firebird3.0"), 1);

    // The rescan lists the servers in another order, with one more.
    FScan = [this] {
        FDetector.ClearDatabases();
        FDetector.AddDatabase(Detected(dtRedis, "redis-server", 6379, {}, true));
        FDetector.AddDatabase(Detected(dtPostgreSQL, "postgresql", 5432, {}, false));
        // The service comes back spelled in capitals; the selection is still expected on it.
        FDetector.AddDatabase(Detected(dtFirebird, "FIREBIRD3.0", 3050, {}, true));
        FDetector.AddDatabase(Detected(dtMSSQL, "MSSQLSERVER", 1433, "MSSQLSERVER", true));
    };
    ClickButton(FindChild<QPushButton>(FView.get(), "btnScanDatabases"));
    EXPECT_EQ(SelectedRow(), 2);
    // The first text was set before the scan ran, the last one after it. Of the four servers
    // postgresql is detected as not running, which leaves three in the count.
    EXPECT_EQ(FStatusTexts.front(), "Sistem taranıyor...");
    EXPECT_EQ(FStatusTexts.back(), "Tarama tamamlandı. 4 veritabanı sistemi tespit edildi (3 çalışıyor)");
    EXPECT_EQ(Count("Sistem taraması tamamlandı", "4 veritabanı tespit edildi"), 1);
    // The button and the cursor have to be back to normal once the scan is over, or the page would
    // look busy for good.
    EXPECT_TRUE(FindChild<QPushButton>(FView.get(), "btnScanDatabases")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Nothing found: the caption row, nothing selected.
    FScan = [this] { FDetector.ClearDatabases(); };
    ClickButton(FindChild<QPushButton>(FView.get(), "btnScanDatabases"));
    ASSERT_EQ(List()->rowCount(), 1);
    EXPECT_EQ(Row(0).front(), "Hiçbir veritabanı sistemi tespit edilemedi");
    EXPECT_EQ(SelectedRow(), -1);
    // The caption fills a row of the table but stands for no server, so a click must not select
    // it.
    ClickRow(0);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(FView->SelectedDatabase(), "");

    // A failing scan: the message box, the list as it was.
    FScan = [] { throw std::runtime_error("Servis yöneticisi yanıt vermedi"); };
    ClickButton(FindChild<QPushButton>(FView.get(), "btnScanDatabases"));
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text,
              "Sistem taraması sırasında hata oluştu: Servis yöneticisi yanıt vermedi");
    EXPECT_EQ(FMessages.Messages[0].Caption, "Hata");
    EXPECT_EQ(FStatusTexts.back(), "Tarama sırasında hata oluştu");
    EXPECT_EQ(Count("Tarama hatası", "Servis yöneticisi yanıt vermedi"), 1);
    // The one row is still the caption from the empty scan before, since the failing scan never
    // touched the detector.
    EXPECT_EQ(List()->rowCount(), 1);
}

TEST_F(DatabasesViewTest, ConnectionDialogSavesOnlyOnOkAndRecordsTheCheck) {
    TPostgresServer& pg = SharedPostgres();
    MakeView({Detected(dtPostgreSQL, "postgresql", pg.Port(), {}, true)});
    // Leaves the port and the database as the dialog offers them; the port has to come from the
    // detected server.
    auto fill = [&pg](TfrmDBConnection& ADialog, const std::string& APassword) {
        ReplaceText(ADialog.findChild<QLineEdit*>("edtServer"), "127.0.0.1");
        ReplaceText(ADialog.findChild<QLineEdit*>("edtUsername"), QString::fromStdString(pg.AdminUser()));
        ReplaceText(ADialog.findChild<QLineEdit*>("edtPassword"), QString::fromStdString(APassword));
    };
    auto doubleClick = [this] { QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowPoint(0)); };

    // A successful check, then "İptal": nothing saved, nothing recorded.
    WithDialog(doubleClick, [&](TfrmDBConnection& ADialog) {
        fill(ADialog, pg.AdminPassword());
        Check(ADialog);
        // The success is known to the dialog only. Cancelling drops it, so neither the store nor
        // the row may change.
        EXPECT_TRUE(ADialog.ConnectionSuccess());
        ClickButton(ADialog.findChild<QPushButton*>("btnCancel"));
    });
    EXPECT_FALSE(FConnections.ConnectionExists("postgresql"));
    EXPECT_EQ(Row(0).front(), "Test Edilmedi");

    // Checked and saved.
    WithDialog(doubleClick, [&](TfrmDBConnection& ADialog) {
        fill(ADialog, pg.AdminPassword());
        Check(ADialog);
        ClickButton(ADialog.findChild<QPushButton*>("btnSave"));
    });
    TDatabaseConnection saved;
    // The server was detected without an instance text, so its key is the bare service name with
    // no port.
    ASSERT_TRUE(FConnections.LoadConnection("postgresql", saved));
    EXPECT_EQ(saved.Server, "127.0.0.1");
    EXPECT_EQ(saved.Password, pg.AdminPassword());
    EXPECT_EQ(Row(0).front(), "Bağlantı Başarılı");
    EXPECT_EQ(Count("postgresql veritabanına bağlantı başarılı", "Sunucu: 127.0.0.1, Veritabanı: postgres"),
              1);

    // Opened again through the popup: the saved details are shown; a
    // failed check saved after the warning is recorded as failed.
    WithDialog([this] { Popup("mnuTestConnection"); },
               [&](TfrmDBConnection& ADialog) {
                   EXPECT_EQ(ADialog.findChild<QLineEdit*>("edtServer")->text(), "127.0.0.1");
                   ReplaceText(ADialog.findChild<QLineEdit*>("edtPassword"), "yanlış");
                   Check(ADialog);
                   ClickButton(ADialog.findChild<QPushButton*>("btnSave"));
               });
    // The dialog has been opened three times, but saved details existed only the third time: the
    // first was cancelled and the second ran before anything was stored.
    EXPECT_EQ(Count("Kayıtlı bağlantı bilgileri yüklendi", "Servis: postgresql"), 1);
    // One question in all: the save after a successful check went through without asking.
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text,
              "Bağlantı testi başarısız oldu. Yine de kaydetmek istiyor musunuz?");
    EXPECT_EQ(Row(0).front(), "Bağlantı Hatalı");
    EXPECT_EQ(Count("postgresql veritabanına bağlantı başarısız"), 1);
}

TEST_F(DatabasesViewTest, DeleteAsksFirst) {
    // Both answers run in the same fixture, so messages and detector are emptied at each turn.
    // FEntries is not, which still works because No comes first and logs no deletion: the count is
    // 0, then 1.
    for (TMessageResult answer : {TMessageResult::No, TMessageResult::Yes}) {
        const bool yes = answer == TMessageResult::Yes;
        SCOPED_TRACE(yes);
        FMessages.Messages.clear();
        FDetector.ClearDatabases();
        FConnections.SaveConnection("MSSQL$SATIS", Saved(dtMSSQL, "localhost\\SATIS"));
        MakeView({Detected(dtMSSQL, "MSSQL$SATIS", 1433, "SATIS", true)});
        ASSERT_TRUE(FConnections.ConnectionExists("MSSQL$SATIS"));
        FMessages.Answers = {answer};
        Popup("mnuDeleteConnection");
        // No leaves just the question; Yes adds the message that the details are gone.
        ASSERT_EQ(FMessages.Messages.size(), yes ? 2u : 1u);
        EXPECT_EQ(FMessages.Messages[0].Text,
                  "MSSQL$SATIS için kayıtlı bağlantı bilgilerini silmek istediğinizden emin misiniz?");
        EXPECT_EQ(FMessages.Messages[0].Buttons, TMessageButtons::YesNo);
        EXPECT_EQ(FConnections.ConnectionExists("MSSQL$SATIS"), !yes);
        // The same in both turns: the details were saved but never checked, so there is no result
        // to show or to lose.
        EXPECT_EQ(Row(0).front(), "Test Edilmedi");
        EXPECT_EQ(Count("Bağlantı bilgileri silindi", "Servis: MSSQL$SATIS"), yes ? 1 : 0);
        if (yes) {
            EXPECT_EQ(FMessages.Messages[1].Text, "Bağlantı bilgileri silindi.");
        }
    }
}

TEST_F(DatabasesViewTest, CreateTaskTakesTheServerWithItsSavedConnection) {
    FConnections.SaveConnection("postgresql", Saved(dtPostgreSQL, "127.0.0.1"));
    MakeView({Detected(dtPostgreSQL, "postgresql", 5432, {}, true),
              Detected(dtFirebird, "firebird3.0", 3050, {}, true)});
    // No click is needed yet, because the first row is selected when the list is filled.
    Popup("mnuCreateBackupTask");
    ClickRow(1);
    Popup("mnuCreateBackupTask");
    ASSERT_EQ(FCreated.size(), 2u);
    // The first server has a saved record, so the connection handed over carries its address and
    // user and not the defaults.
    EXPECT_EQ(FCreated[0].first.ServiceName, "postgresql");
    EXPECT_EQ(FCreated[0].second.Server, "127.0.0.1");
    EXPECT_EQ(FCreated[0].second.Username, "yedekçi");
    // No saved connection: the server's own proposal, of its own type.
    EXPECT_EQ(FCreated[1].first.ServiceName, "firebird3.0");
    EXPECT_EQ(FCreated[1].second.DBType, dtFirebird);
    EXPECT_EQ(FCreated[1].second.Server, "localhost");
    EXPECT_EQ(FCreated[1].second.Port, 3050);
}
