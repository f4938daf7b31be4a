#pragma once
// The database servers the scan found, on the "Yedekleme" page above the task
// list: one row per server with its saved-connection status, the scan
// button, the connection dialog (double-click) and the popup menu (test the
// connection, delete the saved details, create a backup task for the
// server). It keeps the connection-status map and the selected service.

#include "core/CommonTypes.h"
#include "discovery/DBDetector.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class IMessageService;
class QAction;
class QMenu;
class QPushButton;
class QTableWidget;
class TConnectionManager;
class TDBDetector;
class TLogger;

// What the view needs from the window around it; every member may be empty.
struct TDatabasesViewHooks {
    std::function<QIcon(TDatabaseType)> Icon;          // the window's database icons
    std::function<void(const QString&)> SetStatusText; // the status bar's text
    std::function<void()> RefreshTaskList;             // rebuild the task list
    std::function<void()> ScanSystem;                  // the detector's scan of the machine
    // Opens the task editor for a new task of the server with the connection.
    std::function<void(const TDetectedDatabase&, const TDatabaseConnection&)> CreateTask;
};

class TDatabasesView : public QWidget {
    Q_OBJECT
public:
    TDatabasesView(TLogger& ALogger, IMessageService& AMessages, TDatabasesViewHooks AHooks,
                   QWidget* AParent = nullptr);
    ~TDatabasesView() override;

    // The detector and the saved-connection store the view works with (not
    // owned); nullptr for both when the window lets them go. Without them
    // every command does nothing.
    void Attach(TDBDetector* ADetector, TConnectionManager* AConnections);

    // Marks every service with a readable saved connection as connected.
    void LoadConnectionStatuses();
    // Rebuilds the rows from the detector's results, keeping the selected
    // service; selects the first row silently when none is selected.
    void RefreshDatabaseList();
    void SelectDatabase(const std::string& AServiceName, bool ASilent);

    // Command handlers (also reached through the list, the button and the menu).
    void btnScanDatabasesClick();
    void lvDatabasesClick();
    void lvDatabasesDblClick();
    void mnuTestConnectionClick();
    void mnuDeleteConnectionClick();
    void mnuCreateBackupTaskClick();

    const std::string& SelectedDatabase() const { return FSelectedDatabase; }
    // "Bağlantı Başarılı", "Bağlantı Hatalı" or "Test Edilmedi" for a service.
    QString ConnectionStatusText(const std::string& AServiceName) const;
    QMenu* PopupMenu() const { return popupDatabases; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    // The detected database of the selected row, when it has one.
    bool SelectedDetected(TDetectedDatabase& ADatabase) const;
    int SelectedRow() const;
    void SetStatusText(const QString& AText);

    TLogger& FLogger;
    IMessageService& FMessages;
    TDatabasesViewHooks FHooks;
    TDBDetector* FDetector = nullptr;
    TConnectionManager* FConnections = nullptr;
    // Keyed by the saved-record form of the service name (see
    // TConnectionManager::SanitizeKeyName), the form the start-up load gets.
    std::map<std::string, bool> FConnectionStatus;
    std::string FSelectedDatabase;

    QPushButton* btnScanDatabases = nullptr;
    QTableWidget* lvDatabases = nullptr;
    QMenu* popupDatabases = nullptr;
};
