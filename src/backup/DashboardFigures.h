#pragma once
// What the dashboard shows, computed from the task list: totals, shares,
// the last and the next backup.

#include "core/CommonTypes.h"

#include <string>
#include <vector>

struct TDashboardFigures {
    int Total = 0;
    int Active = 0;    // tasks whose Enabled is set
    int Passive = 0;   // Total - Active
    int Scheduled = 0; // tasks whose ScheduleEnabled is set
    int ActiveShare = 0;
    int PassiveShare = 0;
    bool Running = false;           // the engine is running a backup
    bool HasLastBackup = false;     // some task has a last backup time
    std::string LastTaskName = "-"; // the task of the latest last backup
    std::string LastTimeText = "-"; // "dd.mm.yyyy hh:nn:ss"
    std::string LastSizeText = "-"; // the size of that task's backup folder
    std::string NextTimeText = "-"; // the earliest next backup, "dd.mm.yyyy hh:nn"
};

int GetActiveTaskCount(const std::vector<TBackupTask*>& ATasks);
int GetScheduledTaskCount(const std::vector<TBackupTask*>& ATasks);

// Ties keep the earlier task of the list. The next backup does not look at
// Enabled.
TDashboardFigures ComputeDashboardFigures(const std::vector<TBackupTask*>& ATasks, bool ARunning,
                                          const TFormatSettings& ASettings = UserFormatSettings());
