// The main window driven as the user drives it: its title-bar buttons, the
// pages' "Arka Planda Çalış" and "Çıkış", the tray menu, the login dialog of
// the guarded exit, the start-up scan and the log view fed from a worker.
#include "ui/MainForm.h"

#include "app/AppGlobals.h"
#include "app/AppMail.h"
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "core/KestrivoError.h"
#include "logging/Logger.h"
#include "mail/MailManager.h"
#include "persistence/ConfigManager.h"
#include "persistence/ConnectionManager.h"
#include "security/AuthManager.h"
#include "support/FakeMessageService.h"
#include "support/TestSupport.h"
#include "support/UiTestHelpers.h"
#include "ui/LogView.h"
#include "ui/MainWindowText.h"
#include "ui/dialogs/DBConnectionForm.h"
#include "ui/dialogs/DestinationForm.h"
#include "ui/dialogs/LoginForm.h"
#include "ui/pages/DatabasesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

using testing_support::TScopedEnv;
using testing_support::TTempDir;

namespace {

// The name also stands in the literal "Başarılı giriş: yonetici" that the refused-exit test
// counts, so the two have to change together.
const char* const User = "yonetici";
const char* const Password = "Gizli-Sifre1"; // typed key by key: ASCII only

// A scan that fails, as a failing refresh after the scan would.
class TFailingScanWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

protected:
    // Initialize arms the scan and it runs later from the event loop, so this exception must be
    // caught inside the window. Its text is expected in the Details of the log entry.
    void ScanSystem() override { throw EKestrivoError("Tarayıcı yanıt vermedi"); }
};

// Finds a SQL Server named instance and a stopped PostgreSQL, whatever runs here.
class TFixedScanWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

protected:
    // Puts both servers straight into the detector in place of a real scan. The order decides the
    // rows of the list: SQL Server is row 0, PostgreSQL row 1. "MSSQL$SATIS" is also the name
    // under which the test saves a connection.
    void ScanSystem() override {
        TDetectedDatabase sqlServer;
        sqlServer.DBType = dtMSSQL;
        sqlServer.ServiceName = "MSSQL$SATIS";
        sqlServer.InstanceName = "SATIS";
        sqlServer.Port = 1433;
        sqlServer.IsRunning = true;
        TDetectedDatabase postgres;
        postgres.DBType = dtPostgreSQL;
        postgres.ServiceName = "postgresql";
        postgres.Port = 5432;
        Detector()->AddDatabase(sqlServer);
        Detector()->AddDatabase(postgres);
    }
};

// Fixture around a whole application in a temporary folder. SetUp makes the globals, the log
// listener and the account; Start adds the store, the run owner and the window; TearDown takes
// them down in a fixed order. Tests click real widgets and then compare the window, the recorded
// messages and the log entries.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before anything is built, so what looks up the user's data or
        // configuration folder through them lands in the temporary folder and not in that of the
        // person running the tests.
        FDataHome.emplace("XDG_DATA_HOME", (FDir / "data").string());
        FConfigHome.emplace("XDG_CONFIG_HOME", (FDir / "config").string());
        FGlobals = std::make_unique<TAppGlobals>((FDir / "Logs" / "Kestrivo.log").string());
        // Log entries can come from worker threads, so the list is filled under FLock. The fixture
        // itself is the owner of the callback, and TearDown gives the same owner to remove it.
        GlobalLogger->RegisterCallback(TLogCallback::FromFunction(this, [this](const TLogEntry& AEntry) {
            std::lock_guard<std::mutex> guard(FLock);
            FEntries.push_back(AEntry);
        }));
        FAuth = std::make_unique<TAuthManager>((FDir / "auth.json").string());
        FAuth->SetCredentials(User, Password, "ipucu");
    }

    void TearDown() override {
        // A run's last steps go on on the engine's worker after the window has
        // heard of its end: they use the store and hand work to this thread,
        // so they end before the window, the run owner and the store go.
        EXPECT_TRUE(
            WaitFor([] { return GlobalBackupEngine == nullptr || !GlobalBackupEngine->IsRunning(); }, 60000));
        // The window goes before the run owner and the store, as it was given both in Initialize
        // and does not own them. The run owner in turn was built on the store, so it goes before
        // that.
        FWindow.reset();
        FRuns.reset();
        // The callback writes into this fixture, so it is taken off while GlobalLogger is still
        // there and before FEntries goes. The null function is enough because the owner identifies
        // the callback.
        GlobalLogger->UnregisterCallback(TLogCallback::FromFunction(this, nullptr));
        FConfig.reset();
        FAuth.reset();
        FGlobals.reset();
    }

    // The start-up sequence's part: the store, the window, Initialize.
    template <typename TWindow = TfrmMain>
    void Start(const std::map<std::string, std::string>& ASettings = {}) {
        // The settings are stored before the window exists, so Initialize already finds them. A
        // test that calls Start in a loop has to reset the window first, since the store and the
        // run owner it uses are replaced here.
        FConfig = std::make_unique<TConfigManager>((FDir / "config.json").string(), *FAuth);
        for (const auto& [key, value] : ASettings) {
            FConfig->SetSetting(key, value);
        }
        // As the start-up sequence does: the application's mail manager, the run owner.
        FGlobals->StartMail(StoredMailSettings(*FConfig));
        // Needs both the engine from the globals and the store. The window receives it as a plain
        // pointer, so FRuns has to outlive FWindow.
        FRuns = std::make_unique<TRunOwner>(*GlobalBackupEngine, *FConfig);
        FWindow = std::make_unique<TWindow>(*GlobalLogger, FMessages);
        // Arms the start-up scan but does not run it: nothing is scanned until the test lets
        // events be processed. TWindow decides which ScanSystem is then called.
        FWindow->Initialize(*FAuth, *FConfig, FRuns.get());
    }

    // A stored PostgreSQL task "Kapalı Sunucu" whose runs fail at once; its ID.
    std::string AddUnreachableTask() {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName("Kapalı Sunucu");
        task->SetDatabaseType(dtPostgreSQL);
        TConnectionInfo connection;
        connection.Host = "127.0.0.1";
        connection.Port = 1; // nothing listens there
        connection.Username = "yedek";
        task->SetConnectionInfo(connection);
        task->DatabaseList().Add("app");
        task->SetBackupPath((FDir / "yedek").string());
        // The ID is copied before the task is moved into the store, as the pointer is empty
        // afterwards.
        const std::string id = task->TaskID();
        FConfig->AddTask(std::move(task));
        return id;
    }

    // Counts entries whose category and whole message match, from SetUp on. Tests with several
    // rounds therefore compare with an earlier count or clear the list. It takes FLock, so it must
    // not be called while the test holds that lock.
    int Count(const std::string& ACategory, const std::string& AMessage) {
        std::lock_guard<std::mutex> guard(FLock);
        return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(), [&](const TLogEntry& e) {
            return e.Category == ACategory && e.Message == AMessage;
        }));
    }

    template <typename T> T* Child(const char* AName) {
        T* child = FWindow->findChild<T*>(AName);
        EXPECT_NE(child, nullptr) << AName;
        return child;
    }
    QTabWidget* Pages() { return Child<QTabWidget>("scGPPageControl1"); }
    QString StatusText() { return Child<QLabel>("StatusPanel0")->text(); }
    // "btnExit" and "btnMinimizeToTray" occur on every page under the same name, so the search
    // starts at the page; from the window it would find just one of them.
    QPushButton* PageButton(const char* APage, const char* AButton) {
        QWidget* page = Child<QWidget>(APage);
        return page == nullptr ? nullptr : page->findChild<QPushButton*>(AButton);
    }

    // Waits by processing events, because timers and work handed over by other threads run on this
    // thread and a plain sleep would hold them up. A condition that already holds returns at once,
    // without processing anything.
    bool WaitFor(const std::function<bool()>& APredicate, int AMilliseconds = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!APredicate()) {
            if (clock.elapsed() > AMilliseconds) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    enum class TPress { Mouse, Keyboard };

    // Answers the next login dialog: types the name and password and presses
    // "Giriş Yap" (or Enter) for each password given, then "İptal" (or Escape)
    // when asked to. Keeps the texts the dialog showed.
    void AnswerLogin(std::vector<QString> APasswords, bool ACancelAfter, TPress APress = TPress::Mouse) {
        // Waits for the dialog to be shown (it may open after this is armed).
        auto* poll = new QTimer(qApp);
        // A modal dialog keeps the click that opened it waiting inside its own event loop. The
        // answer must therefore be armed before the click, and this timer then fires within that
        // inner loop.
        poll->setInterval(5);
        // The passwords and flags are captured by value, since AnswerLogin has long returned when
        // the timer fires. Until a login dialog is the active modal window, each tick just returns
        // and the timer goes on.
        QObject::connect(poll, &QTimer::timeout, [this, poll, APasswords, ACancelAfter, APress] {
            auto* dialog = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            // Stopped before any typing, so that events processed during the answer cannot start a
            // second one. deleteLater is used because the timer is still in the middle of its own
            // signal.
            poll->stop();
            poll->deleteLater();
            FDialogLoginMode = dialog->LoginMode();
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                // Asks whether the label would show within the dialog, so texts the current mode
                // hides are left out of FDialogTexts.
                if (label->isVisibleTo(dialog)) {
                    FDialogTexts << label->text();
                }
            }
            // The name is cleared for each try but the password is not: this counts on a failed
            // login emptying that field. A right password closes the dialog, so it can only be the
            // last in the list.
            for (const QString& password : APasswords) {
                auto* user = dialog->findChild<QLineEdit*>("edtUsername");
                user->clear();
                QTest::keyClicks(user, User);
                auto* edit = dialog->findChild<QLineEdit*>("edtPassword");
                QTest::keyClicks(edit, password);
                if (APress == TPress::Keyboard) {
                    QTest::keyClick(edit, Qt::Key_Return);
                } else {
                    QTest::mouseClick(dialog->findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
                }
            }
            // With an empty list the loop above does nothing, and the dialog is cancelled
            // untouched.
            if (ACancelAfter && APress == TPress::Keyboard) {
                QTest::keyClick(dialog->findChild<QLineEdit*>("edtPassword"), Qt::Key_Escape);
            } else if (ACancelAfter) {
                QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
            }
        });
        poll->start();
    }

    TTempDir FDir;
    std::optional<TScopedEnv> FDataHome, FConfigHome;
    std::unique_ptr<TAppGlobals> FGlobals;
    std::unique_ptr<TAuthManager> FAuth;
    std::unique_ptr<TConfigManager> FConfig;
    std::unique_ptr<TRunOwner> FRuns;
    TFakeMessageService FMessages;
    std::unique_ptr<TfrmMain> FWindow;
    // The lock and the list are declared after the window and the globals and would be destroyed
    // before them. This is why TearDown resets those by hand and removes the log callback first.
    std::mutex FLock;
    std::vector<TLogEntry> FEntries;
    // AnswerLogin only adds to this list, so a test that opens several dialogs clears it when it
    // needs the texts of the latest one.
    QStringList FDialogTexts;
    std::optional<TLoginMode> FDialogLoginMode;
};

} // namespace

TEST_F(MainFormTest, TheShellAfterInitialize) {
    Start();
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FWindow->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(FWindow->size(), QSize(1274, 845));
    EXPECT_EQ(FWindow->windowTitle(), "Kestrivo - Profesyonel Veritabanı Yedekleme Çözümü");
    EXPECT_EQ(Child<QWidget>("pnlTitleBar")->height(), 39);
    EXPECT_EQ(Child<QLabel>("scLabel19")->text(), "Kestrivo - Profesyonel Yedekleme Çözümü");
    EXPECT_EQ(Child<QToolButton>("scGPGlyphButton3")->toolTip(), mainwindow::VendorWebAddressDefault);

    QTabWidget* pages = Pages();
    ASSERT_EQ(pages->count(), 5);
    const char* captions[] = {"Kontrol Paneli", "Yedekleme", "Geçmiş", "Ayarlar", "Depolama Alanları"};
    const char* names[] = {"scGPPageControlPage5", "scGPPageControlPage1", "scGPPageControlPage2",
                           "scGPPageControlPage3", "scGPPageControlPage6"};
    // The object names do not follow the tab order: index 0 is Page5, 1 is Page1, 2 is Page2, 3 is
    // Page3 and 4 is Page6. Other tests use both ways to name a page, so index 2 and
    // "scGPPageControlPage2" are both "Geçmiş".
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(captions[i]));
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        // ASSERT and not EXPECT, as the next line uses the pointer.
        ASSERT_NE(PageButton(names[i], "btnMinimizeToTray"), nullptr) << names[i];
        EXPECT_EQ(PageButton(names[i], "btnMinimizeToTray")->text(), "Arka Planda Çalış");
        ASSERT_NE(PageButton(names[i], "btnExit"), nullptr) << names[i];
        EXPECT_EQ(PageButton(names[i], "btnExit")->text(), "Çıkış");
    }
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(StatusText(), "Hazır");
    EXPECT_EQ(Child<QLabel>("StatusPanel2")->text(), mainwindow::VendorWebAddressDefault);
    EXPECT_EQ(FWindow->DatabaseIcons().Count(), 8);
    EXPECT_NE(GlobalMailManager, nullptr);
    EXPECT_EQ(Count("Uygulama", "Ana form oluşturuldu"), 1);
    EXPECT_EQ(Count("Uygulama", "Ana form başlatıldı"), 1);
    EXPECT_EQ(Count("UI", "Veritabanı ikonları resource'dan yüklendi"), 1);

    // A click on another tab shows its page and nothing else happens.
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    EXPECT_EQ(pages->currentIndex(), 3);

    FWindow.reset();
    EXPECT_NE(GlobalMailManager, nullptr); // the application's, not the window's
}

TEST_F(MainFormTest, TitleBarButtonsMinimizeAndToggleMaximize) {
    Start();
    QTest::mouseClick(Child<QToolButton>("MaxButton"), Qt::LeftButton);
    EXPECT_TRUE(FWindow->isMaximized());
    QTest::mouseClick(Child<QToolButton>("MaxButton"), Qt::LeftButton);
    EXPECT_FALSE(FWindow->isMaximized());
    QTest::mouseClick(Child<QToolButton>("MinButton"), Qt::LeftButton);
    EXPECT_TRUE(FWindow->isMinimized());
    EXPECT_FALSE(FWindow->TrayIcon()->isVisible()); // an ordinary minimize
}

TEST_F(MainFormTest, CloseRequestFollowsMinimizeToTrayExactly) {
    // The setting is compared letter by letter: only "true" sends the window to the tray, while
    // "True" or no value lets the close go on as an exit that asks for the password.
    const struct {
        std::optional<std::string> Setting;
        bool ToTray;
    } cases[] = {{"true", true}, {"True", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting.value_or("(absent)"));
        std::map<std::string, std::string> settings;
        if (c.Setting) {
            settings[mainwindow::MinimizeToTrayKey] = *c.Setting;
        }
        Start(settings);
        // The log list is kept over all three cases, so each one notes the counts before its click
        // and checks the difference.
        int toTray = Count("Uygulama", "Uygulama sistem tepsisine alındı");
        int closing = Count("Uygulama", "Uygulama kapatılıyor");
        int asked = Count("Güvenlik", "Yetki doğrulandı");
        FDialogTexts.clear();
        if (!c.ToTray) {
            AnswerLogin({Password}, false); // a close is an exit: the password, as "Çıkış" asks it
        }
        QTest::mouseClick(Child<QToolButton>("CloseButton"), Qt::LeftButton);
        // A minimized window still counts as visible in Qt, so in the tray case both checks hold
        // together.
        EXPECT_EQ(FWindow->isVisible(), c.ToTray);
        EXPECT_EQ(FWindow->isMinimized(), c.ToTray);
        EXPECT_EQ(Count("Uygulama", "Uygulama sistem tepsisine alındı") - toTray, c.ToTray ? 1 : 0);
        EXPECT_EQ(Count("Uygulama", "Uygulama kapatılıyor") - closing, c.ToTray ? 0 : 1);
        EXPECT_EQ(Count("Güvenlik", "Yetki doğrulandı") - asked, c.ToTray ? 0 : 1);
        EXPECT_EQ(FDialogTexts.contains(mainwindow::ExitPrompt), !c.ToTray);
        EXPECT_TRUE(FMessages.Messages.empty());
        if (c.ToTray) {
            // The system's close command is refused the same way.
            FWindow->showNormal();
            // close() returns false when the window refuses the close event. Together with the
            // button's click this makes the second tray entry for this case.
            EXPECT_FALSE(FWindow->close());
            EXPECT_TRUE(FWindow->isMinimized());
            EXPECT_EQ(Count("Uygulama", "Uygulama sistem tepsisine alındı") - toTray, 2);
        }
        // The window has to go before the next round's Start replaces the store and run owner it
        // was given.
        FWindow.reset();
    }
}

TEST_F(MainFormTest, ACloseWithoutThePasswordKeepsTheProgramRunning) {
    Start();
    AnswerLogin({"yanlis"}, true);
    QTest::mouseClick(Child<QToolButton>("CloseButton"), Qt::LeftButton);
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FDialogTexts.contains(mainwindow::ExitPrompt)) << FDialogTexts.join(" | ").toStdString();
    EXPECT_EQ(Count("Uygulama", "Uygulama kapatılıyor"), 0);
    // One entry for the dialog as a whole: the wrong password and the cancel after it are not
    // logged separately under this category.
    EXPECT_EQ(Count("Güvenlik", "Yetki iptal edildi veya başarısız"), 1);
}

TEST_F(MainFormTest, ExitWithTheRightPasswordLeavesTheEventLoopWithoutClosing) {
    // The tray setting is on, so the test also shows that "Çıkış" does not follow it: it asks for
    // the password and leaves, where a close would go to the tray.
    Start({{mainwindow::MinimizeToTrayKey, "true"}});
    AnswerLogin({Password}, false, TPress::Keyboard);
    // The click is put off until exec is running, because leaving an event loop that has not
    // started has no effect. It then opens the dialog, which the armed AnswerLogin answers.
    QTimer::singleShot(
        0, [this] { QTest::mouseClick(PageButton("scGPPageControlPage2", "btnExit"), Qt::LeftButton); });
    // A guard, never reached when it works; it goes with the test, or it
    // would end whatever event loop a later test runs 15 seconds on.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(15000);
    // 0 is the ordinary exit; the guard would give 99.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(FDialogLoginMode, lmLogin);
    EXPECT_TRUE(FDialogTexts.contains(mainwindow::ExitPrompt)) << FDialogTexts.join(" | ").toStdString();
    EXPECT_EQ(Count("Güvenlik", "Yetki doğrulandı"), 1);
    EXPECT_EQ(Count("Uygulama", "Kullanıcı uygulamayı kapattı"), 1);
    // The exit ends the event loop and does not close the window, so the entry that belongs to a
    // close is absent.
    EXPECT_EQ(Count("Uygulama", "Uygulama kapatılıyor"), 0);
    EXPECT_EQ(Count("Uygulama", "Uygulama sistem tepsisine alındı"), 0);
    EXPECT_FALSE(FWindow->TrayIcon()->isVisible());
    // The exit was authorized: a close now goes through instead of to the tray.
    EXPECT_TRUE(FWindow->close());
}

TEST_F(MainFormTest, RefusedOrCancelledExitLeavesTheWindowAsItWas) {
    const struct {
        const char* Name;
        std::vector<QString> Passwords;
        bool ThroughTray;
        TPress Press;
    } cases[] = {{"wrong password, then cancel", {"yanlis", "yine-yanlis"}, false, TPress::Mouse},
                 {"wrong password by Enter, then Escape", {"yanlis"}, false, TPress::Keyboard},
                 {"cancel", {}, false, TPress::Mouse},
                 {"tray item, cancel", {}, true, TPress::Mouse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start();
        // Start opens on index 1, so moving to 2 makes a window that falls back to its first page
        // show up in the check below.
        Pages()->setCurrentIndex(2);
        AnswerLogin(c.Passwords, true, c.Press);
        if (c.ThroughTray) {
            // The five actions include the separators, so they count in the indexes: 0 opens, 2
            // shows the logs and 4 exits. trigger() returns only after the login dialog has been
            // answered.
            QList<QAction*> items = FWindow->TrayIcon()->contextMenu()->actions();
            ASSERT_EQ(items.size(), 5);
            EXPECT_EQ(items[0]->text(), "Programı Aç");
            EXPECT_TRUE(items[1]->isSeparator());
            EXPECT_EQ(items[2]->text(), "Logları Görüntüle");
            EXPECT_EQ(items[4]->text(), "Programı Kapat");
            items[4]->trigger();
        } else {
            QTest::mouseClick(PageButton("scGPPageControlPage2", "btnExit"), Qt::LeftButton);
        }
        EXPECT_EQ(FDialogLoginMode, lmLogin);
        EXPECT_TRUE(FWindow->isVisible());
        EXPECT_FALSE(FWindow->isMinimized());
        EXPECT_EQ(Pages()->currentIndex(), 2);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Again one entry per dialog: the first case types two wrong passwords and then cancels,
        // and still gives 1.
        EXPECT_EQ(Count("Güvenlik", "Yetki iptal edildi veya başarısız"), 1);
        EXPECT_EQ(Count("Güvenlik", "Yetki doğrulandı"), 0);
        EXPECT_EQ(Count("Uygulama", "Kullanıcı uygulamayı kapattı"), 0);
        EXPECT_EQ(Count("Kimlik Doğrulama", "Başarılı giriş: yonetici"), 0);
        FWindow.reset();
        // Cleared after the window is gone, so entries from its end do not count for the next
        // case. The lock is held to the end of the round, which is fine as nothing after it calls
        // Count.
        std::lock_guard<std::mutex> guard(FLock);
        FEntries.clear();
    }
}

TEST_F(MainFormTest, BackgroundAndRestoreThroughTheTrayMenu) {
    Start();
    QTest::mouseClick(PageButton("scGPPageControlPage1", "btnMinimizeToTray"), Qt::LeftButton);
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FWindow->isMinimized());
    // An offscreen screen may have no system tray. The icon is expected only where there is one,
    // while the window is minimized in either case.
    EXPECT_EQ(FWindow->TrayIcon()->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());

    // The list is fetched once and used for both rounds, so the menu must keep its actions while
    // the window goes down and comes back.
    QList<QAction*> items = FWindow->TrayIcon()->contextMenu()->actions();
    items[2]->trigger(); // "Logları Görüntüle"
    EXPECT_FALSE(FWindow->isMinimized());
    EXPECT_EQ(Pages()->currentWidget()->objectName(), "scGPPageControlPage3");
    EXPECT_FALSE(FWindow->TrayIcon()->isVisible());

    QTest::mouseClick(PageButton("scGPPageControlPage6", "btnMinimizeToTray"), Qt::LeftButton);
    EXPECT_TRUE(FWindow->isMinimized());
    items[0]->trigger(); // "Programı Aç"
    EXPECT_FALSE(FWindow->isMinimized());
    EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(MainFormTest, PlaceholderCommandsShowTheirMessage) {
    Start();
    FMessages.Messages.clear();
    QPushButton* button = PageButton("scGPPageControlPage3", "scGPButtonDecryptTool");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Bu komut KESTRIVO tarafında bağlanacak.");
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Information);
    EXPECT_EQ(FMessages.Messages[0].Buttons, TMessageButtons::Ok);

    // The storage page's commands work on the window's own store.
    FMessages.Messages.clear();
    bool asked = false;
    // Armed before the click for the same reason as AnswerLogin: the click returns only once the
    // dialog is closed. The flag proves that the dialog opened, and rejecting it must leave no
    // message.
    WhenModal<TfrmDestination>([&asked](TfrmDestination& ADialog) {
        asked = true;
        ADialog.reject();
    });
    QTest::mouseClick(PageButton("scGPPageControlPage6", "btnStorageAddTarget"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(FMessages.Messages.empty());
    // No target is ticked, so the command stops at its message.
    QTest::mouseClick(PageButton("scGPPageControlPage6", "btnStorageDeleteTarget"), Qt::LeftButton);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Lütfen silmek istediğiniz hedefi işaretleyin.");
}

TEST_F(MainFormTest, AFinishedRunShowsOnTheShowingDashboardAndOnTheHistoryWhenItOpens) {
    Start();
    const std::string id = AddUnreachableTask();

    // The dashboard is showing before the run starts, so its numbers have to change while it is
    // open. The history is opened only after the end and must fill itself then.
    Pages()->setCurrentWidget(Child<QWidget>("scGPPageControlPage5"));
    FRuns->Start(*FConfig->GetTask(id), TRunTrigger::Manual);
    // One failed run out of one gives "Hata 1 (100%)". Start does not wait for the run, so the
    // label is watched while events are processed.
    ASSERT_TRUE(WaitFor([&] { return Child<QLabel>("lblDashErrorCount")->text() == "Hata 1 (100%)"; }, 60000))
        << Child<QLabel>("lblDashErrorCount")->text().toStdString();
    EXPECT_EQ(Child<QLabel>("lblDashLastTaskName")->text(), "Kapalı Sunucu");

    Pages()->setCurrentWidget(Child<QWidget>("scGPPageControlPage2"));
    QTableWidget* history = Child<QTableWidget>("lvModernHistory");
    ASSERT_GE(history->rowCount(), 1);
    EXPECT_TRUE(history->item(0, 0)->text().startsWith("[X] "));
    EXPECT_EQ(history->item(0, 1)->text(), "Kapalı Sunucu");
}

TEST_F(MainFormTest, AFinishedRunIsAnnouncedOnTheDesktopOnlyWhileTheSettingIsOn) {
    Start(); // a new store: notifications on
    const std::string id = AddUnreachableTask();
    int finished = 0; // heard after the window, which listens first
    // The window registered its listener in Start, before this one. When finished goes up, the
    // window has therefore heard of the run already and its notice can be checked at once.
    const int listener = FRuns->AddListener([&finished](const TRunRecord&) { ++finished; });
    auto runToTheEnd = [&] {
        // The count is taken before the run starts, so even a run that fails at once is noticed,
        // and an earlier run cannot be taken for this one.
        const int before = finished;
        FRuns->Start(*FConfig->GetTask(id), TRunTrigger::Manual);
        return WaitFor([&] { return finished > before; }, 60000);
    };

    ASSERT_TRUE(runToTheEnd());
    ASSERT_EQ(FMessages.Notices.size(), 1u);
    EXPECT_EQ(FMessages.Notices[0].Title, "Kestrivo");
    EXPECT_TRUE(FMessages.Notices[0].Text.startsWith("Yedekleme başarısız: Kapalı Sunucu\n"
                                                     "Veritabanı sunucusuna bağlanılamadı (127.0.0.1:1"))
        << FMessages.Notices[0].Text.toStdString();
    // One line break separates the heading from the reason; a reason of several lines would bring
    // more.
    EXPECT_EQ(FMessages.Notices[0].Text.count('\n'), 1); // the reason's first line only
    EXPECT_TRUE(FMessages.Notices[0].Error);

    // Switched off on the settings page as the user does it: it counts from the next run.
    Pages()->setCurrentWidget(Child<QWidget>("scGPPageControlPage3"));
    auto* show = Child<QCheckBox>("chkShowNotifications");
    ASSERT_TRUE(show->isChecked());
    ClickButton(show);
    ASSERT_FALSE(show->isChecked());
    ClickButton(PageButton("scGPPageControlPage3", "scGPButtonSaveSettings"));
    ASSERT_EQ(FMessages.Messages.back().Text, "Ayarlar kaydedildi.");
    ASSERT_TRUE(runToTheEnd());
    // Still the one notice of the first run: the second run ended without adding any.
    EXPECT_EQ(FMessages.Notices.size(), 1u);
    // The listener writes to the local variable finished, while the run owner lives on until
    // TearDown, so it is removed before the variable goes.
    FRuns->RemoveListener(listener);
}

TEST_F(MainFormTest, StartupScanRunsOnceAfterInitialize) {
    Start();
    EXPECT_FALSE(FWindow->StartupScanDone()); // armed, not yet run
    ASSERT_TRUE(WaitFor([this] { return FWindow->StartupScanDone(); }));
    EXPECT_EQ(StatusText(), "Hazır");
    EXPECT_EQ(Count("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor..."), 1);
    {
        // The block releases FLock before Count is called below; Count takes the same mutex, which
        // one thread cannot lock twice.
        std::lock_guard<std::mutex> guard(FLock);
        EXPECT_TRUE(std::any_of(FEntries.begin(), FEntries.end(), [](const TLogEntry& e) {
            // The message goes on with a result that depends on the machine, so only its beginning
            // is compared: rfind from position 0 matches at the start or not at all.
            return e.Category == "DBDetector" &&
                   e.Message.rfind("Sistem başlangıcı taraması tamamlandı: ", 0) == 0;
        }));
    }
    FWindow->StartupScanTimer(); // were the timer to fire again
    // Time for a scan that the extra call might have scheduled; the count must still be 1
    // afterwards.
    QTest::qWait(400);
    EXPECT_EQ(Count("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor..."), 1);
}

TEST_F(MainFormTest, AFailedScanIsReportedAndTheWindowStaysUsable) {
    Start<TFailingScanWindow>();
    ASSERT_TRUE(WaitFor([this] { return FWindow->StartupScanDone(); }));
    EXPECT_EQ(StatusText(), "Sistem taraması başarısız");
    {
        // Held only for the search, since Count at the end of the test needs the same lock.
        std::lock_guard<std::mutex> guard(FLock);
        auto failed = std::find_if(FEntries.begin(), FEntries.end(), [](const TLogEntry& e) {
            return e.Message == "Sistem başlangıcı taraması başarısız";
        });
        ASSERT_NE(failed, FEntries.end());
        EXPECT_EQ(failed->Category, "DBDetector");
        EXPECT_EQ(failed->Level, llError);
        EXPECT_EQ(failed->Details, "Tarayıcı yanıt vermedi");
    }
    QTabBar* bar = Pages()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(Pages()->currentIndex(), 0);
    QTest::mouseClick(PageButton("scGPPageControlPage2", "scGPButton11"), Qt::LeftButton);
    // The list was not cleared, so 1 means two things: the button answered, and the failed scan
    // had opened no message box of its own.
    EXPECT_EQ(FMessages.Messages.size(), 1u);
    FWindow->StartupScanTimer(); // not retried
    EXPECT_EQ(Count("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor..."), 1);
}

TEST_F(MainFormTest, LogLinesFromAWorkerArriveInOrderAndTheViewEndsOnTheLast) {
    Start();
    auto* view = Child<TLogView>("Memo1");
    ASSERT_NE(view, nullptr);
    constexpr int LineCount = 2000;
    std::thread worker([] {
        for (int i = 0; i < LineCount; ++i) {
            GlobalLogger->Info("Yedekleme Engine", "satır " + std::to_string(i));
        }
    });
    // The worker is joined before this thread processes any event. All 2,000 lines are therefore
    // logged while the window cannot react, and a logger that waited for the window would hang
    // here.
    worker.join();
    // With 2000 lines the last number is 1999. The text must end with it, so nothing may follow it
    // in the view.
    const QString last = QString("] [Yedekleme Engine] [BİLGİ] satır %1").arg(LineCount - 1);
    // A slow machine (or a sanitizer build) takes its time over 2,000 lines.
    ASSERT_TRUE(WaitFor([&] { return view->toPlainText().endsWith(last); }, 60000));

    QStringList lines = view->toPlainText().split('\n');
    // The number expected next. It has to run from 0 to 1999, so a lost, doubled or swapped line
    // fails at the first place where it shows.
    int next = 0;
    QRegularExpression shape(
        R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] \[Yedekleme Engine\] \[BİLGİ\] satır (\d+)$)");
    for (const QString& line : lines) {
        // The window's own entries stand in the same view and are passed over; only the worker's
        // lines have to match the pattern.
        if (!line.contains("[Yedekleme Engine]")) {
            continue;
        }
        QRegularExpressionMatch match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        ASSERT_EQ(match.captured(1).toInt(), next) << "out of order";
        ++next;
    }
    EXPECT_EQ(next, LineCount);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_TRUE(view->textCursor().atEnd());
    // Lines logged before Initialize never reach the view.
    EXPECT_FALSE(view->toPlainText().contains("Ana form oluşturuldu"));
    EXPECT_TRUE(view->toPlainText().contains("[Uygulama] [BİLGİ] Ana form başlatıldı"));
}

// A log whose folder is gone and cannot come back (a file stands there): the
// window says so in the status bar, with the reason under the pointer, and
// keeps working; the entries still reach the log view.
TEST_F(MainFormTest, ALogThatCannotBeWrittenIsShownInTheStatusBar) {
    Start();
    auto* panel = Child<QLabel>("StatusPanel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "");
    std::filesystem::remove_all(FDir / "Logs");
    // A plain file now has the name of the log folder, so the folder cannot be created again and
    // the log file cannot be opened in it.
    testing_support::WriteFileBytes(FDir / "Logs", "bir dosya");
    // Logged from a worker, so both the entry and the news of the failed write must find their way
    // to this thread before the label and the view can change.
    std::thread worker([] { GlobalLogger->Info("Yedekleme Engine", "yazılamayan satır"); });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return !panel->text().isEmpty(); }));
    EXPECT_EQ(panel->text(), QString::fromUtf8("Log dosyasına yazılamıyor"));
    EXPECT_TRUE(panel->toolTip().contains("Kestrivo.log")) << panel->toolTip().toStdString();
    auto* view = Child<TLogView>("Memo1");
    ASSERT_TRUE(
        WaitFor([&] { return view->toPlainText().contains(QString::fromUtf8("yazılamayan satır")); }));
    // The entry reaches the listeners exactly once, though it could not be written to the file.
    EXPECT_EQ(Count("Yedekleme Engine", "yazılamayan satır"), 1);
}

TEST_F(MainFormTest, VendorWebAddressComesFromTheSettingsAndOnlyAWebAddressIsOpened) {
    // The stored address is shown as it is in the tooltip and the status bar. The check comes with
    // the click, which logs the refusal for an address that is not a web address.
    Start({{mainwindow::VendorWebAddressKey, "file:///etc/passwd"}});
    EXPECT_EQ(Child<QToolButton>("scGPGlyphButton3")->toolTip(), "file:///etc/passwd");
    EXPECT_EQ(Child<QLabel>("StatusPanel2")->text(), "file:///etc/passwd");
    QTest::mouseClick(Child<QToolButton>("scGPGlyphButton3"), Qt::LeftButton);
    EXPECT_EQ(Count("UI", "Geçersiz web adresi"), 1);
}

TEST_F(MainFormTest, ACloseBeforeTheScanLeavesTheWindowClosed) {
    Start();
    AnswerLogin({Password}, false);
    // Start has armed the scan, but no events have been processed on purpose since, so the window
    // is closed with the scan still to come.
    QTest::mouseClick(Child<QToolButton>("CloseButton"), Qt::LeftButton);
    EXPECT_FALSE(FWindow->isVisible());
    // Gives the armed timer the time to fire. The scan must not run for a closed window, and the
    // window must not come back.
    QTest::qWait(500);
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(Count("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor..."), 0);
    FWindow->StartupScanTimer(); // were it to fire anyway
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(Count("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor..."), 0);
}

TEST_F(MainFormTest, StartupScanFillsTheDatabasesListWithTheSavedStatuses) {
    TDatabaseConnection saved;
    saved.DBType = dtMSSQL;
    saved.Server = "localhost\\SATIS";
    saved.UseWindowsAuth = true;
    // Saved before Start, so the start-up finds it. The key is the service name TFixedScanWindow
    // reports, which ties the saved details to row 0; PostgreSQL has none saved, hence the counts
    // of 1 below.
    TConnectionManager(nullptr).SaveConnection("MSSQL$SATIS", saved);
    Start<TFixedScanWindow>();
    ASSERT_TRUE(WaitFor([this] { return FWindow->StartupScanDone(); }));
    EXPECT_EQ(Count("Başlangıç", "1 kayıtlı bağlantı bulundu"), 1);
    EXPECT_EQ(Count("Başlangıç", "1 kayıtlı bağlantı arka planda kontrol ediliyor"), 1);
    auto* list = Child<QTableWidget>("lvDatabases");
    ASSERT_EQ(list->rowCount(), 2);
    // The saved details are asked again in the background: this machine has
    // no such SQL Server instance, so they no longer work.
    auto* view = Child<TDatabasesView>("DatabasesView");
    // The background check has to be over before the status is read, and its result arrives
    // through the events WaitFor processes.
    ASSERT_TRUE(WaitFor([view] { return view->PendingChecks() == 0; }));
    // Column 1 is the status. Row 0 had saved details that no longer work; row 1 had none, so it
    // was never asked and stays "Test Edilmedi".
    EXPECT_EQ(list->item(0, 1)->text(), "Bağlantı Hatalı");
    EXPECT_NE(list->item(0, 6)->text(), "-");
    EXPECT_EQ(list->item(1, 1)->text(), "Test Edilmedi");
    EXPECT_EQ(list->item(1, 5)->text(), "5432");
    EXPECT_FALSE(list->item(0, 0)->icon().isNull());
    // The list is on the "Yedekleme" page, above the tasks.
    EXPECT_TRUE(Child<QWidget>("scGPPageControlPage1")->isAncestorOf(list));

    // "Test Yedekleme" opens the connection dialog of the selected server.
    QString shownType;
    // The type is read while the dialog is open and kept in a local string, because the dialog may
    // be gone when the click below returns. Cancel closes it without a change.
    WhenModal<TfrmDBConnection>([&shownType](TfrmDBConnection& ADialog) {
        shownType = ADialog.findChild<QLineEdit*>("edtDBType")->text();
        ClickButton(ADialog.findChild<QPushButton*>("btnCancel"));
    });
    QTest::mouseClick(PageButton("scGPPageControlPage1", "btnTestBackup"), Qt::LeftButton);
    // The test selects no row itself, so the dialog must have opened for the first row, the SQL
    // Server.
    EXPECT_EQ(shownType, "Microsoft SQL Server");
}
