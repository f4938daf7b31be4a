#include "backup/SqlServerBackup.h"

#include "backup/BackupEngine.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Process.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

const char* const SSqlCmdNotFound = "sqlcmd.exe bulunamadı. SQL Server Command Line Utilities kurulu olmalı.";
const char* const SSqlCmdFailed = "SQL Server yedekleme komutu başarısız oldu (sqlcmd çıkış kodu: %d). SQL "
                                  "Server bağlantı, sertifika ve klasör izinlerini kontrol edin.";

const char* const STempdbSkipped = "tempdb veritabanı SQL Server tarafından yedeklenemez, atlandı.";
const char* const SNoSqlDatabase = "Yedeklenecek uygun SQL Server veritabanı bulunamadı.";

bool IsExistingFile(const std::string& utf8Path) {
    try {
        std::error_code ec;
        return std::filesystem::is_regular_file(PathFromUtf8(utf8Path), ec);
    } catch (const std::exception&) {
        return false; // text that is no path on this system
    }
}

} // namespace

std::string QuoteCommandArgument(const std::string& AText) {
    std::string out = "\"";
    size_t i = 0;
    while (i < AText.size()) {
        size_t run = 0;
        while (i + run < AText.size() && AText[i + run] == '\\') {
            ++run;
        }
        if (run > 0) {
            // Backslashes count double only before a quote, ours at the end
            // included.
            bool beforeQuote = i + run == AText.size() || AText[i + run] == '"';
            out.append(beforeQuote ? run * 2 : run, '\\');
            i += run;
            continue;
        }
        if (AText[i] == '"') {
            out += "\\\"";
        } else {
            out += AText[i];
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string QuoteSqlIdentifier(const std::string& AName) {
    return "[" + StringReplaceAll(AName, "]", "]]") + "]";
}

std::string EscapeSqlLiteral(const std::string& AText) {
    return StringReplaceAll(AText, "'", "''");
}

std::string FindSqlCmdIn(const std::vector<std::string>& AFixedCandidates, const std::string& APathValue) {
    for (const std::string& candidate : AFixedCandidates) {
        if (IsExistingFile(candidate)) {
            return candidate;
        }
    }
    const std::string fileName = platform::SqlCmdFileName();
    for (const std::string& entry : SplitString(APathValue, std::string(1, platform::PathListSeparator()))) {
        // An entry that is no usable path (quotes around it, for example) is
        // passed over instead of ending the search.
        if (entry.empty() || !platform::IsValidPathText(entry)) {
            continue;
        }
        try {
            std::string candidate = PathToUtf8(PathFromUtf8(entry) / PathFromUtf8(fileName));
            if (IsExistingFile(candidate)) {
                return candidate;
            }
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::string();
}

std::string FindSqlCmd() {
    return FindSqlCmdIn(platform::SqlCmdFixedCandidates(), platform::GetEnv("PATH").value_or(std::string()));
}

uint32_t RunHiddenCommand(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment) {
    try {
        return platform::RunHiddenProcess(ACommandLine, AEnvironment);
    } catch (const EKestrivoError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what());
    }
}

TSqlCmdLogon BuildSqlCmdLogon(const std::string& AUsername, const std::string& APassword) {
    TSqlCmdLogon logon;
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
    std::string sqlcmd = FindSqlCmd();
    if (sqlcmd.empty()) {
        throw EKestrivoError(SSqlCmdNotFound);
    }
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    TSqlCmdLogon logon = BuildSqlCmdLogon(connection.Username, connection.Password);
    // Neither the command line nor the password is logged.
    std::string commandLine =
        QuoteCommandArgument(sqlcmd) + " -S " + QuoteCommandArgument(connection.Host) + logon.Arguments +
        " -No -C -b -Q " +
        QuoteCommandArgument(BuildSqlBackupStatement(ADatabaseName, ABackupFile, ATask.CompressBackup()));
    uint32_t exitCode = RunHiddenCommand(commandLine, logon.Environment);
    if (exitCode != 0) {
        throw EKestrivoError(StringReplaceAll(SSqlCmdFailed, "%d", std::to_string(exitCode)));
    }
}

void BackupSqlServer(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                     const std::string& ATimestamp) {
    namespace fs = std::filesystem;
    const TSortedStringList& databases = ATask.DatabaseList();
    const bool inSubfolder = databases.Count() > 1;
    fs::path outputFolder = RunOutputFolder(ATask, ATargetFolder, ATimestamp);

    int backedUp = 0;
    for (const std::string& entry : databases) {
        std::string name = Trim(entry);
        if (name.empty()) {
            continue;
        }
        if (SameTextAscii(name, "tempdb")) {
            LogWarning(backup_text::kCategory, STempdbSkipped);
            continue;
        }
        std::string file = PathToUtf8(
            outputFolder / PathFromUtf8(BuildBackupFileName(ATask.TaskName(), name, ATimestamp, "bak")));
        LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
        BackupSqlServerDatabase(ATask, name, file);
        AResult.BackupFilePath = file;
        ++backedUp;
        AddBackupFileSize(AResult, file); // the server wrote it, maybe on another machine
    }
    if (backedUp == 0) {
        throw EKestrivoError(SNoSqlDatabase);
    }
    if (inSubfolder) {
        AResult.BackupFilePath = PathToUtf8(outputFolder);
    }
}
