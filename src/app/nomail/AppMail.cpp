#include "app/AppMail.h"

#include "persistence/ConfigManager.h"

// This build has no mail transport: nothing is created and nothing is sent.

bool MailTransportAvailable() {
    return false;
}

TMailSettings StoredMailSettings(const TConfigManager& AConfig) {
    return AConfig.GetMailSettings();
}

std::shared_ptr<void> CreateGlobalMailManager(const TMailSettings&) {
    return nullptr;
}

void UpdateGlobalMailSettings(const TMailSettings&) {}

TMailNotice SendBackupNotice(const std::string&, const TBackupResult&, bool, const std::string&) {
    return TMailNotice::mnUnavailable;
}
