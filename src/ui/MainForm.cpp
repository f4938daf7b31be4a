/*
 * Builds the frameless main window and ties it to the application's services. The constructor
 * makes the shell with empty tab hosts; Initialize then takes the stores, puts the pages into the
 * hosts, registers the log and run listeners and arms the startup scan. The detector and the
 * connection manager belong to the window but are lent to the databases view, which is detached
 * before they are freed. The window ends either through btnExitClick, which leaves the event loop
 * directly, or through closeEvent, which may send it to the background instead.
 */
#include "ui/MainForm.h"

#include "app/BackupCompletion.h"
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "discovery/DBDetector.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "persistence/ConnectionManager.h"
#include "persistence/RememberedPassphrase.h"
#include "security/AuthManager.h"
#include "ui/ElidedLabel.h"
#include "ui/LogView.h"
#include "ui/MainWindowText.h"
#include "ui/MessageService.h"
#include "ui/dialogs/LoginForm.h"
#include "ui/pages/DashboardPage.h"
#include "ui/pages/DatabasesView.h"
#include "ui/pages/HistoryPage.h"
#include "ui/pages/PageCommon.h"
#include "ui/pages/SettingsPage.h"
#include "ui/pages/StoragePage.h"
#include "ui/pages/TasksPage.h"

#include "core/AppPaths.h"
#include "core/StrUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QString Q(const char* AUtf8) {
    return QString::fromUtf8(AUtf8);
}

constexpr int ClientWidth = 1274;
constexpr int ClientHeight = 845;
constexpr int TitleBarHeight = 39;

// The title bar: a press on it (or on the title, which lets presses through)
// hands the move to the windowing system.
class TTitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override {
        // windowHandle() is null until the native window exists; there is nothing to move then,
        // and the press goes to the base class.
        if (AEvent->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
            window()->windowHandle()->startSystemMove();
            AEvent->accept();
            return;
        }
        QWidget::mousePressEvent(AEvent);
    }
};

QToolButton* TitleButton(QWidget* AParent, const QString& AText, const char* AObjectName) {
    auto* button = new QToolButton(AParent);
    button->setObjectName(AObjectName);
    button->setText(AText);
    button->setAutoRaise(true);
    button->setFixedSize(40, TitleBarHeight - 6);
    // A click on a title button leaves the keyboard focus with the page's current field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TfrmMain::TfrmMain(TLogger& ALogger, IMessageService& AMessages, QWidget* AParent)
    : QWidget(AParent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      FLogger(ALogger), FMessages(AMessages) {
    setObjectName("frmMain");
    setWindowTitle(Q(mainwindow::WindowCaption));
    setWindowIcon(QApplication::windowIcon().isNull() ? QIcon(":/kestrivo/logo.png")
                                                      : QApplication::windowIcon());
    // Closing only hides the window and does not free it, so a listener or timer that fires after
    // a close still finds a live object.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);

    // The three Build methods each append to this layout, so the order of their calls is the order
    // from top to bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildTitleBar();
    BuildPages();
    BuildStatusBar();
    resize(ClientWidth, ClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window by subtracting its own middle from the screen's. With a free area of
        // 1920 x 1040 at the origin, (959, 519) minus (636, 422) puts the top left corner at (323,
        // 97).
        move(screen->availableGeometry().center() - rect().center());
    }

    // Only created here; Initialize starts it, and StartupScanTimer stops it at its first tick, so
    // the scan follows about 250 ms after the window is up.
    FStartupScanTimer = new QTimer(this);
    FStartupScanTimer->setInterval(250);
    connect(FStartupScanTimer, &QTimer::timeout, this, &TfrmMain::StartupScanTimer);
    FDashboardTimer = new QTimer(this);
    FDashboardTimer->setInterval(60000);
    connect(FDashboardTimer, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
    FDashboardTimer->start();

    SetupTrayIcon();
    FMinimizeToTray = false;
    FAllowClose = false;
    FStartupScanDone = false;
    FLogger.Info("Uygulama", "Ana form oluşturuldu");
}

void TfrmMain::BuildTitleBar() {
    FTitleBar = new TTitleBar(this);
    FTitleBar->setObjectName("pnlTitleBar");
    FTitleBar->setFixedHeight(TitleBarHeight);
    FTitleBar->setAutoFillBackground(true);
    QPalette palette = FTitleBar->palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x5e, 0x6e));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    FTitleBar->setPalette(palette);
    auto* bar = new QHBoxLayout(FTitleBar);
    bar->setContentsMargins(6, 0, 2, 0);
    bar->setSpacing(2);

    FLogoButton = TitleButton(FTitleBar, QString(), "scGPGlyphButton3");
    FLogoButton->setIcon(QIcon(":/kestrivo/logo.png"));
    FLogoButton->setIconSize(QSize(24, 24));
    connect(FLogoButton, &QToolButton::clicked, this, &TfrmMain::imgLogoClick);
    bar->addWidget(FLogoButton);
    bar->addWidget(TitleButton(FTitleBar, Q("☰"), "scGPGlyphButton4"));
    auto* title = new QLabel(Q(mainwindow::TitleBarText), FTitleBar);
    title->setObjectName("scLabel19");
    QFont titleFont = title->font();
    titleFont.setPointSize(11);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives the title all spare width, which pushes the buttons after it to the right
    // edge and leaves a wide area to drag the window by.
    bar->addWidget(title, 1);
    // The message and help glyphs have no command.
    bar->addWidget(TitleButton(FTitleBar, Q("✉"), "scGPGlyphButton1"));
    bar->addWidget(TitleButton(FTitleBar, Q("?"), "scGPGlyphButton6"));
    QToolButton* minButton = TitleButton(FTitleBar, Q("—"), "MinButton");
    QToolButton* maxButton = TitleButton(FTitleBar, Q("□"), "MaxButton");
    QToolButton* closeButton = TitleButton(FTitleBar, Q("✕"), "CloseButton");
    connect(minButton, &QToolButton::clicked, this, &TfrmMain::MinButtonClick);
    connect(maxButton, &QToolButton::clicked, this, &TfrmMain::MaxButtonClick);
    connect(closeButton, &QToolButton::clicked, this, &TfrmMain::CloseButtonClick);
    bar->addWidget(minButton);
    bar->addWidget(maxButton);
    bar->addWidget(closeButton);
    layout()->addWidget(FTitleBar);
}

void TfrmMain::BuildPages() {
    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName("scGPPageControl1");
    FPageControl->setTabsClosable(false);
    FPageControl->setDocumentMode(true);
    FPageControl->tabBar()->setExpanding(false);
    FPageControl->setStyleSheet("QTabBar::tab { height: 40px; min-width: 150px; padding: 0 14px; }");
    // The pages need the stores, which arrive with Initialize; until then
    // each tab is an empty host the page is put into (CreatePages).
    const char* const names[] = {"scGPPageControlPage5", "scGPPageControlPage1", "scGPPageControlPage2",
                                 "scGPPageControlPage3", "scGPPageControlPage6"};
    const char* const captions[] = {"Kontrol Paneli", "Yedekleme", "Geçmiş", "Ayarlar", "Depolama Alanları"};
    // The name and the caption at position i belong to host i, so both arrays have to keep the
    // order of the page index constants and hold PageCount entries.
    for (int i = 0; i < PageCount; ++i) {
        // Made without a parent because addTab hands the host over to the tab widget.
        FPageHosts[i] = new QWidget();
        FPageHosts[i]->setObjectName(names[i]);
        auto* hostLayout = new QVBoxLayout(FPageHosts[i]);
        hostLayout->setContentsMargins(8, 8, 8, 8);
        FPageControl->addTab(FPageHosts[i], Q(captions[i]));
    }
    FPageControl->setCurrentWidget(FPageHosts[TasksPageIndex]);
    layout()->addWidget(FPageControl);
}

void TfrmMain::BuildStatusBar() {
    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName("StatusBar1");
    FStatusBar->setSizeGripEnabled(false);
    FStatusText = new TElidedLabel(FStatusBar);
    FStatusText->setObjectName("StatusPanel0");
    FStatusText->setFixedWidth(400);
    FLogWarningPanel = new QLabel(FStatusBar);
    FLogWarningPanel->setObjectName("StatusPanel1");
    FLogWarningPanel->setFixedWidth(250);
    // The last panel takes the rest of the bar, so the address is never cut.
    FWebAddressPanel = new QLabel(FStatusBar);
    FWebAddressPanel->setObjectName("StatusPanel2");
    FWebAddressPanel->setMinimumWidth(50);
    FWebAddressPanel->setAlignment(Qt::AlignCenter);
    FStatusBar->addWidget(FStatusText);
    FStatusBar->addWidget(FLogWarningPanel);
    FStatusBar->addWidget(FWebAddressPanel, 1);
    layout()->addWidget(FStatusBar);
}

TfrmMain::~TfrmMain() {
    // FLogger is a reference and cannot tell whether its logger still exists, so the global
    // pointer is asked instead.
    if (FLogListenerRegistered && GlobalLogger != nullptr) {
        // The null function takes the place of the registered one; the window's address is what
        // the two callbacks have in common.
        FLogger.UnregisterCallback(TLogCallback::FromFunction(this, nullptr));
        FLogger.SetWriteFailureHandler(nullptr);
    }
    // The listener captured this window, so it has to be removed before the window is gone.
    if (FRuns != nullptr && FRunListener != 0) {
        FRuns->RemoveListener(FRunListener);
    }
    // Also covers the exit through btnExitClick, where FormClose does not run. The view was given
    // plain pointers to both objects, so it lets go of them before they are freed.
    if (FDatabasesView != nullptr) {
        FDatabasesView->Attach(nullptr, nullptr);
    }
    FDBDetector.reset();
    FConnectionManager.reset();
}

// The steps depend on their order: CreatePages dereferences the stores, and the log listener, the
// databases view and the settings steps need the pages it made. ARuns may be null; the window then
// has no run listener and no tasks page. Listeners and pages are added without looking for earlier
// ones, so this is to be called once per window.
void TfrmMain::Initialize(TAuthManager& AAuthManager, TConfigManager& AConfigManager, TRunOwner* ARuns) {
    // 1.
    FAuthManager = &AAuthManager;
    FConfigManager = &AConfigManager;
    FRuns = ARuns;
    CreatePages();
    // 2. OnLogEntry: formats on the logging thread and hands the line to the
    // view's feed, which the listener keeps alive even past the window (a
    // logger may still be calling a copy of it while the window goes).
    if (GlobalLogger != nullptr) {
        std::shared_ptr<TLogView::TFeed> feed = FSettingsPage->LogView()->Feed();
        FLogger.RegisterCallback(TLogCallback::FromFunction(
            this, [feed](const TLogEntry& AEntry) { feed->Post(Q(mainwindow::FormatLogViewLine(AEntry))); }));
        FLogListenerRegistered = true;
        // A log that cannot be written loses its entries but stops nothing;
        // the window says so once, the reason under the pointer.
        QPointer<QLabel> panel = FLogWarningPanel;
        // The handler may run on whichever thread was logging, so the label is changed in a call
        // queued to the GUI thread. The application object receives that call, and the guarded
        // pointer is tested only when it runs, on the thread where the label is destroyed, so a
        // window closed in between is simply skipped.
        FLogger.SetWriteFailureHandler([panel](const std::string& AReason) {
            QMetaObject::invokeMethod(
                qApp,
                [panel, reason = QString::fromStdString(AReason)] {
                    if (panel != nullptr) {
                        panel->setText(Q("Log dosyasına yazılamıyor"));
                        panel->setToolTip(reason);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    // 3. Read here only: a changed setting counts from the next start.
    FMinimizeToTray = mainwindow::MinimizeToTrayFromSetting(
        FConfigManager->GetSetting(mainwindow::MinimizeToTrayKey, "false"));
    // 4.
    FDBDetector = std::make_unique<TDBDetector>(&FLogger);
    FConnectionManager = std::make_unique<TConnectionManager>(FAuthManager);
    FDatabasesView->Attach(FDBDetector.get(), FConnectionManager.get()); // with an empty status map
    // 5. A finished run refreshes the page showing (the tasks page refreshes
    // its own list) and, when the settings ask for it, is announced on the
    // desktop; the run owner has already logged, stored and mailed it.
    if (FRuns != nullptr) {
        FRunListener = FRuns->AddListener([this](const TRunRecord& ARecord) {
            RefreshShowingPage();
            NotifyRunFinished(ARecord);
        });
    }
    // 6. The mail manager is the application's, started with the settings.
    // 7.
    FSettingsPage->LoadMailSettingsToUI();
    // 8. The tasks page lays out its own columns (step 11).
    // 9. The databases list stays shown: seeing what the scan found is what
    // the program is for.
    // 10.
    LoadDatabaseIcons();
    // 11. The tasks page reloaded its tasks and built its list when it was made.
    // 12.
    ApplyModernLayout();
    // 13.
    SetupTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTrayIcon->show();
    }
    // 14.
    ShowMainWindow();
    // 15. Paint before the scan.
    QCoreApplication::processEvents();
    // 16.
    FStartupScanTimer->start();
    // 17.
    FLogger.Info("Uygulama", "Ana form başlatıldı");
    // 18.
    SetStatusText(Q("Hazır"));
}

void TfrmMain::NotifyRunFinished(const TRunRecord& ARecord) {
    // Read at each run: a changed setting counts at once.
    std::optional<mainwindow::TRunNotice> notice = mainwindow::FinishedRunNotice(
        FConfigManager->GetSetting(mainwindow::ShowNotificationsKey, mainwindow::ShowNotificationsDefault),
        ARecord.TaskName, ARecord.Result);
    // An empty notice means that this run is not announced.
    if (notice) {
        FMessages.Notify(this, QString::fromStdString(notice->Title), QString::fromStdString(notice->Text),
                         notice->Error);
    }
}

// Repeats the title, size and start tab of the constructor, then fills in what needs the
// configuration: the general settings, the web address and the content of the pages. It
// dereferences the pages, so CreatePages has to come first.
void TfrmMain::ApplyModernLayout() {
    setWindowTitle(Q(mainwindow::WindowCaption));
    resize(ClientWidth, ClientHeight);
    FPageControl->setCurrentWidget(FPageHosts[TasksPageIndex]);
    FSettingsPage->LoadGeneralSettings();
    const QString address = VendorWebAddress();
    FLogoButton->setToolTip(address);
    FWebAddressPanel->setText(address);
    RefreshPages();
}

// Refreshes these three pages whichever tab is showing, at the start and after the startup scan;
// RefreshShowingPage is the narrower one for a tab change or a finished run.
void TfrmMain::RefreshPages() {
    FDashboardPage->RefreshDashboard();
    FHistoryPage->RefreshHistory();
    FStoragePage->RefreshStorageAreas();
}

// Before Initialize there is no configuration to ask, and the built-in address is given; the same
// address is the fallback for the setting.
QString TfrmMain::VendorWebAddress() const {
    return FConfigManager == nullptr ? Q(mainwindow::VendorWebAddressDefault)
                                     : Q(FConfigManager->GetSetting(mainwindow::VendorWebAddressKey,
                                                                    mainwindow::VendorWebAddressDefault));
}

void TfrmMain::LoadDatabaseIcons() {
    FDatabaseIcons.Load(FLogger);
}

// May be called again and again: the icon, the menu and the click handler are made once, while the
// tooltip and the menu are set each time. An image is looked for only while there is none, first
// the application's icon, then the .ico file, then the logo in the resources, so a later call can
// pick up an application icon that was not set earlier only if no other image was found.
void TfrmMain::SetupTrayIcon() {
    if (FTrayIcon == nullptr) {
        FTrayIcon = new QSystemTrayIcon(this);
        FTrayIcon->setObjectName("TrayIcon");
        FTrayMenu = new QMenu(this);
        FTrayMenu->setObjectName("TrayMenu");
        QAction* show = FTrayMenu->addAction(Q("Programı Aç"), this, &TfrmMain::mnuShowAppClick);
        FTrayMenu->setDefaultAction(show);
        FTrayMenu->addSeparator();
        FTrayMenu->addAction(Q("Logları Görüntüle"), this, &TfrmMain::mnuViewLogsClick);
        FTrayMenu->addSeparator();
        FTrayMenu->addAction(Q("Programı Kapat"), this, &TfrmMain::mnuExitClick);
        connect(FTrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason AReason) {
                    // Both reasons end in RestoreFromTray, so a desktop that reports a single
                    // click before the double click does no harm. Other reasons are passed over;
                    // the context menu is opened by Qt itself.
                    if (AReason == QSystemTrayIcon::Trigger) {
                        TrayIconClick();
                    } else if (AReason == QSystemTrayIcon::DoubleClick) {
                        TrayIconDblClick();
                    }
                });
    }
    FTrayIcon->setToolTip(Q("Kestrivo"));
    // The tray icon does not take ownership of the menu; the window, as its parent, frees it.
    FTrayIcon->setContextMenu(FTrayMenu);
    if (FTrayIcon->icon().isNull() && !QApplication::windowIcon().isNull()) {
        FTrayIcon->setIcon(QApplication::windowIcon());
    }
    if (FTrayIcon->icon().isNull()) {
        QString file = Q(GetAppPath("Kestrivo_Icon.ico"));
        if (QFileInfo::exists(file)) {
            FTrayIcon->setIcon(QIcon(file));
        }
    }
    // A tray entry without an image cannot be seen or clicked: our own logo then.
    if (FTrayIcon->icon().isNull()) {
        FTrayIcon->setIcon(QIcon(":/kestrivo/logo.png"));
    }
}

void TfrmMain::SendToBackground() {
    SetupTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTrayIcon->show();
    }
    // Minimized, not hidden: the taskbar button stays.
    showMinimized();
    try {
        // Without a system tray the icon was not shown above, so the balloon is skipped and the
        // minimized window is the whole effect.
        if (FTrayIcon->isVisible()) {
            FTrayIcon->showMessage(Q("Kestrivo"), Q(mainwindow::BackgroundBalloon),
                                   QSystemTrayIcon::Information);
        }
    } catch (...) {
        // A balloon that cannot be shown is no reason to fail.
    }
}

void TfrmMain::ShowMainWindow() {
    if (isMinimized()) {
        // Clears only the minimized bit, so a window that was maximized before it was minimized
        // comes back maximized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    // raise() changes the stacking order and activateWindow() asks for the keyboard focus; one
    // does not include the other.
    raise();
    activateWindow();
    update();
    // The tray icon is the way back to a window that is away, so it goes once the window shows;
    // SendToBackground brings it out again.
    if (FTrayIcon != nullptr && isVisible()) {
        FTrayIcon->hide();
    }
}

void TfrmMain::RestoreFromTray() {
    ShowMainWindow();
}

void TfrmMain::TrayIconClick() {
    RestoreFromTray();
}
void TfrmMain::TrayIconDblClick() {
    RestoreFromTray();
}
void TfrmMain::mnuShowAppClick() {
    RestoreFromTray();
}

void TfrmMain::mnuViewLogsClick() {
    // The log view sits on the settings page, so that tab is chosen before the window appears.
    FPageControl->setCurrentWidget(FPageHosts[SettingsPageIndex]);
    RestoreFromTray();
}

void TfrmMain::mnuExitClick() {
    btnExitClick();
}

// The common way out for the tray menu and the pages' exit buttons. A running restore or a refused
// password leaves everything as it was, because nothing is changed before both checks have passed.
void TfrmMain::btnExitClick() {
    if (FRuns != nullptr && FRuns->IsRestoring()) {
        // The restore's worker uses the stores the exit would free.
        FMessages.ShowMessage(
            this,
            Q("Bir geri yükleme devam ediyor. Bitmesini bekleyin ya da Geri Yükle penceresinden "
              "iptal edin, sonra çıkın."),
            Q("Uyarı"), TMessageIcon::Warning);
        return;
    }
    if (!RequestAuthorization(Q(mainwindow::ExitPrompt))) {
        return;
    }
    FLogger.Info("Uygulama", "Kullanıcı uygulamayı kapattı");
    // Set before the loop is left, so a close request that still arrives is neither turned into a
    // move to the background nor asked about again.
    FAllowClose = true;
    if (FTrayIcon != nullptr) {
        FTrayIcon->hide();
    }
    // Leaves the event loop without a close request, so FormClose does not run.
    QCoreApplication::exit(0);
}

void TfrmMain::btnMinimizeToTrayClick() {
    SendToBackground();
}

// Plain minimizing: unlike SendToBackground it shows no tray icon and no balloon.
void TfrmMain::MinButtonClick() {
    showMinimized();
}

void TfrmMain::MaxButtonClick() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

// Only raises the close request; closeEvent decides whether the window goes to the background,
// asks for the password or ends.
void TfrmMain::CloseButtonClick() {
    close();
}

void TfrmMain::imgLogoClick() {
    // Only a web address is handed to the desktop; a setting naming a file or
    // a program is not opened.
    QUrl url(VendorWebAddress(), QUrl::StrictMode);
    // QUrl keeps the scheme in lower case, so an address typed in capitals still passes. An
    // address without a scheme has an empty one and is refused like a file path.
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
        FLogger.Warning("UI", "Geçersiz web adresi", VendorWebAddress().toStdString());
        return;
    }
    QDesktopServices::openUrl(url);
}

// Without an authentication manager the answer is false and no dialog appears. closeEvent tests
// for the manager first, so a window closed before Initialize is not held open by that.
bool TfrmMain::RequestAuthorization(const QString& APrompt) {
    bool authorized = false;
    if (FAuthManager != nullptr) {
        TfrmLogin dialog(*FAuthManager, FLogger, FMessages, this);
        dialog.SetLoginMode(lmLogin);
        dialog.SetPrompt(APrompt);
        // exec() runs an event loop of its own, so timers and queued calls go on while the prompt
        // is open.
        authorized = dialog.exec() == QDialog::Accepted;
    }
    if (authorized) {
        FLogger.Info("Güvenlik", "Yetki doğrulandı");
    } else {
        FLogger.Warning("Güvenlik", "Yetki iptal edildi veya başarısız");
    }
    return authorized;
}

// With the tray setting on, the request is turned into a move to the background and no password is
// asked. With it off, the password decides, and a refusal keeps the window open. When FAllowClose
// is already set, both questions are skipped and FormClose runs at once.
void TfrmMain::closeEvent(QCloseEvent* AEvent) {
    if (!FAllowClose && FMinimizeToTray) {
        AEvent->ignore();
        SendToBackground();
        FLogger.Info("Uygulama", "Uygulama sistem tepsisine alındı");
        return;
    }
    // The close button is a way out like "Çıkış": the same password, the same
    // warning that scheduled backups stop.
    if (!FAllowClose && FAuthManager != nullptr) {
        if (!RequestAuthorization(Q(mainwindow::ExitPrompt))) {
            AEvent->ignore();
            return;
        }
        FLogger.Info("Uygulama", "Kullanıcı uygulamayı kapattı");
        // Remembers the consent, so a second close request does not ask again.
        FAllowClose = true;
    }
    AEvent->accept();
    FormClose();
}

void TfrmMain::FormClose() {
    // A scan still armed would show the closed window again and use the freed detector.
    FStartupScanTimer->stop();
    if (FDatabasesView != nullptr) {
        FDatabasesView->Attach(nullptr, nullptr);
    }
    FDBDetector.reset();
    FConnectionManager.reset();
    FLogger.Info("Uygulama", "Uygulama kapatılıyor");
}

void TfrmMain::StartupScanTimer() {
    FStartupScanTimer->stop();
    if (FDBDetector == nullptr) {
        return; // closed already
    }
    ShowMainWindow();
    RunStartupScan();
}

// Dereferences the detector unchecked: StartupScanTimer returns early without one, and the
// databases view's hook makes one first.
void TfrmMain::ScanSystem() {
    FDBDetector->ScanSystem();
}

void TfrmMain::RunStartupScan() {
    if (FStartupScanDone) {
        return;
    }
    // Set before the scan rather than after it, so a scan that fails is not tried again by a later
    // call.
    FStartupScanDone = true;
    // No exception may leave this method: it runs from a timer's slot, and Qt does not support
    // exceptions passing through its event loop. A failed scan becomes a log entry and a status
    // text, and the window stays usable.
    try {
        SetStatusText(Q("Sistem taranıyor..."));
        FLogger.Info("DBDetector", "Sistem başlangıcında otomatik tarama yapılıyor...");
        ScanSystem();
        FDatabasesView->LoadConnectionStatuses();
        FDatabasesView->RefreshDatabaseList();
        RefreshPages();
        FLogger.Info("DBDetector", mainwindow::StartupScanDoneMessage(FDBDetector->GetDatabaseCount()));
        SetStatusText(Q("Hazır"));
    } catch (const std::exception& e) {
        FLogger.Error("DBDetector", "Sistem başlangıcı taraması başarısız", e.what());
        SetStatusText(Q("Sistem taraması başarısız"));
    } catch (...) {
        FLogger.Error("DBDetector", "Sistem başlangıcı taraması başarısız", "Bilinmeyen hata");
        SetStatusText(Q("Sistem taraması başarısız"));
    }
}

// Runs once a minute (60000 ms) and from the constructor on, so it also ticks before CreatePages;
// the null check covers that time. A dashboard that is not showing is left alone, since
// RefreshShowingPage renews it when its tab is chosen.
void TfrmMain::Timer1Timer() {
    if (FDashboardPage != nullptr && FPageControl->currentWidget() == FPageHosts[DashboardPageIndex]) {
        FDashboardPage->RefreshDashboard();
    }
}

void TfrmMain::ModernPlaceholderClick() {
    ShowPlaceholderCommand(FMessages, this);
}

void TfrmMain::RefreshShowingPage() {
    QWidget* showing = FPageControl->currentWidget();
    if (showing == FPageHosts[DashboardPageIndex]) {
        FDashboardPage->RefreshDashboard();
    } else if (showing == FPageHosts[HistoryPageIndex]) {
        FHistoryPage->RefreshHistory();
    } else if (showing == FPageHosts[StoragePageIndex]) {
        // Narrower than RefreshPages, which calls RefreshStorageAreas on this page. The tasks and
        // settings tabs match no branch and are left as they are.
        FStoragePage->RefreshDestinations(); // a run may have copied there since
    }
}

// Fills the hosts made by BuildPages and connects the pages to each other. The hooks capture this
// window and read its members only when they are called, which is why the databases view can be
// given hooks that reach the tasks page before that page is made.
void TfrmMain::CreatePages() {
    // Adding the page to the host's layout also makes the host its parent, so the page is freed
    // with the window.
    auto place = [this](int AIndex, QWidget* APage, const char* AName) {
        APage->setObjectName(AName);
        FPageHosts[AIndex]->layout()->addWidget(APage);
    };
    // The auto parameter lets one lambda serve different page classes: for a TDashboardPage* the
    // remove_pointer_t gives TDashboardPage, whose signal addresses connect() needs. A page passed
    // here has to offer both signals under these names.
    auto footer = [this](auto* APage) {
        connect(APage, &std::remove_pointer_t<decltype(APage)>::backgroundRequested, this,
                &TfrmMain::btnMinimizeToTrayClick);
        connect(APage, &std::remove_pointer_t<decltype(APage)>::exitRequested, this, &TfrmMain::btnExitClick);
    };
    // The dashboard, history and storage pages get the same path, so they look at the same
    // records; without a run owner the default path is used.
    const std::string journal = FRuns != nullptr ? FRuns->JournalPath() : DefaultRunJournalPath();
    FDashboardPage = new TDashboardPage(*FConfigManager, journal, GlobalBackupEngine);
    place(DashboardPageIndex, FDashboardPage, "DashboardPage");
    footer(FDashboardPage);
    FHistoryPage = new THistoryPage(FMessages, journal);
    // The passphrase is recalled when the lambda is called, not when the page is made, so the
    // window keeps no copy of it.
    FHistoryPage->SetRestoreServices(FConfigManager, FRuns, [this]() -> std::optional<std::string> {
        return TRememberedPassphrase(*FConfigManager, *FAuthManager).Recall();
    });
    place(HistoryPageIndex, FHistoryPage, "HistoryPage");
    footer(FHistoryPage);
    connect(FHistoryPage, &THistoryPage::historyChanged, FDashboardPage, &TDashboardPage::RefreshDashboard);
    // Both read the journal from its end, so a page is fresh whenever it is shown.
    connect(FPageControl, &QTabWidget::currentChanged, this, &TfrmMain::RefreshShowingPage);
    FSettingsPage = new TSettingsPage(*FConfigManager, FLogger, FMessages, *FAuthManager);
    place(SettingsPageIndex, FSettingsPage, "SettingsPage");
    footer(FSettingsPage);
    connect(FSettingsPage, &TSettingsPage::activateRequested, this,
            [this] { FPageControl->setCurrentWidget(FPageHosts[SettingsPageIndex]); });
    FStoragePage = new TStoragePage(FMessages);
    FStoragePage->SetDestinationStore(FConfigManager, journal);
    // The list is built at each call, so tasks added or changed since are included. It starts with
    // the "Backups" folder; a blank target adds nothing and repeated targets are kept. Targets "",
    // "Daily" and "Daily" give three entries: Backups, Daily, Daily.
    FStoragePage->SetBackupFolders([this] {
        std::vector<std::filesystem::path> folders{PathFromUtf8(GetAppPath("Backups"))};
        for (const auto& task : FConfigManager->Tasks()) {
            const std::string target = Trim(task->BackupPath());
            try {
                if (!target.empty()) {
                    folders.push_back(
                        PathFromUtf8(GetAppPath(target))); // relative: the base folder's, as a run
                }
            } catch (const std::exception&) {
                // A folder no run could use holds no backups either.
            }
        }
        return folders;
    });
    place(StoragePageIndex, FStoragePage, "StoragePage");
    footer(FStoragePage);

    // The "Yedekleme" page: the databases list above the task list.
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName("splDatabasesTasks");
    // Neither list can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    FPageHosts[TasksPageIndex]->layout()->addWidget(splitter);
    TDatabasesViewHooks databaseHooks;
    databaseHooks.Icon = [this](TDatabaseType AType) { return FDatabaseIcons.Icon(AType); };
    databaseHooks.SetStatusText = [this](const QString& AText) { SetStatusText(AText); };
    databaseHooks.RefreshTaskList = [this] {
        // The view is made before the tasks page, and without a run owner that page is never made.
        if (FTasksPage != nullptr) {
            FTasksPage->RefreshTaskList();
        }
    };
    databaseHooks.ScanSystem = [this] {
        // FormClose frees the detector, so a scan asked for after it needs a new one, which the
        // view also has to be told about.
        if (FDBDetector == nullptr) {
            FDBDetector = std::make_unique<TDBDetector>(&FLogger);
            FDatabasesView->Attach(FDBDetector.get(), FConnectionManager.get());
        }
        ScanSystem();
    };
    databaseHooks.CreateTask = [this](const TDetectedDatabase& AServer,
                                      const TDatabaseConnection& AConnection) {
        if (FTasksPage != nullptr) {
            FTasksPage->CreateTaskFor(AServer, AConnection);
        }
    };
    // Starts without a detector and a connection manager; Initialize attaches them once they
    // exist.
    FDatabasesView = new TDatabasesView(FLogger, FMessages, std::move(databaseHooks));
    splitter->addWidget(FDatabasesView);
    if (FRuns == nullptr) {
        return; // nothing to run tasks with
    }
    TTasksPageHooks hooks;
    hooks.Icon = [this](TDatabaseType AType) { return FDatabaseIcons.Icon(AType); };
    hooks.SetStatusText = [this](const QString& AText) { SetStatusText(AText); };
    // Goes into the same queue as the logger's lines, so both kinds appear in the order in which
    // they arrived.
    hooks.AppendLogLine = [this](const QString& ALine) { FSettingsPage->LogView()->Feed()->Post(ALine); };
    hooks.SelectedServer = [this](TDetectedDatabase& AServer, TDatabaseConnection& AConnection) {
        return FDatabasesView != nullptr && FDatabasesView->ProposalForSelected(AServer, AConnection);
    };
    hooks.ShowProgress = [this](const TRunProgressSnapshot& AProgress) {
        if (FDashboardPage != nullptr) {
            FDashboardPage->ShowRunProgress(AProgress);
        }
    };
    FTasksPage = new TTasksPage(*FConfigManager, FLogger, FMessages, *FRuns, std::move(hooks));
    FTasksPage->setObjectName("TasksPage");
    splitter->addWidget(FTasksPage);
    // Extra height goes to the task list at index 1. The sizes below act as proportions when they
    // do not fit the real height: 230 of 790 leaves the databases list about 29 percent.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 560});
    footer(FTasksPage);
    connect(FTasksPage, &TTasksPage::testBackupRequested, FDatabasesView,
            &TDatabasesView::mnuTestConnectionClick);
}

// The scan and the hooks of both lists write to this one label, so the latest text replaces the
// one before.
void TfrmMain::SetStatusText(const QString& AText) {
    FStatusText->SetFullText(AText);
}
