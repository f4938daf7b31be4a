#include "platform/SqlCmdLocations.h"

#include <filesystem>

namespace platform {

std::vector<std::string> SqlCmdFixedCandidates() {
    return {"/opt/mssql-tools18/bin/sqlcmd", "/opt/mssql-tools/bin/sqlcmd"};
}

std::string SqlCmdFileName() {
    return "sqlcmd";
}

char PathListSeparator() {
    return ':';
}

std::string ExecutableFileName(const std::string& stem) {
    return stem;
}

std::filesystem::path PostgresInstallRoot() {
    return "/usr/lib/postgresql";
}

} // namespace platform
