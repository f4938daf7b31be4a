#pragma once
// Starting the window program when the user logs on. Windows: the value
// "Kestrivo" of the current user's Run key
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run), the program's quoted
// path. Elsewhere: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/kestrivo.desktop (~/.config when the variable is
// unset), which desktop sessions start at log-in.

#include <filesystem>
#include <optional>

namespace platform {

// Which log-on starts the program, for the words the settings page uses.
enum class AutostartKind { WindowsStartup, SessionLogin };
AutostartKind CurrentAutostartKind();

// Whether the entry is there (on Linux, and not switched off by its own
// "Hidden=true"). An entry that cannot be read counts as none.
bool AutostartEnabled();

// Writes the entry (replacing one there) so that log-on starts `program`.
// Throws std::runtime_error with the system's reason.
void EnableAutostart(const std::filesystem::path& program);

// Removes the entry; nothing to do when there is none. Throws
// std::runtime_error with the system's reason.
void DisableAutostart();

// The entry's file where it is a file; nullopt where the registry holds it,
// or when there is no configuration folder to put it in.
std::optional<std::filesystem::path> AutostartFile();

} // namespace platform
