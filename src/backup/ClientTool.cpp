#include "backup/ClientTool.h"

#include "backup/BackupEngine.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SNoDatabase = "Yedeklenecek veritabanı bulunamadı.";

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
                        const TDatabaseFileBackup& ABackup) {
    const TSortedStringList& databases = ATask.DatabaseList();
    const bool inSubfolder = databases.Count() > 1;
    fs::path outputFolder = RunOutputFolder(ATask, ATargetFolder, ATimestamp);
    int backedUp = 0;
    for (const std::string& entry : databases) {
        std::string name = Trim(entry);
        if (name.empty()) {
            continue;
        }
        std::string file = PathToUtf8(
            outputFolder / PathFromUtf8(BuildBackupFileName(ATask.TaskName(), name, ATimestamp, AExtension)));
        LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
        try {
            ABackup(name, file);
        } catch (...) {
            RemovePartialFile(file);
            throw;
        }
        AResult.BackupFilePath = file;
        ++backedUp;
        AddBackupFileSize(AResult, file);
    }
    if (backedUp == 0) {
        throw EKestrivoError(SNoDatabase);
    }
    if (inSubfolder) {
        AResult.BackupFilePath = PathToUtf8(outputFolder);
    }
}
