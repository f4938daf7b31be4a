/*
 * Supplies the Windows answers to where database command-line tools may be found: fixed paths,
 * file naming rules, and folders derived from an installed service. For the last, the system probe
 * gives the service's command line, ServiceExecutable cuts out the program, and its folder becomes
 * a candidate. Candidates are not checked for existence here.
 */
#include "platform/SqlCmdLocations.h"

#include "platform/SystemProbe.h"

#include <filesystem>

namespace platform {

std::vector<std::string> SqlCmdFixedCandidates() {
    return {
        "C:\\Program Files\\Microsoft SQL Server\\Client SDK\\ODBC\\180\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\Client SDK\\ODBC\\170\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\170\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\160\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\150\\Tools\\Binn\\SQLCMD.EXE",
    };
}

std::string SqlCmdFileName() {
    return "sqlcmd.exe";
}

char PathListSeparator() {
    return ';';
}

std::string ExecutableFileName(const std::string& stem) {
    return stem + ".exe";
}

std::filesystem::path PostgresInstallRoot() {
    return L"C:\\Program Files\\PostgreSQL";
}

bool IsPostgresDispatcher(const std::string&) {
    return false;
}

namespace {

// The executable of a service's configured command: the quoted part, or the
// text up to ".exe" (an unquoted path may hold blanks), or up to the first blank.
std::string ServiceExecutable(const std::string& command) {
    if (!command.empty() && command[0] == '"') {
        size_t close = command.find('"', 1);
        // The closing quote's index is one more than the length wanted: in "C:\a.exe" it is 9 and
        // 8 characters are taken. With no closing quote the rest of the text is used.
        return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    // Lowering ASCII letters alone keeps the length, so positions found here also fit the original
    // command.
    std::string lower = command;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (size_t pos = lower.find(".exe"); pos != std::string::npos; pos = lower.find(".exe", pos + 1)) {
        size_t end = pos + 4;
        // An ".exe" inside a longer name is passed over: in C:\my.exe.d\s.exe -k the first match
        // is followed by a dot, so the second one ends the path.
        if (end == lower.size() || lower[end] == ' ' || lower[end] == '\t') {
            return command.substr(0, end);
        }
    }
    return command.substr(0, command.find(' '));
}

} // namespace

std::vector<std::string> ServiceProgramFolders(const std::string& serviceName) {
    if (serviceName.empty()) {
        return {};
    }
    ServiceAnswer answer = MachineProbe().ServiceBinaryPath(serviceName);
    if (!answer.managerOpened || !answer.serviceOpened) {
        return {};
    }
    std::string executable = ServiceExecutable(answer.text);
    size_t slash = executable.find_last_of("\\/");
    if (slash == std::string::npos) {
        return {};
    }
    std::string folder = executable.substr(0, slash);
    // The service program may sit beside the tools or one level above them, so C:\PG\srv.exe gives
    // C:\PG and C:\PG\bin.
    return {folder, folder + "\\bin"};
}

} // namespace platform
