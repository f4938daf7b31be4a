/*
 * Ties the process-wide mail manager to the application: creates it, hands it new settings and
 * sends backup notices through it. GlobalMailManager is the shared state, a plain pointer that
 * owns nothing. It is set on creation and cleared when the last copy of the returned handle goes;
 * while it is null, updates do nothing and notices report mnNotSent.
 */
#include "app/AppMail.h"

#include "mail/MailManager.h"
#include "persistence/ConfigManager.h"

bool MailTransportAvailable() {
    return true;
}

TMailSettings StoredMailSettings(const TConfigManager& AConfig) {
    TMailSettings settings = AConfig.GetMailSettings();
    // The CA file is stored under a setting of its own, so it is filled in separately here.
    settings.CAFile = AConfig.GetSetting(MailCAFileSettingKey, "");
    return settings;
}

std::shared_ptr<void> CreateGlobalMailManager(const TMailSettings& ASettings) {
    auto manager = std::make_shared<TMailManager>(ASettings);
    GlobalMailManager = manager.get();
    // The deleter holds the owning pointer, so the manager lives as long as the handle; mutable
    // allows the reset.
    return std::shared_ptr<void>(manager.get(), [manager](void*) mutable {
        // Cleared first: code that runs late finds no manager rather than a freed one.
        GlobalMailManager = nullptr;
        manager.reset();
    });
}

void UpdateGlobalMailSettings(const TMailSettings& ASettings) {
    if (GlobalMailManager != nullptr) {
        GlobalMailManager->UpdateSettings(ASettings);
    }
}

TMailNotice SendBackupNotice(const std::string& ATaskName, const TBackupResult& AResult, bool AWait,
                             const std::string& ADatabaseServer) {
    TMailManager* manager = GlobalMailManager;
    if (manager == nullptr || !manager->Settings().Enabled) {
        return TMailNotice::mnNotSent;
    }
    if (!AWait) {
        manager->SendBackupNotification(ATaskName, AResult, ADatabaseServer);
        // Queued says only that the notice was handed over; its outcome is not known here.
        return TMailNotice::mnQueued;
    }
    return manager->SendBackupNotificationSync(ATaskName, AResult, ADatabaseServer) ? TMailNotice::mnSent
                                                                                    : TMailNotice::mnFailed;
}
