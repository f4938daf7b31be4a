#pragma once
// The program's main window: our own title bar, the five pages, the status
// bar, the tray icon and background mode, the log view's feed, the one-time
// start-up scan (with the saved connections' statuses and the databases
// list), the dashboard timer and the guarded exit. The pages are
// their own classes (src/ui/pages); this class is the shell around them.

#include "core/CommonTypes.h"
#include "ui/DatabaseIcons.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class TElidedLabel;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class IMessageService;
class TAuthManager;
class TConfigManager;
class TConnectionManager;
class TDBDetector;
class TDashboardPage;
class TDatabasesView;
class THistoryPage;
class TLogger;
class TRunOwner;
struct TRunRecord;
class TSettingsPage;
class TStoragePage;
class TTasksPage;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // FormCreate: the window is built but not shown; the tray icon is hidden.
    TfrmMain(TLogger& ALogger, IMessageService& AMessages, QWidget* AParent = nullptr);
    // FormDestroy.
    ~TfrmMain() override;

    // Called once after a successful login, before the event loop runs. The
    // stores and the run owner must outlive the window; without a run owner
    // the window has no task list.
    void Initialize(TAuthManager& AAuthManager, TConfigManager& AConfigManager, TRunOwner* ARuns);

    const TDatabaseIcons& DatabaseIcons() const { return FDatabaseIcons; }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    bool StartupScanDone() const { return FStartupScanDone; }

    // Brings the window back from minimized or hidden, to the front.
    void ShowMainWindow();

public slots:
    void TrayIconClick();
    void TrayIconDblClick();
    void mnuShowAppClick();
    void mnuViewLogsClick();
    void mnuExitClick();
    void btnExitClick();
    void btnMinimizeToTrayClick();
    void MinButtonClick();
    void MaxButtonClick();
    void CloseButtonClick();
    void imgLogoClick();
    void StartupScanTimer();
    void Timer1Timer();
    void ModernPlaceholderClick();

protected:
    // FormCloseQuery, then FormClose when the close is allowed.
    void closeEvent(QCloseEvent* AEvent) override;
    // The detector's scan of the machine, run by the start-up scan and the
    // databases list's scan button.
    virtual void ScanSystem();
    // The window's detector (nullptr before Initialize and after closing).
    TDBDetector* Detector() const { return FDBDetector.get(); }

private:
    void BuildTitleBar();
    void BuildPages();
    void BuildStatusBar();
    void LoadDatabaseIcons();
    void ApplyModernLayout();
    void SetupTrayIcon();
    void SendToBackground();
    void RestoreFromTray();
    void RunStartupScan();
    bool RequestAuthorization(const QString& APrompt);
    void FormClose();
    void SetStatusText(const QString& AText);
    void RefreshPages();
    void RefreshShowingPage();
    void NotifyRunFinished(const TRunRecord& ARecord);
    void CreatePages();
    QString VendorWebAddress() const;

    TLogger& FLogger;
    IMessageService& FMessages;

    TAuthManager* FAuthManager = nullptr;
    TConfigManager* FConfigManager = nullptr;
    std::unique_ptr<TDBDetector> FDBDetector;
    std::unique_ptr<TConnectionManager> FConnectionManager;
    bool FMinimizeToTray = false;
    bool FAllowClose = false;
    bool FStartupScanDone = false;
    bool FLogListenerRegistered = false;
    TRunOwner* FRuns = nullptr;
    int FRunListener = 0; // the window's listener on the run owner, 0 for none

    TDatabaseIcons FDatabaseIcons; // imgDatabaseIcons
    QWidget* FTitleBar = nullptr;
    QToolButton* FLogoButton = nullptr;
    QTabWidget* FPageControl = nullptr;
    // The tabs, in order; each holds its page once Initialize has made it.
    enum {
        DashboardPageIndex,
        TasksPageIndex,
        HistoryPageIndex,
        SettingsPageIndex,
        StoragePageIndex,
        PageCount
    };
    QWidget* FPageHosts[PageCount] = {};
    TDashboardPage* FDashboardPage = nullptr;
    TTasksPage* FTasksPage = nullptr; // made by Initialize
    // Above the task list; it keeps the connection statuses and the selected service.
    TDatabasesView* FDatabasesView = nullptr;
    THistoryPage* FHistoryPage = nullptr;
    TSettingsPage* FSettingsPage = nullptr;
    TStoragePage* FStoragePage = nullptr;
    QStatusBar* FStatusBar = nullptr;
    TElidedLabel* FStatusText = nullptr;
    QLabel* FLogWarningPanel = nullptr; // says the log cannot be written, once it cannot
    QLabel* FWebAddressPanel = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;
    QMenu* FTrayMenu = nullptr;
    QTimer* FStartupScanTimer = nullptr; // tmrStartupScan
    QTimer* FDashboardTimer = nullptr;   // Timer1
};
