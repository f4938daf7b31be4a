#include "app/BackupCompletion.h"

#include "backup/SchedulerUnit.h"
#include "core/DateTimeUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"

#include <exception>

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

TMailNotice NotifyBackupOutcome(const TConfigManager& AConfig, const std::string& ATaskName,
                                const TBackupResult& AResult, TMailDelivery ADelivery) {
    if (!MailTransportAvailable()) {
        return AConfig.GetMailSettings().Enabled ? TMailNotice::mnUnavailable : TMailNotice::mnNotSent;
    }
    return SendBackupNotice(ATaskName, AResult, ADelivery == TMailDelivery::mdWait);
}

TBackupCompletion CompleteBackupRun(TConfigManager& AConfig, TBackupTask& ATask, const TBackupResult& AResult,
                                    TMailDelivery ADelivery) {
    TBackupCompletion answer;
    LogBackupOutcome(AResult);
    try {
        RecordBackupRun(AConfig, ATask);
        answer.Saved = true;
    } catch (const std::exception& e) {
        answer.SaveError = e.what();
        LogError("Konfigürasyon", "Görevin yedekleme zamanları kaydedilemedi", answer.SaveError);
    }
    answer.Mail = NotifyBackupOutcome(AConfig, ATask.TaskName(), AResult, ADelivery);
    return answer;
}
