#pragma once
// MySQL and MariaDB backups through mariadb-dump (or mysqldump): a consistent
// snapshot with routines, events and triggers, one .sql file per database, or
// .sql.gz written through zlib when the task compresses.

#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "core/CommonTypes.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// mariadb-dump, else mysqldump: first in the server's own folders
// AFirstFolders, then on PATH; empty when neither is found.
std::string FindMySqlDump(const std::vector<std::string>& AFirstFolders = {});

// The [client] option file for the connection: host, port (when above 0),
// user, password and the connect timeout ("loose-": a client without that
// option skips it), values quoted and escaped as option files read them.
std::string MySqlClientOptions(const TConnectionInfo& AConnection);

// The program's owner-only folder for option files: "Config/Temp" of the base folder.
std::filesystem::path MySqlOptionFolder();
// Removes the option files a killed run left there (call under the guard).
void RemoveStaleMySqlOptionFiles();

namespace platform {
class TMemoryFile;
}

// The option file holding the log-on, gone when the object goes; the password
// never reaches a command line. Where the system has files in memory alone
// (Linux) it is one of those, so nothing is ever on disk, even after a
// kill -9; elsewhere a 0600 file in MySqlOptionFolder.
class TMySqlOptionFile {
public:
    explicit TMySqlOptionFile(const TConnectionInfo& AConnection);
    ~TMySqlOptionFile();
    TMySqlOptionFile(const TMySqlOptionFile&) = delete;
    TMySqlOptionFile& operator=(const TMySqlOptionFile&) = delete;
    // "--defaults-extra-file=<file>", quoted; it must come first on the command line.
    std::string Argument() const;

private:
    std::unique_ptr<platform::TMemoryFile> FMemory;
    std::string FFile;
};

// SHOW DATABASES without information_schema, performance_schema and sys,
// through the mariadb (else mysql) client.
std::vector<std::string> ListMySqlDatabases(const TDatabaseConnection& AConnection);
void CheckMySqlConnection(const TDatabaseConnection& AConnection);

// The MySQL/MariaDB path of a run (see BackupEachDatabase).
void BackupMySql(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                 const std::string& ATimestamp);

// A MySQL identifier in backquotes (each backquote doubled).
std::string MySqlIdentifier(const std::string& AName);

// The MySQL/MariaDB restore: the dump checked as after a backup (its closing
// line; a .sql.gz unpacked whole into a private file on the way), a new
// database made, and the dump run into it by the mariadb (else mysql)
// client, which stops at the first error. A database made here is dropped
// when the restore fails.
std::string RestoreMySql(const TRestoreRequest& ARequest);

// The test restore's check: the base tables of the restored database counted
// (information_schema) and compared with the source's.
std::string CheckRestoredMySql(const TRestoreRequest& ARequest);
// DROP DATABASE IF EXISTS of the test restore's scratch database.
void DropRestoredMySql(const TRestoreRequest& ARequest);
