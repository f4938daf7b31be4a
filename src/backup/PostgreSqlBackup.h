#pragma once
// PostgreSQL backups through pg_dump in its custom format (one .dump per
// database, compressed or not), each checked with pg_restore --list.

#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "core/CommonTypes.h"

#include <string>
#include <vector>

// The major version a PostgreSQL program reports for --version ("pg_dump
// (PostgreSQL) 15.8" -> 15), 0 when it cannot be read.
int PostgresToolVersion(const std::string& AToolPath);

struct TPgDumpChoice {
    std::string Path; // empty when there is none
    int Version = 0;  // its major version, 0 when it did not say
};

// pg_dump refuses a server newer than itself, so the newest one is taken from
// AFirstFolders, APathValue's entries and AVersionFolders, the earlier winning
// among equal versions. A dispatcher (Debian's /usr/bin/pg_dump) is passed
// over: the version folders hold what it would start. Each program's version
// is asked once per process and asked again when its file changes; which
// programs exist is looked at every time, so one that is gone is not taken.
TPgDumpChoice ChoosePgDump(const std::vector<std::string>& AFirstFolders, const std::string& APathValue,
                           const std::vector<std::string>& AVersionFolders);

// ChoosePgDump on this machine: AFirstFolders, PATH, the installed versions' folders.
std::string FindPgDump(const std::vector<std::string>& AFirstFolders = {});

// A libpq connection string: host, port (when above 0), user (when not
// blank), database and the connect timeout, every value quoted, so no name
// can pass as an option.
std::string PostgresConnectionString(const TConnectionInfo& AConnection, const std::string& ADatabase);

// The password for libpq, in the child's environment only (nothing when empty).
TCommandEnvironment PostgresPasswordEnvironment(const TConnectionInfo& AConnection);

// The databases that are no templates, asked with psql through the
// connection's database ("postgres" when none is given).
std::vector<std::string> ListPostgreSqlDatabases(const TDatabaseConnection& AConnection);
void CheckPostgreSqlConnection(const TDatabaseConnection& AConnection);

// The PostgreSQL path of a run (see BackupEachDatabase), with the pg_dump
// FindPgDump picks (the server's own folders first).
void BackupPostgreSql(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                      const std::string& ATimestamp);
// The same with the given pg_dump (empty: none was found); pg_restore is the
// one beside it.
void BackupPostgreSqlWith(const std::string& APgDump, const TBackupTask& ATask,
                          const std::string& ATargetFolder, TBackupResult& AResult,
                          const std::string& ATimestamp);

// An SQL identifier in double quotes, and a text literal (E'...', so a
// backslash means the same whatever the server's settings).
std::string PostgresIdentifier(const std::string& AName);
std::string PostgresLiteral(const std::string& AText);

// The PostgreSQL restore: the archive read through once by pg_restore, then
// a new database made and restored into with pg_restore --exit-on-error
// (--no-owner --no-privileges, unless it goes over the database it was taken
// of); over an existing database with --clean in one transaction, so a
// failure leaves it as it was. A database made here is dropped when the
// restore fails.
std::string RestorePostgreSql(const TRestoreRequest& ARequest);

// The test restore's check: the user tables (every schema but the system's)
// of the restored database counted and compared with the source's.
std::string CheckRestoredPostgreSql(const TRestoreRequest& ARequest);
// DROP DATABASE IF EXISTS of the test restore's scratch database.
void DropRestoredPostgreSql(const TRestoreRequest& ARequest);
