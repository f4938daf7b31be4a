#include "app/BackupCompletion.h"

#include "backup/SchedulerUnit.h"
#include "core/DateTimeUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"

void LogBackupOutcome(const TBackupResult& AResult) {
    if (AResult.Success) {
        LogInfo("Yedekleme", "Yedekleme işlemi tamamlandı.");
    } else if (AResult.Cancelled) {
        LogWarning("Yedekleme", "Yedekleme işlemi iptal edildi.");
    } else {
        LogError("Yedekleme", "Yedekleme işlemi başarısız: " + AResult.ErrorMessage);
    }
}

void RecordBackupRun(TConfigManager& AConfig, TBackupTask& ATask, const TBackupResult& AResult) {
    const TDateTime now = Now();
    ATask.SetLastBackupTime(now);
    if (AResult.Success) {
        ATask.SetLastSuccessTime(now);
    }
    if (!AResult.Cancelled) {
        // A run the user (or the system) stopped says nothing of the backup:
        // the task keeps the mark of its last real outcome.
        ATask.SetLastOutcome(!AResult.Success, AResult.ErrorMessage);
    }
    TScheduler::UpdateTaskNextRun(ATask);
    AConfig.Save();
}
