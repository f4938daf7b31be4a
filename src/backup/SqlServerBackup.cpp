/*
 * Builds T-SQL statements as text, runs each through its own sqlcmd process and reads the printed
 * answers back. A backup run goes database by database: backup, verification, then a question to
 * msdb for the chain data, which is gathered in a map and copied onto the result's file records at
 * the end. A restore asks for the file list, the default folders and the target's existence first,
 * because its statement is built from those answers. Each command carries its log-on in two parts,
 * arguments and environment, which must stay together.
 */
#include "backup/SqlServerBackup.h"

#include "backup/BackupText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodePage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SSqlCmdMissing = "sqlcmd.exe bulunamadı. SQL Server Command Line Utilities kurulu olmalı.";
const char* const SSqlCmdFailed = "SQL Server yedekleme komutu başarısız oldu";
const char* const SSqlCmdHint = "SQL Server bağlantı, sertifika ve klasör izinlerini kontrol edin.";
const char* const SConnectFailed = "SQL Server bağlantısı kurulamadı";
const char* const STempdbSkipped = "tempdb veritabanı SQL Server tarafından yedeklenemez, atlandı.";
const char* const SNoSqlDatabase = "Yedeklenecek uygun SQL Server veritabanı bulunamadı.";
const char* const SVerifyFailed = "Yedek dosyası doğrulanamadı (RESTORE VERIFYONLY)";
const char* const SRecoveryFailed = "Veritabanının kurtarma modeli okunamadı";
const char* const SChainFailed = "Yedeğin LSN bilgileri msdb'den okunamadı";
// The query puts this marker in front of its answer and the parser looks for it at the start of a
// line, so other text the client prints is not taken for the answer. The folder and existence
// markers work the same way.
const char* const kChainMarker = "KESTRIVO_LSN|";
const char* const SRestoreFailed = "SQL Server geri yükleme komutu başarısız oldu";
const char* const SFileListFailed = "Yedeğin dosya listesi okunamadı (RESTORE FILELISTONLY)";
const char* const SFoldersFailed = "Sunucunun veri klasörü okunamadı";
const char* const kFolderMarker = "KESTRIVO_PATH|";
const char* const kExistsMarker = "KESTRIVO_DB|";

const char* const kListStatement =
    "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' ORDER BY name";
const char* const kTestStatement = "SET NOCOUNT ON; SELECT 1";

// The folders of the platform's fixed places, for the shared finder.
std::vector<std::string> FolderOf(const std::vector<std::string>& ACandidates) {
    std::vector<std::string> folders;
    for (const std::string& candidate : ACandidates) {
        // A candidate that fails this check is dropped before it reaches PathFromUtf8. Only the
        // parent folder is kept, since the shared finder adds the tool's name itself.
        if (platform::IsValidPathText(candidate)) {
            folders.push_back(PathToUtf8(PathFromUtf8(candidate).parent_path()));
        }
    }
    return folders;
}

// Turns an empty search result into an exception, so callers can use the returned path without
// testing it. The dialogs pass the short message, the backup and the restore the one that names
// the utilities to install.
std::string RequireSqlCmd(const std::vector<std::string>& AFirstFolders, const char* AMessage) {
    std::string sqlcmd = FindSqlCmd(AFirstFolders);
    if (sqlcmd.empty()) {
        throw EKestrivoError(AMessage);
    }
    return sqlcmd;
}

std::string SqlCmdStart(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                        TToolLogon& ALogon) {
    // The log-on goes back through ALogon because its arguments belong on this line while its
    // environment must travel with the finished TToolCommand; without it the client would start
    // without the password.
    ALogon = SqlCmdConnectionLogon(AConnection);
    return QuoteCommandArgument(ASqlCmd) + " -S " + QuoteCommandArgument(AConnection.Server) +
           ALogon.Arguments;
}

} // namespace

std::string QuoteSqlIdentifier(const std::string& AName) {
    // Only a closing bracket can end a bracketed name, so it alone is doubled: a]b becomes [a]]b].
    return "[" + StringReplaceAll(AName, "]", "]]") + "]";
}

std::string EscapeSqlLiteral(const std::string& AText) {
    // it's becomes it''s. The surrounding N'...' is left to the caller, so the result must not be
    // used outside a literal.
    return StringReplaceAll(AText, "'", "''");
}

std::string FindSqlCmdIn(const std::vector<std::string>& AFixedCandidates, const std::string& APathValue) {
    // The fixed places name the client by its full path; the shared finder
    // looks for it in their folders first, then along PATH.
    return FindClientToolIn("sqlcmd", FolderOf(AFixedCandidates), APathValue);
}

std::string FindSqlCmd(const std::vector<std::string>& AFirstFolders) {
    // Working on a copy keeps the caller's folders ahead of the platform's fixed places in the
    // search order.
    std::vector<std::string> folders = AFirstFolders;
    for (const std::string& folder : FolderOf(platform::SqlCmdFixedCandidates())) {
        folders.push_back(folder);
    }
    return FindClientTool("sqlcmd", folders);
}

TToolLogon BuildSqlCmdLogon(const std::string& AUsername, const std::string& APassword) {
    TToolLogon logon;
    // Trimming only decides the kind of log-on; a name that is not blank is passed on untrimmed.
    // In the integrated case the password is ignored, even when one was given.
    if (Trim(AUsername).empty()) {
        logon.Arguments = " -E";
        return logon;
    }
    logon.Arguments = " -U " + QuoteCommandArgument(AUsername);
    if (APassword.empty()) {
        logon.Arguments += " -P " + QuoteCommandArgument(APassword);
    } else {
        logon.Environment.emplace_back("SQLCMDPASSWORD", APassword);
    }
    return logon;
}

TToolLogon SqlCmdConnectionLogon(const TDatabaseConnection& AConnection) {
    if (AConnection.UseWindowsAuth) {
        // Empty strings select the -E branch, so a user name and password still filled in on the
        // connection have no effect with Windows authentication.
        return BuildSqlCmdLogon(std::string(), std::string());
    }
    return BuildSqlCmdLogon(AConnection.Username, AConnection.Password);
}

TToolCommand BuildConnectionTestCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection) {
    TToolLogon logon;
    // -b makes sqlcmd exit with an error code when the statement fails; without it a failed batch
    // could still end with 0 and pass for a working connection. -Q ends the client after the
    // statement instead of leaving it at its prompt.
    std::string line = SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -r1 -Q " +
                       QuoteCommandArgument(kTestStatement);
    return {line, logon.Environment};
}

TToolCommand BuildDatabaseListCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                                      const std::string& AOutputFile) {
    TToolLogon logon;
    // -h -1 drops the column heading and its dashes and -W the padding blanks, so the output file
    // holds plain names that ParseDatabaseList can take line by line.
    std::string line = SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -r1 -h -1 -W -Q " +
                       QuoteCommandArgument(kListStatement) + " -o " + QuoteCommandArgument(AOutputFile);
    return {line, logon.Environment};
}

std::vector<std::string> ParseDatabaseList(const std::string& AText) {
    std::vector<std::string> names;
    for (const std::string& name : OutputLines(AText)) {
        // The client's row count, such as (5 rows affected), starts with a parenthesis. Empty
        // lines are left to OutputLines: one that came through would pass this test and be added
        // as a name.
        if (name[0] != '(') {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> ListSqlServerDatabases(const TDatabaseConnection& AConnection) {
    const std::string sqlcmd = RequireSqlCmd({}, SSqlCmdNotFound);
    // Owner-only, and gone on every path out of here.
    const fs::path output = fs::temp_directory_path() /
                            PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".tmp");
    // Created empty before the client starts, so sqlcmd writes its listing into a file whose
    // access is already limited.
    platform::WriteFileAtomically(output, std::string(), true);
    try {
        TToolCommand command = BuildDatabaseListCommand(sqlcmd, AConnection, PathToUtf8(output));
        // A failed run raises here, before the file is read, so a partial listing is not returned
        // as the answer.
        RequireToolSuccess(RunClientTool(command.CommandLine, command.Environment), SListFailed, "sqlcmd");
        std::ifstream in(output, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RemovePartialFile(PathToUtf8(output));
        // The client writes in the system's code page (the ANSI one on Windows).
        return ParseDatabaseList(platform::SystemCodePageToUtf8(text));
    } catch (...) {
        RemovePartialFile(PathToUtf8(output));
        throw;
    }
}

void CheckSqlServerConnection(const TDatabaseConnection& AConnection) {
    TToolCommand command = BuildConnectionTestCommand(RequireSqlCmd({}, SSqlCmdNotFound), AConnection);
    RequireToolSuccess(RunClientTool(command.CommandLine, command.Environment), SConnectFailed, "sqlcmd");
}

// DB1\SQLEXPRESS gives MSSQL$SQLEXPRESS, the Windows service of a named instance; DB1 alone means
// the default instance, whose service name is fixed.
std::string SqlServerServiceName(const std::string& AServer) {
    std::string server = Trim(AServer);
    size_t slash = server.rfind('\\');
    if (slash == std::string::npos) {
        return "MSSQLSERVER";
    }
    return "MSSQL$" + server.substr(slash + 1);
}

// A full, compressed, copy-only backup of Sales gives BACKUP DATABASE [Sales] TO DISK = N'...'
// WITH INIT, CHECKSUM, STATS = 10, COMPRESSION, COPY_ONLY. DIFFERENTIAL brings its own trailing
// comma because INIT always follows it, while the later options bring a leading one. INIT
// overwrites the backup sets already in the file instead of appending to them.
std::string BuildSqlBackupStatement(const std::string& ADatabaseName, const std::string& ABackupFile,
                                    bool ACompress, TBackupType AType, bool ACopyOnly) {
    std::string statement =
        std::string(AType == TBackupType::Log ? "BACKUP LOG " : "BACKUP DATABASE ") +
        QuoteSqlIdentifier(ADatabaseName) + " TO DISK = N'" + EscapeSqlLiteral(ABackupFile) + "'" + " WITH " +
        (AType == TBackupType::Differential ? "DIFFERENTIAL, " : "") + "INIT, CHECKSUM, STATS = 10";
    if (ACompress) {
        statement += ", COMPRESSION";
    }
    // For a differential or log backup the request is ignored. BackupSqlServerDatabase applies the
    // same condition when it records CopyOnly, so the two must change together.
    if (ACopyOnly && AType == TBackupType::Full) {
        statement += ", COPY_ONLY";
    }
    return statement;
}

std::string BuildSqlVerifyStatement(const std::string& ABackupFile) {
    // With this option the server refuses a backup that holds no checksums, so it depends on the
    // CHECKSUM that BuildSqlBackupStatement writes.
    return "RESTORE VERIFYONLY FROM DISK = N'" + EscapeSqlLiteral(ABackupFile) + "' WITH CHECKSUM";
}

std::string BuildRecoveryModelQuery(const std::string& ADatabaseName) {
    // The name is data here and not an identifier, so it is escaped as a literal instead of
    // bracketed.
    return "SET NOCOUNT ON; SELECT recovery_model_desc FROM sys.databases WHERE name = N'" +
           EscapeSqlLiteral(ADatabaseName) + "'";
}

std::string BuildBackupChainQuery(const std::string& ABackupFile) {
    // msdb may hold several backups written to the same path, so the newest finish date comes
    // first and TOP (1) keeps that one. CONCAT turns a NULL LSN into empty text, where joining
    // with + would make the whole line NULL; the number of bars therefore stays the same. The path
    // must be the very text given to the BACKUP statement, since the row is found by it.
    return "SET NOCOUNT ON; SELECT TOP (1) CONCAT('" + std::string(kChainMarker) +
           "', bs.type, '|', bs.first_lsn, '|', bs.last_lsn, '|', bs.checkpoint_lsn, '|', "
           "bs.database_backup_lsn, '|', bs.differential_base_lsn, '|', CAST(bs.is_copy_only AS int)) "
           "FROM msdb.dbo.backupset AS bs JOIN msdb.dbo.backupmediafamily AS mf ON mf.media_set_id = "
           "bs.media_set_id WHERE mf.physical_device_name = N'" +
           EscapeSqlLiteral(ABackupFile) + "' ORDER BY bs.backup_finish_date DESC";
}

bool ParseBackupChain(const std::string& AOutput, TBackupChain& AChain, bool& ACopyOnly) {
    for (const std::string& line : OutputLines(AOutput)) {
        if (!StartsWith(line, kChainMarker)) {
            continue;
        }
        // KESTRIVO_LSN|D|10|40|20|5|8|1 leaves seven fields: the type, which is not stored, five
        // LSNs in the order TBackupChain is filled, and the copy-only flag. A marked line with
        // another count ends the search with false. Both outputs are written only after this
        // check, so they keep their old values on false.
        std::vector<std::string> fields = SplitString(line.substr(std::string(kChainMarker).size()), "|");
        if (fields.size() != 7) {
            return false;
        }
        AChain = {fields[1], fields[2], fields[3], fields[4], fields[5]};
        ACopyOnly = fields[6] == "1";
        return true;
    }
    return false;
}

std::string SimpleRecoveryText(const std::string& ADatabaseName) {
    return ADatabaseName +
           " veritabanı SIMPLE kurtarma modelinde: işlem günlüğü yedeği alınamaz. Günlük yedeği için "
           "kurtarma modelini FULL yapın (ALTER DATABASE " +
           QuoteSqlIdentifier(ADatabaseName) + " SET RECOVERY FULL) ve ardından bir tam yedek alın.";
}

bool NeedsCopyOnly(const TBackupTask& ATask, const std::vector<const TBackupTask*>& ATasks) {
    if (ATask.DatabaseType() != dtMSSQL || ATask.BackupType() != TBackupType::Full) {
        return false;
    }
    for (const TBackupTask* other : ATasks) {
        // The task is told apart from the others by TaskID, so it may stand in ATasks itself, and
        // null entries are allowed. Hosts are compared as trimmed text without regard to ASCII
        // case: SQL01 matches sql01.
        if (other == nullptr || other->TaskID() == ATask.TaskID() || other->DatabaseType() != dtMSSQL ||
            other->BackupType() != TBackupType::Differential ||
            !SameTextAscii(Trim(other->ConnectionInfo().Host), Trim(ATask.ConnectionInfo().Host))) {
            continue;
        }
        for (const std::string& database : ATask.DatabaseList()) {
            for (const std::string& theirs : other->DatabaseList()) {
                // Blank entries must not match each other, because they name no database and the
                // run skips them. One shared database is enough to make the whole task copy-only.
                if (!Trim(database).empty() && SameTextAscii(Trim(database), Trim(theirs))) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::string SqlBackupFileEnding(const TBackupTask& ATask) {
    return ATask.BackupType() == TBackupType::Log ? "trn" : "bak";
}

namespace {

// The task's sqlcmd command line for one statement; -h -1 -W for a question
// whose answer is read. Neither the command line nor the password is logged.
TToolCommand TaskSqlCmd(const TBackupTask& ATask, const std::string& ASqlCmd, const std::string& AStatement,
                        bool AQuestion) {
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    // A blank user name is the only thing that selects the integrated log-on here; unlike
    // SqlCmdConnectionLogon, no UseWindowsAuth flag is read.
    TToolLogon logon = BuildSqlCmdLogon(connection.Username, connection.Password);
    return {QuoteCommandArgument(ASqlCmd) + " -S " + QuoteCommandArgument(connection.Host) + logon.Arguments +
                " -No -C -b -r1 " + (AQuestion ? "-h -1 -W " : "") + "-Q " + QuoteCommandArgument(AStatement),
            logon.Environment};
}

// The callback drops the output it is handed, as only the exit code and the error text matter for
// a command that asks nothing.
void RunWithHint(const TToolCommand& ACommand, const std::string& AWhat) {
    TToolRun run = RunClientTool(ACommand.CommandLine, ACommand.Environment, [](const char*, size_t) {});
    // The hint is set even when the client printed no error, so a bare exit code still tells the
    // user what to look at.
    if (run.ExitCode != 0) {
        // The hint first: the client's own text may run long.
        run.ErrorText = run.ErrorText.empty() ? SSqlCmdHint : std::string(SSqlCmdHint) + " " + run.ErrorText;
    }
    RequireToolSuccess(run, AWhat, "sqlcmd");
}

} // namespace

TSqlBackupDone BackupSqlServerDatabase(const TBackupTask& ATask, const std::string& ADatabaseName,
                                       const std::string& ABackupFile) {
    std::string sqlcmd = RequireSqlCmd(ServerToolFolders(ATask.ConnectionInfo()), SSqlCmdMissing);
    const TBackupType type = ATask.BackupType();
    if (type == TBackupType::Log) {
        // The server would refuse with a message of its own; ours says what to change.
        const std::string model =
            Trim(AskClientTool(TaskSqlCmd(ATask, sqlcmd, BuildRecoveryModelQuery(ADatabaseName), true),
                               SRecoveryFailed, "sqlcmd"));
        // Only SIMPLE stops the run, compared without regard to case. Any other model goes on to
        // BACKUP LOG, where the server decides.
        if (SameTextAscii(model, "SIMPLE")) {
            throw EKestrivoError(SimpleRecoveryText(ADatabaseName));
        }
    }
    RunWithHint(TaskSqlCmd(ATask, sqlcmd,
                           BuildSqlBackupStatement(ADatabaseName, ABackupFile, ATask.CompressBackup(), type,
                                                   ATask.CopyOnly()),
                           false),
                SSqlCmdFailed);
    // A file with a size is no backup yet: the server reads it back whole.
    TToolCommand verify = TaskSqlCmd(ATask, sqlcmd, BuildSqlVerifyStatement(ABackupFile), false);
    // A failure raises although the file has been written, and nothing is deleted here: what
    // happens to the file is up to the caller.
    RequireToolSuccess(RunClientTool(verify.CommandLine, verify.Environment, [](const char*, size_t) {}),
                       SVerifyFailed, "sqlcmd");
    TSqlBackupDone done;
    // Set from the request first, so the value holds even when msdb gives no answer. The server's
    // own flag can later turn it on but not off.
    done.CopyOnly = ATask.CopyOnly() && type == TBackupType::Full;
    // The backup is written and verified by now, so a failed chain question must not fail it. An
    // EKestrivoError is logged and the result goes back without chain data; other exception types
    // still leave the function.
    try {
        const std::string answer = AskClientTool(
            TaskSqlCmd(ATask, sqlcmd, BuildBackupChainQuery(ABackupFile), true), SChainFailed, "sqlcmd");
        bool copyOnly = false;
        if (ParseBackupChain(answer, done.Chain, copyOnly)) {
            done.CopyOnly = done.CopyOnly || copyOnly;
        } else {
            LogWarning(backup_text::kCategory, SChainFailed, ABackupFile);
        }
    } catch (const EKestrivoError& e) {
        LogWarning(backup_text::kCategory, SChainFailed, e.what());
    }
    return done;
}

void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp) {
    TDatabaseLoopRules rules;
    // Case is ignored, so TempDB typed by hand is skipped as well.
    rules.Skip = [](const std::string& AName) { return SameTextAscii(AName, "tempdb"); };
    rules.SkipWarning = STempdbSkipped;
    rules.NothingLeft = SNoSqlDatabase;
    std::map<std::string, TSqlBackupDone> done;
    // The chain data goes on the kept files, also those of a run a later database ended.
    auto record = [&] {
        // Records are matched to the map by database name. One without an entry stays as it is,
        // and one whose BackupType is already filled is not written again.
        for (TBackupFileRecord& file : AResult.Files) {
            if (auto found = done.find(file.Database); found != done.end() && file.BackupType.empty()) {
                file.BackupType = BackupTypeKey(ATask.BackupType());
                file.CopyOnly = found->second.CopyOnly;
                file.Chain = found->second.Chain;
            }
        }
    };
    try {
        BackupEachDatabase(
            ATask, ATargetFolder, AResult, ATimestamp, SqlBackupFileEnding(ATask),
            [&](const std::string& ADatabase, const std::string& AFile) {
                // The right side of an assignment is evaluated first, so a database whose backup
                // raises leaves no entry in the map, and record then puts no chain data on its
                // file.
                done[ADatabase] = BackupSqlServerDatabase(ATask, ADatabase, AFile);
            },
            rules);
    } catch (...) {
        record();
        throw;
    }
    record();
}

std::string BuildSqlFileListStatement(const std::string& ABackupFile) {
    return "RESTORE FILELISTONLY FROM DISK = N'" + EscapeSqlLiteral(ABackupFile) + "'";
}

std::vector<TSqlBackupFile> ParseSqlFileList(const std::string& AOutput) {
    std::vector<TSqlBackupFile> files;
    for (const std::string& line : OutputLines(AOutput)) {
        // LogicalName|PhysicalName|Type|...: a path holds no "|", a logical name may.
        std::vector<std::string> fields = SplitString(line, "|");
        // A row needs at least a logical name, a path and a type; shorter lines, such as a row
        // count, are passed over.
        if (fields.size() < 3) {
            continue;
        }
        // Bars inside the logical name shift the later columns, so the type is searched for: the
        // first field from index 2 on that is a lone D, L, F or S. The field before it is the
        // path, and all before that is the name. For a|b|C:\x.mdf|D the type is found at index 3,
        // and the loop joins fields 0 and 1 back to a|b.
        for (size_t type = 2; type < fields.size(); ++type) {
            const std::string value = Trim(fields[type]);
            if (value.size() == 1 && std::string("DLFS").find(value[0]) != std::string::npos) {
                std::string logical = fields[0];
                for (size_t i = 1; i + 1 < type; ++i) {
                    logical += "|" + fields[i];
                }
                files.push_back({logical, value[0]});
                break;
            }
        }
    }
    if (files.empty()) {
        // An empty list would lead to a RESTORE without a single MOVE, so it is refused here. At
        // most 500 bytes of the answer go into the message, to show what came instead.
        throw EKestrivoError(std::string(SFileListFailed) + ": " + Trim(AOutput).substr(0, 500));
    }
    return files;
}

namespace {

// The target's name as part of a file name.
std::string FileNamePart(const std::string& AName) {
    std::string out;
    for (char c : AName) {
        // Sales:2024 becomes Sales_2024. The cast matters where char is signed: the bytes of a
        // non-ASCII UTF-8 letter would be negative there, fall below 32 and turn into underscores.
        out += (std::string("\\/:*?\"<>|").find(c) != std::string::npos || static_cast<unsigned char>(c) < 32)
                   ? '_'
                   : c;
    }
    return out;
}

// A folder as the server gave it, with its own separator at the end.
std::string FolderWithSeparator(const std::string& AFolder) {
    const std::string folder = Trim(AFolder);
    // The separator follows the path's own style, because the server may run on another system
    // than this program: D:\Data gets a backslash, /var/data a slash, and text with neither a
    // backslash. An empty folder stays empty.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') {
        return folder;
    }
    return folder +
           (folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos ? "/" : "\\");
}

} // namespace

std::string BuildSqlRestoreStatement(const std::string& ATarget, const std::string& ABackupFile,
                                     const std::vector<TSqlBackupFile>& AFiles,
                                     const std::string& ADataFolder, const std::string& ALogFolder,
                                     bool AReplace) {
    const std::string stem = FileNamePart(ATarget);
    const std::string data = FolderWithSeparator(ADataFolder);
    // The server may name no default log folder; the logs then go beside the data files.
    const std::string log = FolderWithSeparator(ALogFolder.empty() ? ADataFolder : ALogFolder);
    std::string statement = "RESTORE DATABASE " + QuoteSqlIdentifier(ATarget) + " FROM DISK = N'" +
                            EscapeSqlLiteral(ABackupFile) + "' WITH ";
    int dataFiles = 0;
    int logFiles = 0;
    int otherFiles = 0;
    // Without a MOVE the server would use the paths stored in the backup, which may be missing on
    // this server or belong to the source database. Two D files and one L file restored as Sales
    // become Sales.mdf, Sales_2.ndf and Sales_log.ldf; a second log would be Sales_log2.ldf. Each
    // counter is raised in the condition, so the branch that prints it already sees the new value.
    for (const TSqlBackupFile& file : AFiles) {
        std::string name;
        if (file.Type == 'L') {
            name = log + stem + "_log" + (logFiles++ == 0 ? "" : std::to_string(logFiles)) + ".ldf";
        } else if (file.Type == 'D') {
            name = data + stem + (dataFiles++ == 0 ? ".mdf" : "_" + std::to_string(dataFiles) + ".ndf");
        } else {
            name = data + stem + "_" + std::to_string(++otherFiles) + "_fs"; // a folder, not a file
        }
        // Each MOVE ends with a comma, which is valid only because CHECKSUM always follows the
        // loop.
        statement +=
            "MOVE N'" + EscapeSqlLiteral(file.LogicalName) + "' TO N'" + EscapeSqlLiteral(name) + "', ";
    }
    statement += "CHECKSUM, STATS = 10";
    if (AReplace) {
        statement += ", REPLACE";
    }
    return statement;
}

namespace {

// sqlcmd with the connection's log-on for one statement; the answer's
// columns separated by "|" when it is a question.
TToolCommand RestoreSqlCmd(const TConnectionInfo& AConnection, const std::string& ASqlCmd,
                           const std::string& AStatement, bool AQuestion) {
    TToolLogon logon = BuildSqlCmdLogon(AConnection.Username, AConnection.Password);
    // The bar set by -s is what ParseSqlFileList splits the columns on, so both must change
    // together.
    return {QuoteCommandArgument(ASqlCmd) + " -S " + QuoteCommandArgument(AConnection.Host) +
                logon.Arguments + " -No -C -b -r1 " + (AQuestion ? "-h -1 -W -s \"|\" " : "") + "-Q " +
                QuoteCommandArgument(AStatement),
            logon.Environment};
}

// The text after AMarker on the answer's line that starts with it.
std::optional<std::string> MarkedAnswer(const std::string& AOutput, const std::string& AMarker) {
    // The first marked line wins. No such line gives nullopt, which callers can tell from an
    // answer that is empty after the marker.
    for (const std::string& line : OutputLines(AOutput)) {
        if (StartsWith(line, AMarker)) {
            return line.substr(AMarker.size());
        }
    }
    return std::nullopt;
}

} // namespace

std::string RestoreSqlServer(const TRestoreRequest& ARequest) {
    const TConnectionInfo& connection = ARequest.Connection;
    const std::string sqlcmd = RequireSqlCmd(ServerToolFolders(connection), SSqlCmdMissing);
    const std::string& target = ARequest.Target;
    auto ask = [&](const std::string& AStatement, const char* AWhat) {
        return AskClientTool(RestoreSqlCmd(connection, sqlcmd, AStatement, true), AWhat, "sqlcmd");
    };
    // This and the next two questions change nothing on the server, so an error in any of them
    // leaves the target as it was.
    const std::vector<TSqlBackupFile> files =
        ParseSqlFileList(ask(BuildSqlFileListStatement(ARequest.File), SFileListFailed));
    const std::optional<std::string> folders =
        MarkedAnswer(ask("SET NOCOUNT ON; SELECT CONCAT('" + std::string(kFolderMarker) +
                             "', CAST(SERVERPROPERTY('InstanceDefaultDataPath') AS nvarchar(4000)), '|', "
                             "CAST(SERVERPROPERTY('InstanceDefaultLogPath') AS nvarchar(4000)))",
                         SFoldersFailed),
                     kFolderMarker);
    const size_t bar = folders ? folders->find('|') : std::string::npos;
    if (!folders || bar == 0 || bar == std::string::npos) {
        throw EKestrivoError(SFoldersFailed);
    }
    const std::optional<std::string> existing = MarkedAnswer(
        ask("SET NOCOUNT ON; SELECT CONCAT('" + std::string(kExistsMarker) + "', CASE WHEN DB_ID(N'" +
                EscapeSqlLiteral(target) + "') IS NULL THEN 0 ELSE 1 END)",
            SRestoreFailed),
        kExistsMarker);
    if (!existing) {
        throw EKestrivoError(std::string(SRestoreFailed) + ": hedef veritabanı sorgulanamadı");
    }
    // Anything but 0 counts as existing, so an unexpected answer leads to the overwrite check and
    // not past it.
    const bool exists = Trim(*existing) != "0";
    // Past this point an existing target means that overwriting was allowed, which is why exists
    // can be handed on as AReplace.
    if (exists && !ARequest.Overwrite) {
        throw EKestrivoError(RestoreTargetExistsText(target));
    }
    const TToolCommand restore =
        RestoreSqlCmd(connection, sqlcmd,
                      BuildSqlRestoreStatement(target, ARequest.File, files, folders->substr(0, bar),
                                               folders->substr(bar + 1), exists),
                      false);
    try {
        RunWithHint(restore, SRestoreFailed);
    } catch (const EKestrivoError& e) {
        // The state from before the restore decides the cleanup: a database that was already there
        // is not dropped, and the user is told that it may be unusable.
        if (exists) {
            throw EKestrivoError(
                std::string(e.what()) + " \"" + target +
                "\" veritabanı RESTORING durumunda ya da kullanılamaz kalmış olabilir; yeniden "
                "geri yükleyin.");
        }
        try {
            // Also after a cancel: the database this restore made must not stay half made.
            TScopedToolCleanup cleanup;
            // The restore may have failed before it created anything, so the statement tests DB_ID
            // itself; with no database there it does nothing and still succeeds.
            TToolCommand drop =
                RestoreSqlCmd(connection, sqlcmd,
                              "IF DB_ID(N'" + EscapeSqlLiteral(target) + "') IS NOT NULL DROP DATABASE " +
                                  QuoteSqlIdentifier(target),
                              false);
            RequireToolSuccess(RunClientTool(drop.CommandLine, drop.Environment, [](const char*, size_t) {}),
                               SRestoreFailed, "sqlcmd");
        } catch (const std::exception& dropped) {
            // Both reasons are kept, why the restore failed and why the drop failed, since the
            // user now has to remove the database by hand.
            throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target +
                                 "\" veritabanı silinemedi, elle silinmeli: " + dropped.what());
        }
        // A successful cleanup does not make the restore a success: the first reason is raised
        // again, with the note that the half-made database is gone.
        throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target + "\" veritabanı silindi.");
    }
    return {};
}
