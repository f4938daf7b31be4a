#pragma once
// The task editor: a modal dialog in which the user creates a backup task or
// edits one. It proposes the first server a fresh scan finds, lists the
// server's databases through its client (fixed names for Oracle and DB2,
// plus names the user adds by hand), tests the connection, and builds the
// schedule expression.

#include "backup/RunJournal.h"
#include "backup/TaskEditorLogic.h"
#include "core/Destination.h"
#include "discovery/DBDetector.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IMessageService;
class QCheckBox;
class QSpinBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimeEdit;

class TfrmBackupTask : public QDialog {
    Q_OBJECT
public:
    // The machine scan behind the proposal of a new task; empty = a
    // TDBDetector over this machine with the process-wide logger.
    using TScanFunction = std::function<std::vector<TDetectedDatabase>()>;

    explicit TfrmBackupTask(IMessageService& AMessages, QWidget* AParent = nullptr, TScanFunction AScan = {});
    ~TfrmBackupTask() override;

    // A new task from a fresh scan of the machine.
    void InitializeNewTask();
    // A new task for the given server and connection.
    void InitializeNewTask(const TDetectedDatabase& ADetectedDB, const TDatabaseConnection& AConnection);
    // Shows an existing task; raises EKestrivoError when its schedule time
    // cannot be read (the dialog should then not be shown).
    void LoadExistingTask(TBackupTask& ATask);

    // The task as entered. For an existing task the object given to
    // LoadExistingTask is changed in place and a copy comes back; a new task
    // comes back with its constructor's ID and times.
    TBackupTask GetTask();
    bool IsNewTask() const { return FIsNewTask; }

    // The connection proposed for a detected server: localhost (with the
    // instance for SQL Server), its port, the engine's usual database.
    static TDatabaseConnection ConnectionForServer(const TDetectedDatabase& AServer);

    // Where the sealing keys a sealed task needs are looked for (the
    // program's own folder unless set).
    void SetSealKeysFolder(const std::filesystem::path& AFolder) { FSealKeysFolder = AFolder; }
    // The run journal whose runs of the task the retention preview counts;
    // without one (or for a new task) there is nothing to delete.
    void SetRunJournal(const std::string& APath);

    // The stored destinations the "Hedefler" page offers (the store's
    // order), before the task is loaded. Without it the task's destinations
    // and local copy are left as they are.
    void SetDestinations(const std::vector<TDestination>& ADestinations);

    // The check before OK; shows the first problem and gives false. A task
    // to be sealed is refused while no sealing key has been made.
    bool ValidateTask();
    // True when the server answers (the engines with a client) or the server
    // field is not blank (Oracle, DB2); raises with the reason when the
    // client cannot be run or the server refused. Asked on a worker thread.
    bool CheckConnection();
    // Fills the list from the server (fixed names for Oracle and DB2); when
    // the server cannot be asked, the names every such server has and the
    // reason in red.
    void LoadDatabaseList();

private:
    void BuildControls();
    QWidget* BuildGeneralPage();
    QWidget* BuildSchedulePage();
    QWidget* BuildDestinationsPage();
    // Lists the destinations with the given IDs ticked.
    void FillDestinations(const std::vector<std::string>& AChecked);
    std::vector<std::string> CheckedDestinations() const;
    // "Yerel kopyayı sakla" means something only with a destination ticked.
    void UpdateKeepLocalControl();
    TDatabaseType GetSelectedDBType() const;
    void ProposeDetectedConnection();
    // Puts the proposed name for the connection into the name field.
    void ProposeTaskName();
    void LoadConnectionToControls(const TDetectedDatabase& ADetectedDB,
                                  const TDatabaseConnection& AConnection);
    void ReadConnectionFromControls();
    void UpdateScheduleControls();
    void SetStatus(const QString& AText, const QColor& AColour);
    // Checks the item with the text (ASCII case ignored), appending it when missing.
    void CheckDatabaseItem(const QString& AName);

    void cmbDBTypeChange();
    void UpdateBackupTypeControls();
    // The backup type the task would be saved with.
    TBackupType SelectedBackupType() const;
    TRetentionSettings RetentionFromControls() const;
    // Enables the retention group for full backups only (saying why
    // otherwise), the spins whose rule is ticked, and refreshes the preview.
    void UpdateRetentionControls();
    // Reads the loaded task's runs from the run journal, once per task.
    void LoadRetentionRuns();
    void chkWindowsAuthClick();
    void btnTestConnectionClick();
    void btnRefreshDatabasesClick();
    void btnAddDatabaseClick();
    void btnBrowseClick();
    void btnSaveClick();

    IMessageService& FMessages;
    TScanFunction FScan;
    TDetectedDatabase FDetectedDB;
    TDatabaseConnection FConnection;
    TBackupTask* FTask = nullptr;
    std::unique_ptr<TBackupTask> FNewTask;
    bool FIsNewTask = true;
    QString FProposedName;                      // the name the editor proposed; empty for a stored task
    std::filesystem::path FSealKeysFolder;      // empty: the program's own
    std::string FJournalPath;                   // empty: no preview of what retention deletes
    std::vector<TJournalRecord> FRetentionRuns; // the loaded task's runs retention may still delete
    std::string FRetentionRunsError;            // why they could not be read

    QTabWidget* FPages = nullptr;
    QWidget* tabGeneral = nullptr;
    QWidget* tabSchedule = nullptr;
    QWidget* tabDestinations = nullptr;
    std::vector<TDestination> FDestinations;
    bool FDestinationsKnown = false; // SetDestinations was called
    QListWidget* lstDestinations = nullptr;
    QCheckBox* chkKeepLocal = nullptr;
    QLabel* lblDestinationsNote = nullptr;
    QLineEdit* edtTaskName = nullptr;
    QComboBox* cmbDBType = nullptr;
    QLineEdit* edtDBType = nullptr;
    QLineEdit* edtServer = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtConnectionDatabase = nullptr;
    QCheckBox* chkWindowsAuth = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btnTestConnection = nullptr;
    QListWidget* chkListDatabases = nullptr;
    QPushButton* btnRefreshDatabases = nullptr;
    QLineEdit* edtAddDatabase = nullptr;
    QPushButton* btnAddDatabase = nullptr;
    QLineEdit* edtBackupPath = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* chkCompressBackup = nullptr;
    // Sealed with the program's key (age); needs the key made in "Ayarlar".
    QCheckBox* chkEncryptBackup = nullptr;
    QCheckBox* chkEnabled = nullptr;
    // How long a tool may show no progress before the run ends it, in minutes.
    QSpinBox* spnStallTimeout = nullptr;
    // Full, differential or log: SQL Server only, with what the type asks.
    QComboBox* cmbBackupType = nullptr;
    QLabel* lblBackupTypeNote = nullptr;
    // "Geri yükleme testi": off, after each run or weekly, with what it does for the engine.
    QComboBox* cmbRestoreTest = nullptr;
    QLabel* lblRestoreTestNote = nullptr;
    QLabel* lblStatus = nullptr;
    QCheckBox* chkEnableSchedule = nullptr;
    // Retention: the newest N successful backups, those younger than N days,
    // and the newest of each of the last N days, weeks and months (0 = off).
    QGroupBox* grpRetention = nullptr;
    QCheckBox* chkKeepLast = nullptr;
    QSpinBox* spnKeepLast = nullptr;
    QCheckBox* chkKeepDays = nullptr;
    QSpinBox* spnKeepDays = nullptr;
    QSpinBox* spnKeepDaily = nullptr;
    QSpinBox* spnKeepWeekly = nullptr;
    QSpinBox* spnKeepMonthly = nullptr;
    QLabel* lblRetentionNote = nullptr;    // why the group is off for a chain of differentials or logs
    QLabel* lblRetentionPreview = nullptr; // what the settings would delete now
    QLabel* lblScheduleType = nullptr;
    QComboBox* cmbScheduleType = nullptr;
    QLabel* lblScheduleTime = nullptr;
    QTimeEdit* dtpScheduleTime = nullptr;
    QLabel* lblDayOfWeek = nullptr;
    QComboBox* cmbDayOfWeek = nullptr;
    QLabel* lblDayOfMonth = nullptr;
    QComboBox* cmbDayOfMonth = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};
