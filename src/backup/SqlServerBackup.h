#pragma once
// SQL Server through Microsoft's command-line client (sqlcmd): finding the
// client, its log-on, one BACKUP DATABASE per database, and the questions the
// dialogs ask (does the connection work, which databases are there).

#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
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

// The backup statement for one database into one file: BACKUP DATABASE for
// a full backup (COPY_ONLY when asked) and a differential one (WITH
// DIFFERENTIAL), BACKUP LOG for the transaction log.
std::string BuildSqlBackupStatement(const std::string& ADatabaseName, const std::string& ABackupFile,
                                    bool ACompress, TBackupType AType = TBackupType::Full,
                                    bool ACopyOnly = false);

// RESTORE VERIFYONLY FROM DISK = N'<file>' WITH CHECKSUM: the server reads the
// whole backup back and checks its page and backup checksums.
std::string BuildSqlVerifyStatement(const std::string& ABackupFile);

// The database's recovery model (sys.databases), one word on one line.
std::string BuildRecoveryModelQuery(const std::string& ADatabaseName);

// The server's record of the backup it wrote into the file (msdb), as one
// line "KESTRIVO_LSN|<type>|<first>|<last>|<checkpoint>|<database backup>|
// <differential base>|<copy only>".
std::string BuildBackupChainQuery(const std::string& ABackupFile);
// That line read back; false when the output has none.
bool ParseBackupChain(const std::string& AOutput, TBackupChain& AChain, bool& ACopyOnly);

// "<db> veritabanı SIMPLE kurtarma modelinde ..." for a log backup the server would refuse.
std::string SimpleRecoveryText(const std::string& ADatabaseName);

// Whether a run of ATask that no schedule started is to be COPY_ONLY: a full
// SQL Server backup while a differential task of ATasks backs up one of its
// databases on the same server (a plain full backup would become the base of
// that task's next differential, behind the administrator's back).
bool NeedsCopyOnly(const TBackupTask& ATask, const std::vector<const TBackupTask*>& ATasks);

// The file ending of a task's backups: "trn" for a log backup, else "bak".
std::string SqlBackupFileEnding(const TBackupTask& ATask);

// The SQL Server path of a run (see BackupEachDatabase): blank entries and
// tempdb are skipped; the server writes each file, so a file it wrote on
// another machine adds no size.
void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp);

// What one database's backup left for the run journal.
struct TSqlBackupDone {
    bool CopyOnly = false;
    TBackupChain Chain;
};

// One backup of one database of the task into ABackupFile, of the task's
// type: a log backup first checks the recovery model; the backup is then
// read back by RESTORE VERIFYONLY, and its place in the chain asked from
// msdb (a server that will not say costs only the chain data, logged).
// Returns only when the backup and its check succeeded; otherwise raises
// EKestrivoError with the client's error text.
TSqlBackupDone BackupSqlServerDatabase(const TBackupTask& ATask, const std::string& ADatabaseName,
                                       const std::string& ABackupFile);

// One file of a backup as RESTORE FILELISTONLY lists it.
struct TSqlBackupFile {
    std::string LogicalName;
    char Type = 'D'; // D data, L log, F full-text or FILESTREAM, S FILESTREAM/memory-optimized
};

std::string BuildSqlFileListStatement(const std::string& ABackupFile);
// The listing (columns separated by "|"); raises EKestrivoError when it holds no file.
std::vector<TSqlBackupFile> ParseSqlFileList(const std::string& AOutput);

// RESTORE DATABASE [<target>] FROM DISK = N'<file>' WITH MOVE each file to a
// new name in the server's data folder (ADataFolder, ALogFolder: as the
// server gives them), CHECKSUM, STATS = 10, and REPLACE over an existing
// database the user named again. The file names come from the target's name
// with the characters a file name cannot hold replaced by "_".
std::string BuildSqlRestoreStatement(const std::string& ATarget, const std::string& ABackupFile,
                                     const std::vector<TSqlBackupFile>& AFiles,
                                     const std::string& ADataFolder, const std::string& ALogFolder,
                                     bool AReplace);

// The SQL Server restore through sqlcmd (the password in SQLCMDPASSWORD):
// the file list, the server's data and log folders and whether the target
// exists are asked first; a database made by a restore that failed is
// dropped. The server reads the file itself: it must be where its account
// may read it.
std::string RestoreSqlServer(const TRestoreRequest& ARequest);
