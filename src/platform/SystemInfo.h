#pragma once
// Process and machine facts: where the executable lives, environment
// variables, the computer's name and the per-user data folder.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Full path of the running executable.
std::filesystem::path ExecutablePath();

// Value of an environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

// Sets an environment variable of this process (and of the children it starts
// afterwards); nullopt removes it. Throws std::runtime_error when it cannot.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

// Windows: COMPUTERNAME; elsewhere COMPUTERNAME when set, else the host name.
std::string ComputerName();

// The per-user folder for the program's data when its own folder cannot be
// written (%LOCALAPPDATA%\Kestrivo, $XDG_DATA_HOME/Kestrivo). Not created here.
std::filesystem::path UserDataFolder();

// True for a folder a package manager owns (below /usr on Linux): a copy
// installed there keeps its data in UserDataFolder() even when the user
// (root) could write beside it. Never true on Windows, where an installed copy
// lives in the user's own writable folder.
bool IsPackageOwnedFolder(const std::filesystem::path& folder);

// Characters that may not appear in a path on this platform.
bool IsValidPathText(const std::string& utf8Text);

} // namespace platform
