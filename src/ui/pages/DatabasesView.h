#pragma once
// The database servers the scan found, on the "Yedekleme" page above the task
// list: one row per server with its saved-connection status, the scan
// button, the connection dialog (double-click) and the popup menu (test the
// connection, delete the saved details, create a backup task for the
// server). It keeps the connection-status map (each server's last check and
// when it was made) and the selected service.

#include "core/CommonTypes.h"
#include "discovery/DBDetector.h"

#include <QDateTime>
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

    // Checks again, each on a worker thread, every listed server with saved
    // details; the rows show "Kontrol Ediliyor..." until the answer comes.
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
    // "Bağlantı Başarılı", "Bağlantı Hatalı", "Kontrol Ediliyor..." or "Test Edilmedi" for a server.
    QString ConnectionStatusText(const TDetectedDatabase& ADatabase) const;
    // The selected server and what a new task for it starts from: its saved
    // details, else the proposal for it. False when no server is selected.
    bool ProposalForSelected(TDetectedDatabase& AServer, TDatabaseConnection& AConnection);
    // The number of connection checks still waiting for their answer.
    int PendingChecks() const { return FPendingChecks; }
    QMenu* PopupMenu() const { return popupDatabases; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    // The detected database of the selected row, when it has one.
    bool SelectedDetected(TDetectedDatabase& ADatabase) const;
    int SelectedRow() const;
    void SetStatusText(const QString& AText);
    // The server's saved details: under its own key, else under the service
    // name records were kept under before. False when there are none.
    bool LoadSaved(const TDetectedDatabase& ADatabase, TDatabaseConnection& AConnection);
    void RecordCheck(const std::string& AKey, bool ASucceeded, const QString& AReason);

    TLogger& FLogger;
    IMessageService& FMessages;
    TDatabasesViewHooks FHooks;
    TDBDetector* FDetector = nullptr;
    TConnectionManager* FConnections = nullptr;
    struct TConnectionCheck {
        enum class TState { Checking, Succeeded, Failed } State = TState::Checking;
        QDateTime CheckedAt; // invalid while checking
        QString Reason;      // why it failed
    };
    // Keyed by the saved-record form of the server's key (SavedConnectionKey,
    // then TConnectionManager::SanitizeKeyName).
    std::map<std::string, TConnectionCheck> FConnectionStatus;
    int FPendingChecks = 0;
    std::string FSelectedDatabase;

    QPushButton* btnScanDatabases = nullptr;
    QTableWidget* lvDatabases = nullptr;
    QMenu* popupDatabases = nullptr;
};
