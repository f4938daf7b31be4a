#pragma once
// The task editor's rules that need no window: the order of the type list,
// the service name a server text stands for, the fixed database names, the
// two sqlcmd command lines (connection test and database list), reading the
// listing, building and reading back schedule expressions, the checks made
// before saving, hand-added database names and the name of a task's copy.

#include "backup/SqlServerBackup.h"
#include "core/CommonTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace task_editor {

// The type combo's positions: SQL Server, MySQL, PostgreSQL, Oracle,
// Firebird, Interbase, Redis, DB2. A position outside counts as SQL Server;
// a type outside the list selects position 0.
TDatabaseType DBTypeAtPosition(int APosition);
int PositionOfDBType(TDatabaseType AType);
int DBTypeCount();

// SQL Server: "MSSQLSERVER" without a backslash, else "MSSQL$" and the text
// after the last backslash. Every other type: the trimmed server text.
std::string ServerToServiceName(TDatabaseType AType, const std::string& AServer);

// The names offered for a type other than SQL Server (none for DB2).
std::vector<std::string> FixedDatabaseNames(TDatabaseType AType);

// "<display name> - <server> Yedekleme", the name proposed for a new task.
std::string ProposedTaskName(TDatabaseType AType, const std::string& AServer);

// A command line for sqlcmd and what its environment needs: the password
// travels in SQLCMDPASSWORD, never on the command line.
struct TSqlCmdCommand {
    std::string CommandLine;
    TCommandEnvironment Environment;
};

// Integrated log-on (-E) when AConnection.UseWindowsAuth is set or the user
// name is blank, else the SQL login of BuildSqlCmdLogon.
TSqlCmdLogon EditorLogon(const TDatabaseConnection& AConnection);
TSqlCmdCommand BuildConnectionTestCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection);
TSqlCmdCommand BuildDatabaseListCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                                        const std::string& AOutputFile);

inline constexpr const char* SSqlCmdNotFound = "sqlcmd.exe bulunamadı.";
inline constexpr const char* SListFailed = "Veritabanı listesi alınamadı. Bağlantı ayarlarını kontrol edin.";

// The listing's lines, trimmed, in order; empty lines and lines starting
// with "(" left out.
std::vector<std::string> ParseDatabaseList(const std::string& AText);

// Schedule types by combo position.
inline constexpr int kScheduleDaily = 0;
inline constexpr int kScheduleWeekly = 1;
inline constexpr int kScheduleMonthly = 2;

// What an expression sets in the schedule controls. Fields the expression
// does not name are left as the caller filled them.
struct TScheduleFields {
    int TypePosition = kScheduleDaily;
    int WeekdayPosition = 0; // 0 = Pazartesi ... 6 = Pazar
    int DayOfMonth = 1;      // 1..31
    int Hour = 1, Minute = 0, Second = 0;
};

// Reads a stored expression into AFields. Unknown or too short expressions
// change nothing and give false. A monthly day that is no item "1".."31"
// (as text, so "05" too) gives day 1; a weekday that is no integer gives
// Pazartesi, and so does one outside 1..7 (no such day). Raises
// EKestrivoError when the time piece is no time of day.
bool ReadScheduleExpression(const std::string& AExpression, TScheduleFields& AFields);

// "DAILY|hh:nn:ss", "WEEKLY|d|hh:nn:ss" or "MONTHLY|d|hh:nn:ss"; empty when
// scheduling is off.
std::string BuildScheduleExpression(bool AEnabled, const TScheduleFields& AFields);

// The checks before saving, in order; the first that fails is reported.
enum class TEditorPage { General, Schedule };
enum class TEditorFocus { Unchanged, TaskName, Server, BackupPath, DayOfMonth };
struct TTaskFormValues {
    std::string TaskName;
    std::string Server;
    std::string BackupPath;
    int CheckedDatabases = 0;
    bool ScheduleEnabled = false;
    int ScheduleType = kScheduleDaily;
    int DayOfMonthIndex = 0; // -1 when no day is selected
};
struct TValidationProblem {
    std::string Message;
    TEditorPage Page = TEditorPage::General;
    TEditorFocus Focus = TEditorFocus::Unchanged;
};
std::optional<TValidationProblem> ValidateTaskValues(const TTaskFormValues& AValues);

// A database name typed by the user, trimmed; raises EKestrivoError with the
// reason when it cannot name a database (empty, control characters, longer
// than 128 characters).
std::string CheckedDatabaseName(const std::string& AName);

// "<name> - Kopya", then "<name> - Kopya 2", "... 3" while ATaken says the
// name is in use.
std::string CopyTaskName(const std::string& AName, const std::function<bool(const std::string&)>& ATaken);

// A copy of the task under a new ID and the given name that has never run:
// no last run, status idle; the next run is for the caller to compute.
TBackupTask CopyTask(const TBackupTask& ATask, const std::string& ANewName);

} // namespace task_editor
