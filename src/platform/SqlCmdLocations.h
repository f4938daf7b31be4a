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

// True for a program that only hands over to one of the version folders'
// programs (Debian's pg_wrapper behind /usr/bin/pg_dump): it adds nothing to
// those folders and costs a script start per question.
bool IsPostgresDispatcher(const std::string& toolPath);

// Where the server that runs as this service keeps its programs: the folder of
// the service's executable and the "bin" folder beside it, when the service
// manager names one (Windows); empty where services do not say (Linux, where
// the tools are on PATH) or when the service is unknown.
std::vector<std::string> ServiceProgramFolders(const std::string& serviceName);

} // namespace platform
