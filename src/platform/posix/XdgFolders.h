#pragma once
// The user's XDG base folders as the freedesktop rules give them: the
// variable when it holds an absolute path, else the default under HOME.

#include "platform/SystemInfo.h"

#include <filesystem>
#include <optional>

namespace platform::posix {

// $XDG_CONFIG_HOME, else ~/.config; nullopt when neither is known.
inline std::optional<std::filesystem::path> XdgConfigHome() {
    if (auto xdg = GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        return std::filesystem::path(*xdg);
    }
    if (auto home = GetEnv("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / ".config";
    }
    return std::nullopt;
}

} // namespace platform::posix
