#pragma once
// Redis backups: the server's RDB snapshot fetched with redis-cli --rdb and
// checked with redis-check-rdb. A snapshot always holds every logical
// database, so a run writes one .rdb file whatever entries the list has.

#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "core/CommonTypes.h"

#include <string>
#include <vector>

// The Redis path of a run: "<task>_<timestamp>.rdb" in the target folder.
void BackupRedis(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                 const std::string& ATimestamp);

// redis-cli's connection arguments (host, port, user when given) and the
// password in REDISCLI_AUTH of the child's environment only.
TToolLogon BuildRedisLogon(const TConnectionInfo& AConnection);

// The logical databases holding keys ("db0" when there are none), after a
// PING the server must answer with PONG.
std::vector<std::string> ListRedisDatabases(const TDatabaseConnection& AConnection);
void CheckRedisConnection(const TDatabaseConnection& AConnection);

// The Redis "restore": the snapshot, checked with redis-check-rdb, copied
// under its own name into the folder the user named (made when missing); the
// running server is never touched, since loading a snapshot replaces every
// key it holds. Returns the steps that load it. An existing file there is
// refused unless named again.
std::string RestoreRedis(const TRestoreRequest& ARequest);
