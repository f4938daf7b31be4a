#include "platform/SqlCmdLocations.h"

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

} // namespace platform
