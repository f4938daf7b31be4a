#include "backup/ClientTool.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The program in AFolder, when it is there; folders that are no usable path
// (quotes around a PATH entry, for example) are passed over.
std::string ToolIn(const std::string& AFolder, const std::string& AFileName) {
    if (AFolder.empty() || !platform::IsValidPathText(AFolder)) {
        return std::string();
    }
    try {
        fs::path candidate = PathFromUtf8(AFolder) / PathFromUtf8(AFileName);
        std::error_code ec;
        return fs::is_regular_file(candidate, ec) ? PathToUtf8(candidate) : std::string();
    } catch (const std::exception&) {
        return std::string();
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

std::vector<std::string> ClientToolCandidatesIn(const std::string& AStem,
                                                const std::vector<std::string>& AFirstFolders,
                                                const std::string& APathValue) {
    const std::string fileName = platform::ExecutableFileName(AStem);
    std::vector<std::string> folders = AFirstFolders;
    for (const std::string& entry : SplitString(APathValue, std::string(1, platform::PathListSeparator()))) {
        folders.push_back(entry);
    }
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::string tool = ToolIn(folder, fileName);
        if (!tool.empty()) {
            found.push_back(tool);
        }
    }
    return found;
}

std::string FindClientToolIn(const std::string& AStem, const std::vector<std::string>& AFirstFolders,
                             const std::string& APathValue) {
    std::vector<std::string> found = ClientToolCandidatesIn(AStem, AFirstFolders, APathValue);
    return found.empty() ? std::string() : found.front();
}

std::string FindClientTool(const std::string& AStem, const std::vector<std::string>& AFirstFolders) {
    return FindClientToolIn(AStem, AFirstFolders, platform::GetEnv("PATH").value_or(std::string()));
}

std::string RequireClientTool(const std::string& AStem, const std::string& AProduct,
                              const std::vector<std::string>& AFirstFolders) {
    std::string path = FindClientTool(AStem, AFirstFolders);
    if (path.empty()) {
        throw EKestrivoError(ToolNotFoundText(AStem, AProduct));
    }
    return path;
}

TConnectionInfo CatalogConnectionInfo(const TDatabaseConnection& AConnection) {
    TConnectionInfo info;
    info.Host = AConnection.Server;
    info.Port = AConnection.Port;
    if (!AConnection.UseWindowsAuth) {
        info.Username = AConnection.Username;
        info.Password = AConnection.Password;
    }
    info.DatabaseName = AConnection.Database;
    return info;
}

std::vector<std::string> ServerToolFolders(const TConnectionInfo& AConnection) {
    return platform::ServiceProgramFolders(Trim(AConnection.ServiceName));
}

std::string ToolNotFoundText(const std::string& ATool, const std::string& AProduct) {
    return ATool + " bulunamadı. " + AProduct + " kurulu olmalı.";
}

TToolRun RunClientTool(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment,
                       const platform::OutputSink& AOutput) {
    platform::CapturedRun captured;
    try {
        captured = platform::RunHiddenProcessCaptured(ACommandLine, AEnvironment, AOutput, kToolErrorLimit);
    } catch (const EKestrivoError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what());
    }
    return TToolRun{captured.exitCode, Trim(captured.errorText)};
}

void RequireToolSuccess(const TToolRun& ARun, const std::string& AWhat, const std::string& ATool) {
    if (ARun.ExitCode == 0) {
        return;
    }
    std::string message = AWhat + " (" + ATool + " çıkış kodu: " + std::to_string(ARun.ExitCode) + ")";
    if (!ARun.ErrorText.empty()) {
        message += ": " + ARun.ErrorText;
    }
    throw EKestrivoError(message);
}

std::string AskClientTool(const TToolCommand& ACommand, const std::string& AWhat, const std::string& ATool,
                          size_t ALimit) {
    std::string output;
    TToolRun run =
        RunClientTool(ACommand.CommandLine, ACommand.Environment, [&](const char* AData, size_t ASize) {
            if (output.size() < ALimit) {
                output.append(AData, std::min(ASize, ALimit - output.size()));
            }
        });
    RequireToolSuccess(run, AWhat, ATool);
    return output;
}

std::vector<std::string> OutputLines(const std::string& AText) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitString(AText, "\n")) {
        std::string trimmed = Trim(line); // also drops the CR of CR LF lines
        if (!trimmed.empty()) {
            lines.push_back(trimmed);
        }
    }
    return lines;
}

std::string NonOptionPath(const std::string& APath) {
    if (APath.empty() || APath[0] != '-') {
        return APath;
    }
    return PathToUtf8(fs::path(".") / PathFromUtf8(APath));
}

void RemovePartialFile(const std::string& AFile) {
    try {
        std::error_code ec;
        fs::remove(PathFromUtf8(AFile), ec);
    } catch (const std::exception&) {
        // nothing more can be done; the run's own error is the one to report
    }
}

void BackupEachDatabase(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                        const std::string& ATimestamp, const std::string& AExtension,
                        const TDatabaseFileBackup& ABackup, const TDatabaseLoopRules& ARules) {
    const TSortedStringList& databases = ATask.DatabaseList();
    const bool inSubfolder = databases.Count() > 1;
    fs::path outputFolder = RunOutputFolder(ATask, ATargetFolder, ATimestamp);
    // Every entry is listed up front as not run, so a failure that ends the
    // run still shows which databases were never reached.
    const size_t first = AResult.Databases.size();
    for (const std::string& entry : databases) {
        if (std::string name = Trim(entry); !name.empty()) {
            AResult.Databases.push_back({name, TDatabaseOutcome::NotRun, {}});
        }
    }
    int backedUp = 0;
    for (size_t i = first; i < AResult.Databases.size(); ++i) {
        TDatabaseRun& database = AResult.Databases[i];
        const std::string& name = database.Name;
        if (ARules.Skip && ARules.Skip(name)) {
            LogWarning(backup_text::kCategory, ARules.SkipWarning);
            database.Outcome = TDatabaseOutcome::Skipped;
            database.Error = ARules.SkipWarning;
            continue;
        }
        std::string file = PathToUtf8(
            outputFolder / PathFromUtf8(BuildBackupFileName(ATask.TaskName(), name, ATimestamp, AExtension)));
        LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
        try {
            ABackup(name, file);
        } catch (const std::exception& e) {
            RemovePartialFile(file);
            database.Outcome = TDatabaseOutcome::Failure;
            database.Error = e.what();
            throw;
        } catch (...) {
            RemovePartialFile(file);
            database.Outcome = TDatabaseOutcome::Failure;
            throw;
        }
        database.Outcome = TDatabaseOutcome::Success;
        AResult.BackupFilePath = file;
        ++backedUp;
        AddBackupFileSize(AResult, file, name);
    }
    if (backedUp == 0) {
        throw EKestrivoError(ARules.NothingLeft);
    }
    if (inSubfolder) {
        AResult.BackupFilePath = PathToUtf8(outputFolder);
    }
}
