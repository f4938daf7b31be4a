/*
 * Builds the table of database engines once, on first use, and answers every lookup from it.
 * MakeRows fills the rows and then joins a second, smaller table of restore functions to them by
 * type; EngineRows keeps the result for the rest of the program, so references and pointers into
 * it stay good. The other functions scan these rows: by type, by key, for the file endings, or to
 * turn a task's connection into a service name, a TCP endpoint or a line of text.
 */
#include "backup/EngineTable.h"

#include "backup/Db2Backup.h"
#include "backup/FirebirdBackup.h"
#include "backup/MySqlBackup.h"
#include "backup/OracleBackup.h"
#include "backup/PostgreSqlBackup.h"
#include "backup/RedisBackup.h"
#include "backup/SqlServerBackup.h"
#include "core/StrUtils.h"

#include <algorithm>

namespace {

// The values are positional, so they must follow the field order of TEngineRow exactly. A row may
// stop early and the fields left out take their defaults: Oracle and DB2 end after ServiceName,
// which gives them NotChecked and no BackupTypes, while SQL Server alone goes on to set
// BackupTypes to true.
std::vector<TEngineRow> MakeRows() {
    using S = TSignInStyle;
    // In the task editor's order.
    std::vector<TEngineRow> rows = {
        {dtMSSQL,
         "mssql",
         "Microsoft SQL Server",
         "SQL Server",
         "MSSQL_ICON",
         1433,
         S::WindowsOrUser,
         "master",
         "",
         {"master", "model", "msdb"},
         {"bak", "trn"},
         {"sqlcmd"},
         true,
         BackupSqlServer,
         ListSqlServerDatabases,
         CheckSqlServerConnection,
         SqlServerServiceName,
         TServerReach::NotChecked,
         true},
        {dtMySQL,
         "mysql",
         "MySQL",
         "MySQL",
         "MYSQL_ICON",
         3306,
         S::UserAndPassword,
         "mysql",
         "",
         {"mysql", "information_schema", "performance_schema"},
         {"sql.gz", "sql"},
         {"mariadb-dump", "mysqldump", "mariadb", "mysql"},
         false,
         BackupMySql,
         ListMySqlDatabases,
         CheckMySqlConnection,
         nullptr,
         TServerReach::TcpUnlessSocket},
        {dtPostgreSQL,
         "postgresql",
         "PostgreSQL",
         "PostgreSQL",
         "POSTGRESQL_ICON",
         5432,
         S::UserAndPassword,
         "postgres",
         "",
         {"postgres"},
         {"dump"},
         {"pg_dump", "pg_restore", "psql"},
         false,
         BackupPostgreSql,
         ListPostgreSqlDatabases,
         CheckPostgreSqlConnection,
         nullptr,
         TServerReach::TcpWhenHostGiven},
        {dtOracle,
         "oracle",
         "Oracle Database",
         "Oracle",
         "ORACLE_ICON",
         1521,
         S::UserAndPassword,
         "",
         "",
         {"ORCL", "SYSTEM"},
         {"dmp"},
         {"expdp", "sqlplus"},
         true,
         BackupOracle,
         nullptr,
         nullptr,
         nullptr},
        {dtFirebird,
         "firebird",
         "Firebird",
         "Firebird",
         "FIREBIRD_ICON",
         3050,
         S::UserAndPassword,
         "",
         "",
         {"EMPLOYEE.FDB", "TEST_DATA.FDB"},
         {"fbk.gz", "fbk"},
         {"gbak", "isql-fb", "isql"},
         false,
         BackupFirebird,
         ListFirebirdDatabases,
         CheckFirebirdConnection,
         nullptr,
         TServerReach::TcpWhenHostGiven},
        {dtInterbase,
         "interbase",
         "Interbase",
         "Interbase",
         "INTERBASE_ICON",
         3050,
         S::UserAndPassword,
         "",
         "",
         {"EMPLOYEE.GDB", "SALES.GDB"},
         {"fbk.gz", "fbk"},
         {"gbak", "isql"},
         false,
         BackupFirebird,
         ListFirebirdDatabases,
         CheckFirebirdConnection,
         nullptr,
         TServerReach::TcpWhenHostGiven},
        {dtRedis,
         "redis",
         "Redis",
         "Redis",
         "REDIS_ICON",
         6379,
         S::PasswordOnly,
         "0",
         "Database Index:",
         {"db0", "db1"},
         {"rdb"},
         {"redis-cli", "redis-check-rdb"},
         false,
         BackupRedis,
         ListRedisDatabases,
         CheckRedisConnection,
         nullptr,
         TServerReach::TcpWhenHostGiven},
        {dtDB2,
         "db2",
         "IBM DB2",
         "DB2",
         "DB2_ICON",
         50000,
         S::UserAndPassword,
         "",
         "",
         {},
         {"001"},
         {"db2", "db2ckbkp", "db2cmd"},
         true,
         BackupDb2,
         nullptr,
         nullptr,
         nullptr},
    };
    // Restore fields are kept out of the rows above, where they would have to follow Reach and
    // BackupTypes by position in each row.
    struct TRestoreWay {
        TDatabaseType Type;
        TEngineRestore Restore;
        TRestoreTargetKind Target;
        TEngineRestoreCheck Check;
        TEngineRestoreDrop Drop;
    };
    // An engine with no entry here keeps a null Restore, as Oracle and DB2 do. SQL Server and
    // Redis can be restored but have no test restore, hence their two nulls.
    const TRestoreWay restores[] = {
        {dtMSSQL, RestoreSqlServer, TRestoreTargetKind::Database, nullptr, nullptr},
        {dtMySQL, RestoreMySql, TRestoreTargetKind::Database, CheckRestoredMySql, DropRestoredMySql},
        {dtPostgreSQL, RestorePostgreSql, TRestoreTargetKind::Database, CheckRestoredPostgreSql,
         DropRestoredPostgreSql},
        {dtFirebird, RestoreFirebird, TRestoreTargetKind::File, CheckRestoredFirebird, DropRestoredFirebird},
        {dtInterbase, RestoreFirebird, TRestoreTargetKind::File, CheckRestoredFirebird, DropRestoredFirebird},
        {dtRedis, RestoreRedis, TRestoreTargetKind::Folder, nullptr, nullptr},
    };
    // Joins by type, so the order of the two tables need not match.
    for (TEngineRow& row : rows) {
        for (const TRestoreWay& way : restores) {
            if (row.Type == way.Type) {
                row.Restore = way.Restore;
                row.RestoreTarget = way.Target;
                row.CheckRestored = way.Check;
                row.DropRestored = way.Drop;
            }
        }
    }
    return rows;
}

} // namespace

std::string RestoreTargetExistsText(const std::string& ATarget) {
    return "\"" + ATarget +
           "\" zaten var; var olan bir veritabanının üzerine ancak adı onay olarak yeniden verilirse geri "
           "yüklenir (--overwrite " +
           ATarget + ").";
}

// The local static is built by the first caller, and C++ makes that safe when several threads
// arrive at once. The vector is const and never changes afterwards, which is what lets EngineRow
// and EngineRowByKey hand out references and pointers to its elements.
const std::vector<TEngineRow>& EngineRows() {
    static const std::vector<TEngineRow> rows = MakeRows();
    return rows;
}

const TEngineRow& EngineRow(TDatabaseType AType) {
    for (const TEngineRow& row : EngineRows()) {
        if (row.Type == AType) {
            return row;
        }
    }
    // A type without a row gets the SQL Server row, so callers need no null check, but moving
    // another engine to the top of the table changes this fallback.
    return EngineRows().front();
}

const TEngineRow* EngineRowByKey(std::string_view AKey) {
    for (const TEngineRow& row : EngineRows()) {
        if (SameTextAscii(row.Key, AKey)) {
            return &row;
        }
    }
    // Unlike EngineRow there is no fallback: an unknown key gives a null pointer that the caller
    // has to test.
    return nullptr;
}

// With the present rows the result is
// "mssql|mysql|postgresql|oracle|firebird|interbase|redis|db2".
std::string EngineKeys() {
    std::string keys;
    for (const TEngineRow& row : EngineRows()) {
        keys += (keys.empty() ? "" : "|") + std::string(row.Key);
    }
    return keys;
}

const std::vector<std::string>& BackupFileExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list;
        for (const TEngineRow& row : EngineRows()) {
            for (const std::string& ending : row.FileEndings) {
                std::string dotted = "." + ending;
                // Interbase repeats Firebird's "fbk.gz" and "fbk"; the search keeps each ending
                // once.
                if (std::find(list.begin(), list.end(), dotted) == list.end()) {
                    list.push_back(dotted);
                }
            }
        }
        // A longer ending before one it ends with, so a match names the whole ending.
        std::stable_sort(list.begin(), list.end(),
                         [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
        // The stable sort leaves endings of equal length in table order: ".sql.gz" and ".fbk.gz"
        // come first, then ".dump", then the four-character ones from ".bak" to ".001".
        return list;
    }();
    return extensions;
}

bool IsBackupFileName(const std::string& AFileName) {
    for (const std::string& extension : BackupFileExtensions()) {
        // The strict comparison refuses a name that is nothing but an ending, such as ".bak", and
        // is tested first so that the substr offset cannot wrap below zero. "stok.SQL.GZ" passes.
        if (AFileName.size() > extension.size() &&
            SameTextAscii(std::string_view(AFileName).substr(AFileName.size() - extension.size()),
                          extension)) {
            return true;
        }
    }
    return false;
}

std::string ServerToServiceName(TDatabaseType AType, const std::string& AServer) {
    const TEngineRow& row = EngineRow(AType);
    // SQL Server is the one row with a ServiceName function.
    return row.ServiceName != nullptr ? row.ServiceName(AServer) : Trim(AServer);
}

std::optional<TServerEndpoint> ServerTcpEndpoint(const TBackupTask& ATask) {
    const TEngineRow& row = EngineRow(ATask.DatabaseType());
    const TConnectionInfo& info = ATask.ConnectionInfo();
    const std::string host = Trim(info.Host);
    // No host is the client's local default; a path is a socket folder
    // (PostgreSQL) or a local database file.
    if (row.Reach == TServerReach::NotChecked || host.empty() || host.front() == '/' ||
        host.front() == '\\') {
        return std::nullopt;
    }
    if (row.Reach == TServerReach::TcpUnlessSocket && info.Port <= 0 && SameTextAscii(host, "localhost")) {
        return std::nullopt;
    }
    return TServerEndpoint{host, info.Port > 0 ? info.Port : row.DefaultPort};
}

std::string DatabaseServerText(const TBackupTask& ATask) {
    const TEngineRow& row = EngineRow(ATask.DatabaseType());
    const TConnectionInfo& info = ATask.ConnectionInfo();
    // A stored port of zero or less counts as not set, the same rule ServerTcpEndpoint uses.
    const int32_t port = info.Port > 0 ? info.Port : row.DefaultPort;
    std::string text = std::string(row.DisplayName) + ", " + (info.Host.empty() ? "localhost" : info.Host);
    // Leaves the port out only when the task stores none and the row's default is 0 as well.
    if (port > 0) {
        text += ":" + std::to_string(port);
    }
    std::string databases;
    for (const std::string& name : ATask.DatabaseList().Items()) {
        databases += (databases.empty() ? "" : ", ") + name;
    }
    // A task with an empty database list gets no empty brackets.
    if (!databases.empty()) {
        text += " (" + databases + ")";
    }
    return text;
}
