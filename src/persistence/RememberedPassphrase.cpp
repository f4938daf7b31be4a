/*
 * Keeps one passphrase among the general settings, protected and opened again by the credential
 * store. Storing and forgetting change two settings in memory and then save them together;
 * recalling only reads, and checks the remember flag before it decrypts.
 */
#include "persistence/RememberedPassphrase.h"

#include "core/KestrivoError.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"

TRememberedPassphrase::TRememberedPassphrase(TConfigManager& AConfig, TAuthManager& AAuth)
    : FConfig(AConfig), FAuth(AAuth) {}

void TRememberedPassphrase::Store(const std::string& APassphrase) {
    // Protection comes before any setting is touched, so a refusal leaves the earlier settings
    // intact. An empty passphrase ends in the same error.
    const std::string kept = APassphrase.empty() ? std::string() : FAuth.EncryptData(APassphrase);
    if (kept.empty()) {
        // An empty protected form would read back as "nothing kept" and the
        // user would believe the passphrase remembered.
        throw EKestrivoError("Şifreleme parolası bu cihazda korunarak saklanamadı");
    }
    FConfig.SetSetting(kPassphraseSettingKey, kept);
    FConfig.SetSetting(kRememberSettingKey, "true");
    FConfig.Save();
}

void TRememberedPassphrase::Forget() {
    FConfig.RemoveSetting(kPassphraseSettingKey);
    FConfig.SetSetting(kRememberSettingKey, "false");
    FConfig.Save();
}

std::optional<std::string> TRememberedPassphrase::Recall() const {
    if (FConfig.GetSetting(kRememberSettingKey, "false") != "true") {
        return std::nullopt;
    }
    const std::string kept = FConfig.GetSetting(kPassphraseSettingKey, "");
    std::string passphrase;
    try {
        passphrase = FAuth.DecryptData(kept);
    } catch (const std::exception&) {
        return std::nullopt; // unreadable here: as good as none
    }
    // An empty result also counts as none, so a caller that gets a value never gets an empty one.
    if (passphrase.empty()) {
        return std::nullopt;
    }
    return passphrase;
}
