#pragma once
// Firebird and InterBase backups through gbak -b: one .fbk per database entry
// (a file path or an alias on the server), gzip through zlib when the task
// compresses. The log-on travels in ISC_USER and ISC_PASSWORD only.

#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "core/CommonTypes.h"

#include <string>
#include <vector>

// What gbak opens: the entry as it stands for a blank host (the local engine;
// "./" before an entry that begins with "-"), else "host[/port]:entry".
std::string FirebirdDatabaseSpec(const TConnectionInfo& AConnection, const std::string& ADatabase);

// ISC_USER (when the user name is not blank) and ISC_PASSWORD (when not empty).
TCommandEnvironment FirebirdLogonEnvironment(const TConnectionInfo& AConnection);

// The database the user typed, once isql opened it: a Firebird server
// cannot list its database files.
std::vector<std::string> ListFirebirdDatabases(const TDatabaseConnection& AConnection);
void CheckFirebirdConnection(const TDatabaseConnection& AConnection);

// The Firebird/InterBase path of a run (see BackupEachDatabase).
void BackupFirebird(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                    const std::string& ATimestamp);

// The Firebird/InterBase restore: gbak -c from the backup (a .fbk.gz
// unpacked whole into a private file first, which is its check) into a new
// database file; over an existing one (named again) gbak -rep. A local file
// that exists is refused before gbak starts; a new file a failed restore
// left is removed.
std::string RestoreFirebird(const TRestoreRequest& ARequest);

// The test restore's check: the restored database opened through isql and
// RDB$DATABASE read ("veritabanı açıldı").
std::string CheckRestoredFirebird(const TRestoreRequest& ARequest);
// Removes the test restore's scratch database: a local file (no host) is
// deleted; on a server the database is dropped through isql.
void DropRestoredFirebird(const TRestoreRequest& ARequest);
