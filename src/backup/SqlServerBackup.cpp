#include "backup/SqlServerBackup.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodePage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SSqlCmdMissing = "sqlcmd.exe bulunamadı. SQL Server Command Line Utilities kurulu olmalı.";
const char* const SSqlCmdFailed = "SQL Server yedekleme komutu başarısız oldu";
const char* const SSqlCmdHint = "SQL Server bağlantı, sertifika ve klasör izinlerini kontrol edin.";
const char* const SConnectFailed = "SQL Server bağlantısı kurulamadı";
const char* const STempdbSkipped = "tempdb veritabanı SQL Server tarafından yedeklenemez, atlandı.";
const char* const SNoSqlDatabase = "Yedeklenecek uygun SQL Server veritabanı bulunamadı.";

const char* const kListStatement =
    "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' ORDER BY name";
const char* const kTestStatement = "SET NOCOUNT ON; SELECT 1";

// The folders of the platform's fixed places, for the shared finder.
std::vector<std::string> FolderOf(const std::vector<std::string>& ACandidates) {
    std::vector<std::string> folders;
    for (const std::string& candidate : ACandidates) {
        if (platform::IsValidPathText(candidate)) {
            folders.push_back(PathToUtf8(PathFromUtf8(candidate).parent_path()));
        }
    }
    return folders;
}

std::string RequireSqlCmd(const std::vector<std::string>& AFirstFolders, const char* AMessage) {
    std::string sqlcmd = FindSqlCmd(AFirstFolders);
    if (sqlcmd.empty()) {
        throw EKestrivoError(AMessage);
    }
    return sqlcmd;
}

std::string SqlCmdStart(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                        TToolLogon& ALogon) {
    ALogon = SqlCmdConnectionLogon(AConnection);
    return QuoteCommandArgument(ASqlCmd) + " -S " + QuoteCommandArgument(AConnection.Server) +
           ALogon.Arguments;
}

} // namespace

std::string QuoteSqlIdentifier(const std::string& AName) {
    return "[" + StringReplaceAll(AName, "]", "]]") + "]";
}

std::string EscapeSqlLiteral(const std::string& AText) {
    return StringReplaceAll(AText, "'", "''");
}

std::string FindSqlCmdIn(const std::vector<std::string>& AFixedCandidates, const std::string& APathValue) {
    // The fixed places name the client by its full path; the shared finder
    // looks for it in their folders first, then along PATH.
    return FindClientToolIn("sqlcmd", FolderOf(AFixedCandidates), APathValue);
}

std::string FindSqlCmd(const std::vector<std::string>& AFirstFolders) {
    std::vector<std::string> folders = AFirstFolders;
    for (const std::string& folder : FolderOf(platform::SqlCmdFixedCandidates())) {
        folders.push_back(folder);
    }
    return FindClientTool("sqlcmd", folders);
}

TToolLogon BuildSqlCmdLogon(const std::string& AUsername, const std::string& APassword) {
    TToolLogon logon;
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
        return BuildSqlCmdLogon(std::string(), std::string());
    }
    return BuildSqlCmdLogon(AConnection.Username, AConnection.Password);
}

TToolCommand BuildConnectionTestCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection) {
    TToolLogon logon;
    std::string line = SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -r1 -Q " +
                       QuoteCommandArgument(kTestStatement);
    return {line, logon.Environment};
}

TToolCommand BuildDatabaseListCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                                      const std::string& AOutputFile) {
    TToolLogon logon;
    std::string line = SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -r1 -h -1 -W -Q " +
                       QuoteCommandArgument(kListStatement) + " -o " + QuoteCommandArgument(AOutputFile);
    return {line, logon.Environment};
}

std::vector<std::string> ParseDatabaseList(const std::string& AText) {
    std::vector<std::string> names;
    for (const std::string& name : OutputLines(AText)) {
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
    platform::WriteFileAtomically(output, std::string(), true);
    try {
        TToolCommand command = BuildDatabaseListCommand(sqlcmd, AConnection, PathToUtf8(output));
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

std::string SqlServerServiceName(const std::string& AServer) {
    std::string server = Trim(AServer);
    size_t slash = server.rfind('\\');
    if (slash == std::string::npos) {
        return "MSSQLSERVER";
    }
    return "MSSQL$" + server.substr(slash + 1);
}

std::string BuildSqlBackupStatement(const std::string& ADatabaseName, const std::string& ABackupFile,
                                    bool ACompress) {
    std::string statement = "BACKUP DATABASE " + QuoteSqlIdentifier(ADatabaseName) + " TO DISK = N'" +
                            EscapeSqlLiteral(ABackupFile) + "'" + " WITH INIT, CHECKSUM, STATS = 10";
    if (ACompress) {
        statement += ", COMPRESSION";
    }
    return statement;
}

void BackupSqlServerDatabase(const TBackupTask& ATask, const std::string& ADatabaseName,
                             const std::string& ABackupFile) {
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    std::string sqlcmd = RequireSqlCmd(ServerToolFolders(connection), SSqlCmdMissing);
    TToolLogon logon = BuildSqlCmdLogon(connection.Username, connection.Password);
    // Neither the command line nor the password is logged.
    std::string commandLine =
        QuoteCommandArgument(sqlcmd) + " -S " + QuoteCommandArgument(connection.Host) + logon.Arguments +
        " -No -C -b -r1 -Q " +
        QuoteCommandArgument(BuildSqlBackupStatement(ADatabaseName, ABackupFile, ATask.CompressBackup()));
    TToolRun run = RunClientTool(commandLine, logon.Environment, [](const char*, size_t) {});
    if (run.ExitCode != 0) {
        // The hint first: the client's own text may run long.
        run.ErrorText = run.ErrorText.empty() ? SSqlCmdHint : std::string(SSqlCmdHint) + " " + run.ErrorText;
    }
    RequireToolSuccess(run, SSqlCmdFailed, "sqlcmd");
}

void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp) {
    TDatabaseLoopRules rules;
    rules.Skip = [](const std::string& AName) { return SameTextAscii(AName, "tempdb"); };
    rules.SkipWarning = STempdbSkipped;
    rules.NothingLeft = SNoSqlDatabase;
    BackupEachDatabase(
        ATask, ATargetFolder, AResult, ATimestamp, "bak",
        [&](const std::string& ADatabase, const std::string& AFile) {
            BackupSqlServerDatabase(ATask, ADatabase, AFile);
        },
        rules);
}
