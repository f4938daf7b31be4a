#pragma once
// SQL Server through Microsoft's command-line client (sqlcmd): finding the
// client, its log-on, one BACKUP DATABASE per database, and the questions the
// dialogs ask (does the connection work, which databases are there).

#include "backup/ClientTool.h"
#include "core/CommonTypes.h"

#include <string>
#include <vector>

// A bracketed T-SQL identifier: "[" + AName with every "]" doubled + "]".
std::string QuoteSqlIdentifier(const std::string& AName);

// Text safe inside an N'...' T-SQL literal: every single quote doubled.
std::string EscapeSqlLiteral(const std::string& AText);

// Full path of the client, or empty when none is found: the server's own
// folders AFirstFolders, the platform's fixed places, then every PATH entry.
// Not cached; every call searches again.
std::string FindSqlCmd(const std::vector<std::string>& AFirstFolders = {});
// The search itself, over the given fixed candidates (full paths of the
// client) and PATH value. Empty PATH entries, and entries that are no usable
// path, are skipped.
std::string FindSqlCmdIn(const std::vector<std::string>& AFixedCandidates, const std::string& APathValue);

// How the client logs on. A user name that is blank after trimming gives
// " -E" (integrated log-on). Otherwise " -U <user>"; a non-empty password
// travels in SQLCMDPASSWORD of the child's environment only, never on the
// command line where other users could read it; an empty password keeps an
// explicit empty " -P" so the client never prompts.
TToolLogon BuildSqlCmdLogon(const std::string& AUsername, const std::string& APassword);

// The dialogs' log-on: integrated (-E) when AConnection.UseWindowsAuth is set
// or the user name is blank, else the SQL login of BuildSqlCmdLogon.
TToolLogon SqlCmdConnectionLogon(const TDatabaseConnection& AConnection);

// The connection test ("SELECT 1") and the listing of the databases (all but
// tempdb) into AOutputFile. Error messages go to standard error (-r1), so a
// failure carries the server's own words.
TToolCommand BuildConnectionTestCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection);
TToolCommand BuildDatabaseListCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                                      const std::string& AOutputFile);

// The listing's lines, trimmed, in order; empty lines and lines starting
// with "(" left out.
std::vector<std::string> ParseDatabaseList(const std::string& AText);

inline constexpr const char* SSqlCmdNotFound = "sqlcmd.exe bulunamadı.";
inline constexpr const char* SListFailed = "Veritabanı listesi alınamadı. Bağlantı ayarlarını kontrol edin.";

// The server's databases, through a private temporary file the client
// writes in the system's code page. Raises EKestrivoError with the reason.
std::vector<std::string> ListSqlServerDatabases(const TDatabaseConnection& AConnection);
// Returns normally when "SELECT 1" succeeded; raises with the client's text.
void CheckSqlServerConnection(const TDatabaseConnection& AConnection);

// "MSSQLSERVER" for a server without a backslash, else "MSSQL$" and the
// text after the last backslash.
std::string SqlServerServiceName(const std::string& AServer);

// The BACKUP DATABASE statement for one database into one file.
std::string BuildSqlBackupStatement(const std::string& ADatabaseName, const std::string& ABackupFile,
                                    bool ACompress);

// The SQL Server path of a run (see BackupEachDatabase): blank entries and
// tempdb are skipped; the server writes each file, so a file it wrote on
// another machine adds no size.
void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp);

// One backup of one database of the task into ABackupFile; returns only when
// the client exited with code 0, otherwise raises EKestrivoError with the
// client's error text.
void BackupSqlServerDatabase(const TBackupTask& ATask, const std::string& ADatabaseName,
                             const std::string& ABackupFile);
