#pragma once
// SQL Server backups through Microsoft's command-line client (sqlcmd): finding
// the client, quoting arguments and SQL text, running a command line without a
// window, and one BACKUP DATABASE per database. The task editor reuses the
// finder, the quoting, the log-on part and the runner to test a connection and
// to list a server's databases.

#include "core/CommonTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Name and value pairs added to a child's environment only.
using TCommandEnvironment = std::vector<std::pair<std::string, std::string>>;

// One command-line argument in double quotes, written so that the Microsoft C
// runtime's splitting gives back exactly AText.
std::string QuoteCommandArgument(const std::string& AText);

// A bracketed T-SQL identifier: "[" + AName with every "]" doubled + "]".
std::string QuoteSqlIdentifier(const std::string& AName);

// Text safe inside an N'...' T-SQL literal: every single quote doubled.
std::string EscapeSqlLiteral(const std::string& AText);

// Full path of the client, or empty when none is found: the platform's fixed
// places first, then every PATH entry joined with the client's file name.
// Not cached; every call searches again.
std::string FindSqlCmd();
// The search itself, over the given fixed candidates and PATH value. Empty
// PATH entries, and entries that are no usable path, are skipped.
std::string FindSqlCmdIn(const std::vector<std::string>& AFixedCandidates, const std::string& APathValue);

// Runs the command line without a window (standard input from the null
// device), waits without a time limit and returns the exit code. Raises
// EKestrivoError "Komut çalıştırılamadı: %s" or "Komut çıkış kodu okunamadı:
// %s" with the system's text.
uint32_t RunHiddenCommand(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment = {});

// How the client logs on: the arguments to put after the server and the
// environment the client needs. A user name that is blank after trimming
// gives " -E" (integrated log-on). Otherwise " -U <user>"; a non-empty
// password travels in SQLCMDPASSWORD of the child's environment only, never
// on the command line where other users could read it; an empty password
// keeps an explicit empty " -P" so the client never prompts.
struct TSqlCmdLogon {
    std::string Arguments;
    TCommandEnvironment Environment;
};
TSqlCmdLogon BuildSqlCmdLogon(const std::string& AUsername, const std::string& APassword);

// The BACKUP DATABASE statement for one database into one file.
std::string BuildSqlBackupStatement(const std::string& ADatabaseName, const std::string& ABackupFile,
                                    bool ACompress);

// The SQL Server path of a run, called by the engine for a dtMSSQL task once
// the (trimmed) target folder exists, with the run's one timestamp. Backs up
// every database of the list in order, into a subfolder
// "<task>_<timestamp>" when the list has more than one entry; blank entries
// and tempdb are skipped. Adds the size of every file it can see here to
// AResult.BackupSize and sets AResult.BackupFilePath (the last file, or the
// subfolder); raises EKestrivoError when the run cannot be completed, leaving
// what it had set. Success, ErrorMessage and the times are the engine's.
void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp);

// One backup of one database of the task into ABackupFile; returns only when
// the client exited with code 0, otherwise raises EKestrivoError.
void BackupSqlServerDatabase(const TBackupTask& ATask, const std::string& ADatabaseName,
                             const std::string& ABackupFile);
