/*
 * Answers machine registry questions with a key opened afresh for each call, and turns the text
 * systemctl prints into unit states. ParseSystemctlShowAll cuts that text at empty lines and hands
 * each block to ParseSystemctlShow, which picks the properties it knows in whatever order they
 * come.
 */
#include "platform/SystemProbe.h"

namespace platform {

std::optional<std::string> RegistryProbe::ReadMachineString(const std::string& key, const std::string& value,
                                                            RegistryView view) {
    auto opened = RegistryKey::Open(RegistryHive::LocalMachine, key, RegistryAccess::Read, view);
    if (!opened) {
        return std::nullopt;
    }
    // A missing value gives nullopt just as a missing key does; ERegistryError for a value without
    // text passes through to the caller.
    return opened->ReadString(value);
}

std::optional<std::vector<std::string>> RegistryProbe::MachineValueNames(const std::string& key,
                                                                         RegistryView view) {
    auto opened = RegistryKey::Open(RegistryHive::LocalMachine, key, RegistryAccess::Read, view);
    if (!opened) {
        return std::nullopt;
    }
    return opened->ValueNames();
}

SystemdUnitState ParseSystemctlShow(const std::string& output) {
    SystemdUnitState state;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        // Only the first '=' splits the line, since an ExecStart value holds more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "LoadState") {
            state.loaded = value == "loaded";
        } else if (key == "ActiveState") {
            state.running = value == "active" || value == "reloading";
        } else if (key == "Description") {
            state.description = value;
        } else if (key == "ExecStart" && state.execPath.empty()) {
            // "{ path=/usr/sbin/mariadbd ; argv[]=/usr/sbin/mariadbd $OPTS ; ignore_errors=no ; ... }"
            size_t p = value.find("path=");
            if (p == std::string::npos) {
                continue;
            }
            p += 5;
            // The path ends at " ;" and not at the first blank, so "path=/opt/my db/mysqld ;"
            // keeps its whole path, which is then quoted to stay one argument.
            size_t stop = value.find(" ;", p);
            std::string path = value.substr(p, stop == std::string::npos ? std::string::npos : stop - p);
            if (path.find(' ') != std::string::npos) {
                path = "\"" + path + "\"";
            }
            state.execPath = path;
        }
    }
    return state;
}

std::vector<SystemdUnitState> ParseSystemctlShowAll(const std::string& output) {
    std::vector<SystemdUnitState> states;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find("\n\n", pos);
        if (end == std::string::npos) {
            end = output.size();
        }
        // The extra character keeps the newline of the block's last line: in "A=1\n\nB=2" end is
        // 3, the block is "A=1\n" and the next starts at 5. For the last block substr stops at the
        // end of the text.
        states.push_back(ParseSystemctlShow(output.substr(pos, end - pos + 1)));
        pos = end + 2;
    }
    return states;
}

} // namespace platform
