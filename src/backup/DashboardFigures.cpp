/*
 * Reduces the task list to the numbers and ready-made texts of the dashboard. The two counters run
 * first and supply the totals and shares; a single pass then picks the latest successful backup
 * and the earliest planned one. Nothing is kept between calls, and the list must hold no null
 * pointers.
 */
#include "backup/DashboardFigures.h"

#include "backup/BackupFiles.h"
#include "backup/StorageFigures.h"

int GetActiveTaskCount(const std::vector<TBackupTask*>& ATasks) {
    int count = 0;
    for (const TBackupTask* task : ATasks) {
        count += task->Enabled() ? 1 : 0;
    }
    return count;
}

int GetScheduledTaskCount(const std::vector<TBackupTask*>& ATasks) {
    int count = 0;
    for (const TBackupTask* task : ATasks) {
        count += task->ScheduleEnabled() ? 1 : 0;
    }
    return count;
}

TDashboardFigures ComputeDashboardFigures(const std::vector<TBackupTask*>& ATasks, bool ARunning,
                                          const TFormatSettings& ASettings) {
    TDashboardFigures f;
    f.Total = static_cast<int>(ATasks.size());
    f.Active = GetActiveTaskCount(ATasks);
    f.Passive = f.Total - f.Active;
    f.Scheduled = GetScheduledTaskCount(ATasks);
    f.ActiveShare = SharePercent(f.Active, f.Total);
    f.PassiveShare = SharePercent(f.Passive, f.Total);
    f.Running = ARunning;

    TDateTime latest = 0;
    TDateTime earliest = 0;
    for (const TBackupTask* task : ATasks) {
        // Only a run that made a backup counts: a failed one is no last backup.
        if (task->LastSuccessTime() > 0 && (!f.HasLastBackup || task->LastSuccessTime() > latest)) {
            latest = task->LastSuccessTime();
            f.HasLastBackup = true;
            f.LastTaskName = task->TaskName();
            f.LastTimeText = FormatDateTime("dd.mm.yyyy hh:nn:ss", latest);
            // Measures the task's whole target folder, again for each later success found.
            f.LastSizeText = FormatFileSize(GetFolderSize(TaskTargetFolder(*task)), ASettings);
        }
        // A zero in earliest means nothing found yet, so next times of 0, 9 and 7 give 9 and then
        // 7; the task with 0 is skipped.
        if (task->NextBackupTime() > 0 && (earliest == 0 || task->NextBackupTime() < earliest)) {
            earliest = task->NextBackupTime();
            f.NextTimeText = FormatDateTime("dd.mm.yyyy hh:nn", earliest);
        }
    }
    return f;
}
