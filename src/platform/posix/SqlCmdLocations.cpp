/*
 * Gives the POSIX answers to where database client tools and servers are found and how program
 * names and path lists are written.
 */
#include "platform/SqlCmdLocations.h"

#include <filesystem>
#include <system_error>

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

// Follows links to the real file, so a tool path linked to pg_wrapper gives true; a path that
// cannot be resolved gives false.
bool IsPostgresDispatcher(const std::string& toolPath) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(toolPath, ec);
    return !ec && target.filename() == "pg_wrapper";
}

std::vector<std::string> ServiceProgramFolders(const std::string&) {
    // systemd units start wrappers (pg_ctlcluster, ...), not the server's own folder.
    return {};
}

} // namespace platform
