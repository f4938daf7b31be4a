#pragma once
// The task editor's rules that need no window: the order of the type list,
// the fixed database names, the connection proposed for a server and its way
// into and out of a task, the checks made before saving, hand-added database
// names and the name of a task's copy. The window and the command line share
// them.

#include "backup/SchedulerUnit.h"
#include "core/CommonTypes.h"
#include "core/Destination.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace task_editor {

// The type combo's positions, in the engine table's order. A position
// outside counts as the first row; a type outside the list selects position 0.
TDatabaseType DBTypeAtPosition(int APosition);
int PositionOfDBType(TDatabaseType AType);
int DBTypeCount();

// The names offered when the server cannot be listed (the engine table's fixed names).
std::vector<std::string> FixedDatabaseNames(TDatabaseType AType);

// "<display name> - <server> Yedekleme", the name proposed for a new task.
std::string ProposedTaskName(TDatabaseType AType, const std::string& AServer);

// The connection the editor proposes for a server found on this machine:
// "localhost" (with "\\<instance>" for a named SQL Server instance), the
// server's port, the engine's connection database, and the Windows account where
// the engine signs in with it; every other engine opens its sign-in fields.
TDatabaseConnection ConnectionForServer(TDatabaseType AType, const std::string& AInstanceName, int32_t APort);

// The editor's connection for a stored task (the Windows account when no user is stored).
TDatabaseConnection ConnectionOfTask(const TBackupTask& ATask);

// Puts the connection into the task as the runs see it: host, port, database,
// the service, and the user and password unless the Windows account signs in.
void ApplyConnectionToTask(TBackupTask& ATask, const TDatabaseConnection& AConnection,
                           const std::string& AServiceName);

// True when the engine of AType may sign in with the Windows account.
bool UsesWindowsSignIn(TDatabaseType AType);

// The checks before saving, in order; the first that fails is reported.
enum class TEditorPage { General, Schedule };
enum class TEditorFocus { Unchanged, TaskName, Server, BackupPath, DayOfMonth, Port, Username };
struct TTaskFormValues {
    std::string TaskName;
    std::string Server;
    std::string BackupPath;
    int CheckedDatabases = 0;
    bool ScheduleEnabled = false;
    int ScheduleType = kScheduleDaily;
    int DayOfMonthIndex = 0; // -1 when no day is selected
    // The connection; without a type the sign-in is not checked.
    std::optional<TDatabaseType> DBType{};
    int64_t Port = 0; // 0: the engine's own port
    std::string Username{};
    bool UseWindowsAuth = false;
    // The checked databases' names: the longest sets how long the task name may be.
    std::vector<std::string> DatabaseNames{};
};
struct TValidationProblem {
    std::string Message;
    TEditorPage Page = TEditorPage::General;
    TEditorFocus Focus = TEditorFocus::Unchanged;
};
std::optional<TValidationProblem> ValidateTaskValues(const TTaskFormValues& AValues);

// How many bytes (UTF-8) of the task name fit into a backup file's name next
// to the longest of ADatabaseNames, the time stamp, the longest ending and
// the in-progress suffix, within the 255 a file name may have.
int MaxTaskNameBytes(const std::vector<std::string>& ADatabaseNames);

// A database name typed by the user, trimmed; raises EKestrivoError with the
// reason when it cannot name a database (empty, control characters, longer
// than 128 characters).
std::string CheckedDatabaseName(const std::string& AName);

// A stall limit as typed: whole minutes ("10", "10m") or seconds ("30s"),
// within kMinStallTimeoutSeconds..kMaxStallTimeoutSeconds; returns seconds,
// raises EKestrivoError with the reason otherwise.
int ParseStallTimeout(const std::string& AText);
// "10 dakika", "30 saniye".
std::string StallTimeoutText(int ASeconds);

// The editor's stall limit is whole minutes, 1 to kMaxStallTimeoutSeconds / 60.
inline constexpr int kMaxStallTimeoutMinutes = kMaxStallTimeoutSeconds / 60;
// A stored limit as the editor shows it: whole minutes, rounded up, at least 1.
int StallTimeoutMinutes(int ASeconds);
// The limit to store after the editor: the stored one when the minutes shown
// were left as they were (a limit in seconds, set on the command line, is
// kept), else the minutes given.
int StallTimeoutFromEditor(int AMinutes, int AStoredSeconds);

// Whether a task of the type may take differential and log backups (SQL
// Server); every other engine takes full backups.
bool BackupTypeChoosable(TDatabaseType AType);
// The type's name in the editor and `task show`: "Tam", "Fark (differential)",
// "İşlem günlüğü (log)".
std::string BackupTypeText(TBackupType AType);
// What the editor says under its choice: what the type asks of the database.
std::string BackupTypeNote(TBackupType AType);
// Differential and log backups hang on the ones before them: deleting them
// one by one would break the chain a restore needs.
inline constexpr const char* kRetentionOnlyFullBackups =
    "Saklama kuralları yalnızca tam yedek alan görevlerde kullanılabilir: fark ve işlem günlüğü "
    "yedeklerini tek tek silmek geri yükleme zincirini bozar.";
// Whether a task taking backups of the type may keep retention rules: full
// backups only.
bool RetentionAllowed(TBackupType AType);
// The refusal to store the rules on a task of the type (kRetentionOnlyFullBackups);
// nullopt when they may be stored (every rule off, or full backups).
std::optional<std::string> RetentionRefusal(const TRetentionSettings& ASettings, TBackupType AType);
inline constexpr const char* kBackupTypeOnlySqlServer =
    "Fark ve işlem günlüğü yedeği yalnızca SQL Server (mssql) görevlerinde seçilebilir.";

// A sealed task needs the key pair its runs seal to, made once. Where the
// user makes it, named in the refusal: the command line or the window.
enum class TSealKeyPlace { CommandLine, Settings };
// The refusal to save a task that would be sealed while no key pair exists;
// nullopt when it may be saved.
std::optional<std::string> SealingRefusal(bool AEncrypt, bool AKeysExist, TSealKeyPlace APlace);

// "<name> - Kopya", then "<name> - Kopya 2", "... 3" while ATaken says the
// name is in use. The name is shortened (by whole letters) so the copy's
// file-name part stays within AMaxBytes, as the editor would demand.
std::string CopyTaskName(const std::string& AName, int AMaxBytes,
                         const std::function<bool(const std::string&)>& ATaken);

// A copy of the task under a new ID and the given name that has never run:
// no last run or success, no last error, status idle; the next run is for the caller to compute.
TBackupTask CopyTask(const TBackupTask& ATask, const std::string& ANewName);

// One row of the editor's destination list.
struct TDestinationChoice {
    std::string ID;
    std::string Text; // "Bulut (S3) · s3://kova/gece"
    bool Checked = false;
};
// The stored destinations in the store's order, those the task copies to
// checked. An ID of the task that no destination has any more is dropped.
std::vector<TDestinationChoice> DestinationChoices(const std::vector<TDestination>& ADestinations,
                                                   const std::vector<std::string>& ATaskDestinations);
// What the task keeps: a task without destinations always keeps its local
// file, whatever the box said.
bool KeepLocalToSave(bool AKeepLocalChecked, size_t AChosenDestinations);

// The test restore's choices in the editor's order (off, each run, weekly)
// and their names there and in `task show`: "kapalı", "her yedeklemeden
// sonra", "haftalık".
std::vector<TRestoreTestMode> RestoreTestModes();
std::string RestoreTestText(TRestoreTestMode AMode);
// What the editor says under the choice for an engine: what the test does,
// or "<engine> için geri yükleme testi yok." for one that has none.
std::string RestoreTestNote(TDatabaseType AType);

} // namespace task_editor
