#pragma once
// Where Microsoft's SQL Server command-line client is looked for.

#include <string>
#include <vector>

namespace platform {

// Full paths tried first, in order, before the PATH search.
std::vector<std::string> SqlCmdFixedCandidates();

// The client's file name looked for in every PATH entry.
std::string SqlCmdFileName();

// The character that separates the entries of PATH.
char PathListSeparator();

} // namespace platform
