#pragma once
// PostgreSQL backups through pg_dump in its custom format (one .dump per
// database, compressed or not), each checked with pg_restore --list.

#include "backup/ClientTool.h"
#include "core/CommonTypes.h"

#include <string>

// The major version a PostgreSQL program reports for --version ("pg_dump
// (PostgreSQL) 15.8" -> 15), 0 when it cannot be read.
int PostgresToolVersion(const std::string& AToolPath);

// pg_dump refuses a server newer than itself, so the newest one is taken:
// PATH and the installed versions' folders, the highest version winning
// (PATH first among equals). Empty when there is none.
std::string FindPgDump();

// A libpq connection string: host, port (when above 0), user (when not
// blank) and database, every value quoted, so no name can pass as an option.
std::string PostgresConnectionString(const TConnectionInfo& AConnection, const std::string& ADatabase);

// The password for libpq, in the child's environment only (nothing when empty).
TCommandEnvironment PostgresPasswordEnvironment(const TConnectionInfo& AConnection);

// The PostgreSQL path of a run (see BackupEachDatabase).
void BackupPostgreSql(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                      const std::string& ATimestamp);
