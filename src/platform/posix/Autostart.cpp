#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/posix/XdgFolders.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The program as the one argument of Exec=, by the freedesktop Desktop Entry
// rules: quoted whole, with ", `, $ and \ behind a backslash inside the
// quotes and % doubled (a lone one starts a field code). The value's own
// escapes come on top, since a reader undoes them first: each backslash is
// written twice (so a backslash of the path becomes four), line breaks and
// tabs as \n, \r, \t.
std::string ExecValue(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\r':
            value += "\\r";
            break;
        case '\t':
            value += "\\t";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

fs::path EntryFile() {
    std::optional<fs::path> file = AutostartFile();
    if (!file) {
        throw std::runtime_error(
            "Oturum açılışında başlatma kaydı için klasör bulunamadı (HOME tanımlı değil)");
    }
    return *file;
}

} // namespace

AutostartKind CurrentAutostartKind() {
    return AutostartKind::SessionLogin;
}

std::optional<fs::path> AutostartFile() {
    std::optional<fs::path> config = posix::XdgConfigHome();
    if (!config) {
        return std::nullopt;
    }
    return *config / "autostart" / "kestrivo.desktop";
}

bool AutostartEnabled() {
    std::optional<fs::path> file = AutostartFile();
    if (!file) {
        return false;
    }
    std::ifstream in(*file);
    if (!in) {
        return false;
    }
    // A desktop that switches the entry off without deleting it writes
    // Hidden=true into its main group.
    bool mainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            mainGroup = line == "[Desktop Entry]";
        } else if (mainGroup && line.rfind("Hidden", 0) == 0) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos && Trimmed(line.substr(6, equals - 6)).empty() &&
                Trimmed(line.substr(equals + 1)) == "true") {
                return false;
            }
        }
    }
    return true;
}

void EnableAutostart(const fs::path& program) {
    const fs::path file = EntryFile();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        throw std::runtime_error("Klasör oluşturulamadı: " + file.parent_path().string() + ": " +
                                 ec.message());
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Kestrivo\n"
                              "Exec=" +
                              ExecValue(program.string()) +
                              "\n"
                              "Hidden=false\n";
    WriteFileAtomically(file, entry, false);
}

void DisableAutostart() {
    std::optional<fs::path> file = AutostartFile();
    if (!file) {
        return;
    }
    std::error_code ec;
    fs::remove(*file, ec);
    if (ec) {
        throw std::runtime_error("Dosya silinemedi: " + file->string() + ": " + ec.message());
    }
}

} // namespace platform
