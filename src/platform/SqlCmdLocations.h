#pragma once
// Where Microsoft's SQL Server command-line client, and the other database
// clients, are looked for.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Full paths tried first, in order, before the PATH search.
std::vector<std::string> SqlCmdFixedCandidates();

// The client's file name looked for in every PATH entry.
std::string SqlCmdFileName();

// The character that separates the entries of PATH.
char PathListSeparator();

// A program's file name from its bare name ("pg_dump" -> "pg_dump.exe" on Windows).
std::string ExecutableFileName(const std::string& stem);

// The folder holding one folder per installed PostgreSQL version.
std::filesystem::path PostgresInstallRoot();

// "<root>/<version>/bin" for every installed version, newest first (each
// holds pg_dump, pg_restore, psql).
std::vector<std::string> PostgresBinFolders();

} // namespace platform
