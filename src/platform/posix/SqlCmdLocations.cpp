#include "platform/SqlCmdLocations.h"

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

} // namespace platform
