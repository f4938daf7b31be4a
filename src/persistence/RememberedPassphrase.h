#pragma once
// The sealing passphrase kept on this device when the user asks for it
// ("Şifreleme parolasını cihazda hatırla"), so opening a sealed backup need
// not ask again. It is kept in config.json's general settings in the same
// protected form as the task passwords: readable by this user on this machine
// alone, never in the clear.

#include <optional>
#include <string>

class TAuthManager;
class TConfigManager;

class TRememberedPassphrase {
public:
    // The general setting the check box saves, and the one holding the
    // protected passphrase.
    static constexpr const char* kRememberSettingKey = "RememberPasswordForScheduledTasks";
    static constexpr const char* kPassphraseSettingKey = "SealPassphrase";

    TRememberedPassphrase(TConfigManager& AConfig, TAuthManager& AAuth);

    // Keeps the passphrase (already checked against the keys by the caller)
    // with the remember setting on, and saves the configuration. Raises when
    // the platform refuses to protect it: nothing is stored then.
    void Store(const std::string& APassphrase);

    // Removes the kept passphrase and turns the remember setting off; saves.
    void Forget();

    // The kept passphrase; nullopt when none is kept, the setting is off, or
    // it was kept by another user or on another machine.
    std::optional<std::string> Recall() const;

private:
    TConfigManager& FConfig;
    TAuthManager& FAuth;
};
