#pragma once
// The one list of database engines the program knows: for each its names,
// default port, fixed database names, how it signs in, the endings of the
// files its backups write, the client programs it needs, and the functions
// that back it up, list its databases and check a connection. Everything
// above the core that differs by engine reads this table. Adding an engine is
// one module with its functions and one row here, plus what the lower layers
// keep of their own, which may not read this table: the type and the name
// config.json stores it under (core/CommonTypes), how the detector finds it
// on a machine (discovery), and its icon.

#include "core/CommonTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a server of the engine takes a log-on.
enum class TSignInStyle {
    UserAndPassword, // a user name and a password
    WindowsOrUser,   // the Windows account, or a user and password (SQL Server)
    PasswordOnly,    // no user name, an optional password (Redis)
};

// The backup of one task into the target folder (it exists), with the run's
// one timestamp; sets AResult's file and size, raises EKestrivoError on failure.
using TEngineBackup = void (*)(const TBackupTask& ATask, const std::string& ATargetFolder,
                               TBackupResult& AResult, const std::string& ATimestamp);
// The server's databases; raises EKestrivoError with the reason.
using TEngineListing = std::vector<std::string> (*)(const TDatabaseConnection& AConnection);
// Returns normally only when the server answered; raises with the reason.
using TEngineCheck = void (*)(const TDatabaseConnection& AConnection);

// What a restore hands an engine: the plain backup file (its digest already
// checked against the run journal), the database it was taken of, and where
// it goes.
struct TRestoreRequest {
    TConnectionInfo Connection; // the task's
    std::string File;           // the plain backup file to read
    std::string FileName;       // the name the run gave it (its ending tells ".gz")
    std::string Database;       // the database the backup was taken of
    // The database to restore into; Firebird: its file (or the server's
    // path); Redis: the folder the snapshot is copied to.
    std::string Target;
    // The user named Target again to restore over it: without that an
    // existing target is refused.
    bool Overwrite = false;
};
// Checks the file with the engine's reader, then restores it into the
// target through the engine's own tool, the log-on off the command line.
// A database it made for a restore that failed is dropped again. Returns
// what the user is to be told besides (Redis: how to load the snapshot);
// raises EKestrivoError with the reason (and the target's state).
using TEngineRestore = std::string (*)(const TRestoreRequest& ARequest);

// A test restore's scratch target checked against the database the backup
// was taken of (ARequest.Database, on the same server, as it is now): what
// was found ("12 tablo", "veritabanı açıldı"); raises EKestrivoError with
// what differs or why the target could not be read.
using TEngineRestoreCheck = std::string (*)(const TRestoreRequest& ARequest);
// Removes a test restore's scratch target when it is there (a database
// dropped, a file removed); raises EKestrivoError with the reason when it
// cannot.
using TEngineRestoreDrop = void (*)(const TRestoreRequest& ARequest);

// "\"<target>\" zaten var ...": a restore over an existing database the user did not name again.
std::string RestoreTargetExistsText(const std::string& ATarget);

// How a run's client reaches its server, for the short reachability check
// made before the client starts.
enum class TServerReach {
    NotChecked,       // named instances, local services, engines not met yet
    TcpWhenHostGiven, // a host name (not a socket folder) means TCP
    TcpUnlessSocket,  // as above, but "localhost" without a port is the local socket
};

// What a restore's target names.
enum class TRestoreTargetKind {
    Database, // a database on the server
    File,     // a database file (Firebird, InterBase)
    Folder,   // a folder the backup is copied to, the user's to name (Redis)
};

struct TEngineRow {
    TDatabaseType Type;
    const char* Key;         // on the command line and in JSON: "mssql", "postgresql", ...
    const char* DisplayName; // "Microsoft SQL Server": the dialogs and the proposed task name
    const char* ShortName;   // "SQL Server": the task list
    const char* IconName;    // the icon resource's name
    int32_t DefaultPort;     // 0 when the engine has none of its own
    TSignInStyle SignIn;
    // What the connection's database field holds at first ("master"), and its
    // label when it is no database name (Redis: the index); empty: the default.
    const char* ConnectionDatabase;
    const char* DatabaseFieldLabel;
    // Offered when the server cannot be asked, so a task can still be made.
    std::vector<std::string> FixedDatabases;
    // The endings of the files a run writes, without the leading dot.
    std::vector<std::string> FileEndings;
    // The client programs a run or a check starts.
    std::vector<std::string> Tools;
    // The server writes the backup files under its own account (not this
    // program or its tools), so the folders it writes into stay open to it
    // rather than being made for this program's user alone.
    bool ServerWritesFiles;
    TEngineBackup Backup;
    TEngineListing ListDatabases; // nullptr: the server cannot be asked yet
    TEngineCheck CheckConnection; // nullptr: the server cannot be asked yet
    // The service a server text stands for; nullptr: the trimmed text itself.
    std::string (*ServiceName)(const std::string& AServer);
    TServerReach Reach = TServerReach::NotChecked;
    // Takes differential and log backups besides full ones.
    bool BackupTypes = false;
    // nullptr: restoring is not there yet for the engine.
    TEngineRestore Restore = nullptr;
    TRestoreTargetKind RestoreTarget = TRestoreTargetKind::Database;
    // The test restore ("Geri yükleme testi") of a run's backup into a
    // scratch target: its check and its removal; nullptr: the engine has none.
    TEngineRestoreCheck CheckRestored = nullptr;
    TEngineRestoreDrop DropRestored = nullptr;
};

// Every engine, in the order the task editor lists them.
const std::vector<TEngineRow>& EngineRows();

// The row of a type; a value outside the enumeration gets the first row.
const TEngineRow& EngineRow(TDatabaseType AType);

// The row whose Key is AKey (ASCII letters without regard to case), or nullptr.
const TEngineRow* EngineRowByKey(std::string_view AKey);

// The keys joined with "|", for messages and help texts.
std::string EngineKeys();

// Every ending of every engine, each with its leading dot and once, longest
// first where one ends another (".sql.gz" before ".sql").
const std::vector<std::string>& BackupFileExtensions();

// True when AFileName ends in one of BackupFileExtensions (ASCII letters
// compared without regard to case) and has a name before it.
bool IsBackupFileName(const std::string& AFileName);

// The service a server text stands for (SQL Server: "MSSQLSERVER" or
// "MSSQL$<instance>"); every other engine: the trimmed text.
std::string ServerToServiceName(TDatabaseType AType, const std::string& AServer);

struct TServerEndpoint {
    std::string Host;
    int32_t Port = 0;
};
// Where the task's client will open a TCP connection (the engine's own port
// when none is stored), or nothing when it does not go over TCP or the
// engine is not checked so.
std::optional<TServerEndpoint> ServerTcpEndpoint(const TBackupTask& ATask);

// The task's database server in one line, for the notification mail: the
// engine, the host and port (the engine's own port when none is stored) and
// the databases: "PostgreSQL, localhost:5432 (muhasebe, stok)".
std::string DatabaseServerText(const TBackupTask& ATask);
