#pragma once
// What the backups through a database's own client programs share: finding the
// program, running it hidden with its standard error kept for the message,
// and the per-database loop (the run's subfolder, one file per database, the
// partial file removed when a database fails, the files measured).

#include "backup/SqlServerBackup.h"
#include "core/CommonTypes.h"
#include "platform/Process.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How much of a tool's standard error is kept for the message.
inline constexpr size_t kToolErrorLimit = 4096;

// Full path of the program AStem (".exe" added on Windows): first in each of
// AFirstFolders, then in every PATH entry of APathValue; empty when none exists.
std::string FindClientToolIn(const std::string& AStem, const std::vector<std::string>& AFirstFolders,
                             const std::string& APathValue);
// Every existing AStem in AFirstFolders and then in APathValue's entries, in that order.
std::vector<std::string> ClientToolCandidatesIn(const std::string& AStem,
                                                const std::vector<std::string>& AFirstFolders,
                                                const std::string& APathValue);
// The first of ClientToolCandidatesIn on this process's PATH, or empty.
std::string FindClientTool(const std::string& AStem, const std::vector<std::string>& AFirstFolders = {});

// The folders of the server's own programs, searched before PATH: those of
// the service the connection names, where the platform knows them (Windows).
std::vector<std::string> ServerToolFolders(const TConnectionInfo& AConnection);

// How long a client waits for a server to take its connection: a host that
// swallows packets must not hold a check or a night's run for minutes.
inline constexpr int kConnectTimeoutSeconds = 10;

// "<tool> bulunamadı. <what must be installed> kurulu olmalı."
std::string ToolNotFoundText(const std::string& ATool, const std::string& AProduct);

struct TToolRun {
    uint32_t ExitCode = 0;
    std::string ErrorText; // the start of its standard error, trimmed
};

// Runs the command line hidden (secrets only in AEnvironment, which only the
// child sees); standard output goes to AOutput (the null device when empty).
// A failure to start raises EKestrivoError with the runner's message.
TToolRun RunClientTool(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment,
                       const platform::OutputSink& AOutput = {});

// Raises "<AWhat> (<tool> çıkış kodu: N): <its error text>" when ARun failed.
void RequireToolSuccess(const TToolRun& ARun, const std::string& AWhat, const std::string& ATool);

// Backs up one database (the trimmed list entry) into AFile; raises on failure.
using TDatabaseFileBackup = std::function<void(const std::string& ADatabase, const std::string& AFile)>;

// The run of one task for the engines with a client program: into the target
// folder, or into the subfolder "<task>_<timestamp>" when the list has more
// than one entry; one file "<task>_<database>_<timestamp>.<AExtension>" per
// non-blank entry, in list order. A database that fails leaves no file of its
// own and ends the run (the earlier files stay). Sets AResult.BackupFilePath
// (the last file, or the subfolder) and adds every file's size to BackupSize.
void BackupEachDatabase(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                        const std::string& ATimestamp, const std::string& AExtension,
                        const TDatabaseFileBackup& ABackup);

// A path no client can take for one of its options: one that begins with
// "-" gets the current folder before it ("-x" -> "./-x"), the same file.
std::string NonOptionPath(const std::string& APath);

// Removes a file without raising (a partial backup that must not stay).
void RemovePartialFile(const std::string& AFile);
