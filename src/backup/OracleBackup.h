#pragma once
// Oracle through Data Pump: expdp exports the schemas a task lists (or the
// whole database for the entry "FULL") into one dump file. Data Pump writes
// on the server's side through a directory object: the program points
// KESTRIVO_DIR at the target folder (sqlplus) when the user may, otherwise it
// uses DATA_PUMP_DIR and moves the file over. The log-on travels in a
// private parameter file, or is the operating system's ("/ as sysdba") for a
// task without a user name. The export counts once its log says
// "successfully completed" with no ORA-/UDE- error and the dump has a size.

#include "core/CommonTypes.h"

#include <string>
#include <vector>

// The connect identifier of a task's server: "//host:port/service" (the
// service is the connection's database name, else the instance of an
// "OracleService<SID>" service); empty for a local server without one
// (ORACLE_SID decides). Raises for a host or service Oracle cannot take.
std::string OracleConnectIdentifier(const TConnectionInfo& AConnection);

// "user/\"password\"@connect" ("/ as sysdba" for a blank user name): the
// log-on as sqlplus's CONNECT and Data Pump's USERID read it. A plain user
// name is left to Oracle's upper-casing; any other is quoted. Raises for a
// user name or password holding a double quote or a line break, which
// Oracle does not allow.
std::string OracleLogon(const TConnectionInfo& AConnection);

// Data Pump's parameter file for one export.
std::string BuildExpdpParameters(const TBackupTask& ATask, const std::string& ADirectory,
                                 const std::string& ADumpFile, const std::string& ALogFile);

// The sqlplus scripts: point KESTRIVO_DIR at AFolder; print DATA_PUMP_DIR's folder.
std::string BuildOracleDirectoryScript(const TConnectionInfo& AConnection, const std::string& AFolder);
std::string BuildDataPumpDirScript(const TConnectionInfo& AConnection);

// The ORA-/UDE- lines of an export's log, and whether it says the job
// "successfully completed".
std::vector<std::string> ExpdpLogErrors(const std::string& ALog);
bool ExpdpLogSucceeded(const std::string& ALog);

// The Oracle path of a run.
void BackupOracle(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                  const std::string& ATimestamp);
