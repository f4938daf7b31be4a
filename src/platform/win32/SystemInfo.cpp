/*
 * Answers questions about the running program and its surroundings: its own path, environment
 * variables, the computer's name and the user's data folder. GetEnv is the base for the last two,
 * which prefer an environment variable and fall back to a system call when it is unset or empty.
 */
#include "platform/SystemInfo.h"

#include "platform/win32/WinText.h"

#include <stdexcept>
#include <vector>

namespace platform {

std::filesystem::path ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            throw std::runtime_error("Program yolu okunamadı: " + win::SystemErrorText(GetLastError()));
        }
        // A path that does not fit is cut and the buffer size is returned, so only a smaller count
        // proves it whole. A result of 260 in the first buffer leads to a retry with 520.
        if (n < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> GetEnv(const std::string& name) {
    std::wstring wname = win::Widen(name);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    std::wstring value(n, L'\0');
    // The first call counts the terminating zero and this one does not: for "abc" they give 4 and
    // 3, and the resize drops the spare character.
    DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return win::Narrow(value);
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    std::wstring wname = win::Widen(name);
    std::wstring wvalue = value ? win::Widen(*value) : std::wstring();
    // A null value removes the variable, and removing one that is not set counts as success.
    if (!SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr) &&
        (value || GetLastError() != ERROR_ENVVAR_NOT_FOUND)) {
        throw std::runtime_error("Ortam değişkeni ayarlanamadı: " + name + ": " +
                                 win::SystemErrorText(GetLastError()));
    }
}

std::string ComputerName() {
    if (auto env = GetEnv("COMPUTERNAME"); env && !env->empty()) {
        return *env;
    }
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size)) {
        return std::string();
    }
    return win::Narrow(std::wstring(buffer, size));
}

std::filesystem::path UserDataFolder() {
    if (auto local = GetEnv("LOCALAPPDATA"); local && !local->empty()) {
        return std::filesystem::path(win::Widen(*local)) / L"Kestrivo";
    }
    return std::filesystem::temp_directory_path() / L"Kestrivo";
}

bool IsPackageOwnedFolder(const std::filesystem::path&) {
    return false;
}

bool IsValidPathText(const std::string& utf8Text) {
    // The byte must be unsigned: as a negative char, a byte of a non-ASCII letter would fall below
    // 0x20 and be refused.
    for (unsigned char c : utf8Text) {
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') {
            return false;
        }
    }
    return true;
}

} // namespace platform
