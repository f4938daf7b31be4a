#pragma once
// The engines the program cannot back up yet (Oracle, DB2): a text file that
// names the task, the server and the databases, "<task>_<timestamp>.zip".

#include "core/CommonTypes.h"

#include <string>

void BackupSimulation(const TBackupTask& ATask, const std::string& ATarget, TBackupResult& AResult,
                      const std::string& ATimestamp);
