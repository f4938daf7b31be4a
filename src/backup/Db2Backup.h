#pragma once
// IBM DB2 through its command line processor: an online backup of each
// database of a task, logs included, into the target folder (or the run's
// subfolder), in a CLP session (db2cmd on Windows). DB2 names the image
// itself; it is found by the timestamp DB2 prints and read back with
// db2ckbkp before the run counts it. A database that cannot be backed up
// online (circular logging) fails with DB2's own words and what to change:
// it is never taken offline behind the user's back.

#include "core/CommonTypes.h"

#include <string>

// The CLP script of one backup: "BACKUP DATABASE <name> [USER <user> USING
// "<password>"] ONLINE TO "<folder>" [COMPRESS] INCLUDE LOGS WITHOUT
// PROMPTING;". Raises for a database or user name DB2 cannot take, and for a
// password or folder the CLP cannot quote (a double quote, a line break).
std::string BuildDb2BackupScript(const TBackupTask& ATask, const std::string& ADatabase,
                                 const std::string& AFolder);

// The 14-digit timestamp of "... The timestamp for this backup image is :
// 20240305140709"; empty when the output has none.
std::string Db2BackupTimestamp(const std::string& AOutput);

// The image of ADatabase taken at ATimestamp under AFolder, by DB2's naming on
// Linux and UNIX (<DB>.0.<instance>.DBPART000.<timestamp>.001) or on Windows
// (<DB>.0\<instance>\NODE0000\CATN0000\<date>\<time>.001); empty when none is there.
std::string FindDb2Image(const std::string& AFolder, const std::string& ADatabase,
                         const std::string& ATimestamp);

// The DB2 path of a run.
void BackupDb2(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
               const std::string& ATimestamp);
