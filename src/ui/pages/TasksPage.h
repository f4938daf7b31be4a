#pragma once
// The "Yedekleme" page: the stored backup tasks (all, active, passive), their
// creation, editing, copying and deletion through the task editor, starting a
// backup by hand through the run owner, the status and list after a finished
// run, and the once-a-second check that asks the run owner to start the first
// due scheduled task.

#include "core/CommonTypes.h"
#include "discovery/DBDetector.h"

#include <QIcon>
#include <QWidget>

#include <exception>
#include <functional>
#include <string>
#include <vector>

class IMessageService;
class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QTableWidget;
class QTimer;
class TRunOwner;
struct TRunRecord;
struct TRunProgressSnapshot;
class TConfigManager;
class TLogger;
class TfrmBackupTask;

// What the page needs from the window around it. Every member may be left
// empty; the page then does without it.
struct TTasksPageHooks {
    std::function<QIcon(TDatabaseType)> Icon;                    // the window's database icons
    std::function<void(const QString&)> SetStatusText;           // the status bar's text (replaced)
    std::function<void(const QString&)> AppendLogLine;           // one line added to the log view
    std::function<std::vector<TDetectedDatabase>()> ScanMachine; // the editor's scan; empty = this machine
    // The server selected in the servers list and its saved details (else
    // the proposal for it): what "Yeni Görev" starts from. False: none.
    std::function<bool(TDetectedDatabase&, TDatabaseConnection&)> SelectedServer;
    // The running backup's progress, twice a second while it goes.
    std::function<void(const TRunProgressSnapshot&)> ShowProgress;
};

class TTasksPage : public QWidget {
    Q_OBJECT
public:
    enum class TTaskFilter { All, Active, Passive };

    // Listens to the run owner (until destruction), loads the tasks and
    // starts the due-task timer.
    TTasksPage(TConfigManager& AConfig, TLogger& ALogger, IMessageService& AMessages, TRunOwner& ARuns,
               TTasksPageHooks AHooks, QWidget* AParent = nullptr);
    ~TTasksPage() override;

    // Refills the task list from the store, recomputing every next run.
    void ReloadTasks();
    // Rebuilds the rows of the showing tab; no row is selected afterwards.
    void RefreshTaskList();
    // The task of the selected row, or nullptr.
    TBackupTask* GetSelectedTask() const;

    // A finished run, as the run owner announces it: the status bar's text
    // and the rebuilt list.
    void OnRunFinished(const TRunRecord& ARecord);
    // One tick of the due-task check.
    void tmrSchedulerTimer();

    // Command handlers (also reached through the page's buttons).
    void mnuCreateBackupTaskClick();
    // The same for a given server and connection instead of a fresh scan.
    void CreateTaskFor(const TDetectedDatabase& AServer, const TDatabaseConnection& AConnection);
    void btnEditTaskClick();
    void btnDeleteTaskClick();
    void btnCopyTaskClick();
    void btnRunTaskClick();
    void btnCancelBackupClick();
    void btnPauseBackupClick();
    void ShowRunProgress();

    TTaskFilter Filter() const { return FFilter; }
    void SetFilter(TTaskFilter AFilter);
    const std::vector<TBackupTask*>& TaskList() const { return FTaskList; }
    QTimer* SchedulerTimer() const { return tmrScheduler; }

signals:
    void testBackupRequested(); // "Test Yedekleme": the databases page's connection dialog
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    // Shows the editor prepared by APrepare and stores the new task on OK.
    void CreateTask(const std::function<void(TfrmBackupTask&)>& APrepare);
    void SelectTask(const std::string& ATaskID);
    void SetStatusText(const QString& AText);
    // The selected task, or nullptr after the warning.
    TBackupTask* SelectedOrWarn(const char* AWarning);
    void ShowError(const std::exception& AError);
    // Runs one change of the store and shows its error. The list is reloaded
    // and rebuilt after a change and after an error. True when it took place.
    bool ChangeStore(const std::function<bool()>& AChange);
    QString ShortTypeName(TDatabaseType AType) const;

    TConfigManager& FConfig;
    TLogger& FLogger;
    IMessageService& FMessages;
    TRunOwner& FRuns;
    int FRunListener = 0;
    TTasksPageHooks FHooks;

    std::vector<TBackupTask*> FTaskList;
    TTaskFilter FFilter = TTaskFilter::All;

    QButtonGroup* FTabs = nullptr;
    QTableWidget* lvTasks = nullptr;
    QTimer* tmrScheduler = nullptr;
    QTimer* tmrProgress = nullptr;
};
