#include "app/BackupCompletion.h"

#include "backup/SchedulerUnit.h"
#include "core/DateTimeUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"

void LogBackupOutcome(const TBackupResult& AResult) {
    if (AResult.Success) {
        LogInfo("Yedekleme", "Yedekleme işlemi tamamlandı.");
    } else {
        LogError("Yedekleme", "Yedekleme işlemi başarısız: " + AResult.ErrorMessage);
    }
}

void RecordBackupRun(TConfigManager& AConfig, TBackupTask& ATask) {
    ATask.SetLastBackupTime(Now());
    TScheduler::UpdateTaskNextRun(ATask);
    AConfig.Save();
}
