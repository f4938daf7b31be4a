/*
 * Answers questions about the running program, its environment, the machine's name and paths,
 * using Linux and POSIX calls. ComputerName and UserDataFolder read their variables through GetEnv
 * and treat an empty one like an unset one.
 */
#include "platform/SystemInfo.h"

#include <cstdlib>
#include <limits.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw std::runtime_error("Program yolu okunamadı: " + ec.message());
    }
    return p;
}

std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// A value of nullopt removes the variable, while an empty string sets it to empty; GetEnv keeps
// the two apart in the same way.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (rc != 0) {
        throw std::runtime_error("Ortam değişkeni ayarlanamadı: " + name);
    }
}

std::string ComputerName() {
    if (auto env = GetEnv("COMPUTERNAME"); env && !env->empty()) {
        return *env;
    }
    // The zeroed last byte is kept out of gethostname's reach, so the text is terminated even if
    // the name is cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
        return std::string();
    }
    return std::string(buffer);
}

std::filesystem::path UserDataFolder() {
    std::filesystem::path base;
    if (auto xdg = GetEnv("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        base = *xdg;
    } else if (auto home = GetEnv("HOME"); home && !home->empty()) {
        base = std::filesystem::path(*home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "Kestrivo";
}

// Compares text only, without following links: "/usr/../opt" becomes "/opt" and gives false, and
// "/usrlocal" fails for want of the slash.
bool IsPackageOwnedFolder(const std::filesystem::path& folder) {
    const std::string text = folder.lexically_normal().generic_string();
    return text == "/usr" || text.rfind("/usr/", 0) == 0;
}

bool IsValidPathText(const std::string& utf8Text) {
    return utf8Text.find('\0') == std::string::npos;
}

} // namespace platform
