#include "platform/Autostart.h"

#include "platform/Registry.h"
#include "platform/win32/WinText.h"

#include <stdexcept>
#include <string>

namespace platform {

namespace {

const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Windows' own start-up switch (Task Manager, Settings) keeps an entry
// turned off while its Run value stays.
const char* const kStartupApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const char* const kValueName = "Kestrivo";

} // namespace

AutostartKind CurrentAutostartKind() {
    return AutostartKind::WindowsStartup;
}

std::optional<std::filesystem::path> AutostartFile() {
    return std::nullopt;
}

bool AutostartEnabled() {
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Read);
    return key != nullptr && key->ValueExists(kValueName);
}

void EnableAutostart(const std::filesystem::path& program) {
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Write);
    if (key == nullptr) {
        throw std::runtime_error(std::string("Kayıt defteri anahtarı açılamadı: HKCU\\") + kRunKey);
    }
    // Quoted: the path may hold spaces ("C:\Program Files\...").
    key->WriteString(kValueName, "\"" + win::Narrow(program.wstring()) + "\"");
    // Switched on here, it must not stay off by an earlier choice in Windows' own list.
    if (auto approved =
            RegistryKey::Open(RegistryHive::CurrentUser, kStartupApprovedKey, RegistryAccess::ReadDelete)) {
        approved->DeleteValue(kValueName);
    }
}

void DisableAutostart() {
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::ReadDelete);
    if (key != nullptr) {
        key->DeleteValue(kValueName);
    }
}

} // namespace platform
