/*
 * Names, creates, records and cleans up the files and folders of a backup run. The sanitised task
 * name followed by "_" begins both the file names built from it and the run subfolders, and the
 * cleanup of partial files recognises a task's leavings by that same prefix, so the naming and the
 * cleanup must change together. Who may read a new folder or file depends on the ServerWritesFiles
 * flag of the task's engine row.
 */
#include "backup/BackupFiles.h"

#include "backup/BackupText.h"
#include "backup/EngineTable.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"

#include <system_error>

namespace fs = std::filesystem;

// Works byte by byte, which leaves UTF-8 letters whole because the replaced characters are all
// ASCII. For example, "Shop: 1/2", two tabs and "A" first become "Shop_ 1_2", two blanks and "A",
// and then "Shop_ 1_2 A".
std::string SanitizeFileName(const std::string& AName) {
    std::string text = Trim(AName);
    for (char& c : text) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = '_';
            break;
        case '\t':
        case '\r':
        case '\n':
            c = ' ';
            break;
        default:
            break;
        }
    }
    text = Trim(text);
    size_t pos;
    while ((pos = text.find("  ")) != std::string::npos) {
        // Drops one blank of the pair and searches again, so three blanks in a row take two
        // rounds.
        text.erase(pos, 1);
    }
    return text.empty() ? "backup" : text;
}

// The timestamp and extension go in unchanged; only the two names are sanitised. "Daily", "a/b",
// "20240131_235900" and "bak" give "Daily_a_b_20240131_235900.bak".
std::string BuildBackupFileName(const std::string& AName, const std::string& ADatabaseName,
                                const std::string& ATimestamp, const std::string& AExtension) {
    std::string stem = SanitizeFileName(AName);
    if (!ADatabaseName.empty()) {
        stem += "_" + SanitizeFileName(ADatabaseName);
    }
    return stem + "_" + ATimestamp + "." + AExtension;
}

void CreateBackupFolders(const TBackupTask& ATask, const fs::path& AFolder) {
    std::error_code ec;
    if (EngineRow(ATask.DatabaseType()).ServerWritesFiles) {
        // The error code keeps a failure from throwing, so both branches leave it to the caller to
        // look for the folder.
        fs::create_directories(AFolder, ec);
        return;
    }
    try {
        platform::CreatePrivateFolders(AFolder);
    } catch (const std::exception&) {
        // the caller finds the folder missing and says so in its words
    }
}

void CreateBackupFile(const TBackupTask& ATask, const std::string& AFile) {
    if (EngineRow(ATask.DatabaseType()).ServerWritesFiles) {
        return;
    }
    try {
        platform::CreatePrivateFile(PathFromUtf8(AFile));
    } catch (const std::exception& e) {
        // Raised again with the same text, so that callers meet the program's own error type.
        throw EKestrivoError(e.what());
    }
}

fs::path RunOutputFolder(const TBackupTask& ATask, const std::string& ATargetFolder,
                         const std::string& ATimestamp) {
    fs::path folder = PathFromUtf8(ATargetFolder);
    // Every entry of the list counts here, blank or not.
    if (ATask.DatabaseList().Count() <= 1) {
        return folder;
    }
    folder /= PathFromUtf8(SanitizeFileName(ATask.TaskName()) + "_" + ATimestamp);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        CreateBackupFolders(ATask, folder);
        // Checked again because CreateBackupFolders swallows its errors; without this the run
        // would go on with a folder that is not there.
        if (!fs::is_directory(folder, ec)) {
            throw EKestrivoError(backup_text::TargetUnavailable(PathToUtf8(folder)));
        }
    }
    return folder;
}

// The record starts with size -1 and gets a real size only when the file is found and its size can
// be read. It is listed in either case, but an unknown size never lowers the total.
void AddBackupFileSize(TBackupResult& AResult, const std::string& AFile, const std::string& ADatabase) {
    TBackupFileRecord record{ADatabase, AFile, -1, {}, {}};
    std::error_code ec;
    const fs::path written = PathFromUtf8(AFile);
    if (fs::is_regular_file(written, ec)) {
        const uintmax_t size = fs::file_size(written, ec);
        if (!ec) {
            record.Size = static_cast<int64_t>(size);
            AResult.BackupSize += record.Size;
        }
    }
    AResult.Files.push_back(std::move(record));
}

namespace {

bool IsStalePartOf(const fs::path& AEntry, const std::string& APrefix) {
    // The length test comes before the subtraction, which would wrap round for a name shorter than
    // five characters. With the prefix "Daily_", "Daily_x.bak.part" matches and "Daily_x.bak" does
    // not.
    const std::string name = PathToUtf8(AEntry.filename());
    return StartsWith(name, APrefix) && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

} // namespace

std::string TaskTargetFolder(const TBackupTask& ATask) {
    const std::string target = Trim(ATask.BackupPath());
    if (target.empty()) {
        return {};
    }
    try {
        return GetAppPath(target);
    } catch (const std::exception&) {
        return {}; // no path: the run says so in its own words
    }
}

std::vector<std::string> RemoveStalePartFiles(const std::vector<const TBackupTask*>& ATasks) {
    std::vector<std::string> removed;
    for (const TBackupTask* task : ATasks) {
        const std::string target = TaskTargetFolder(*task);
        if (target.empty()) {
            continue;
        }
        // "<task>_": the task's files and its run subfolders begin so.
        const std::string prefix = SanitizeFileName(task->TaskName()) + "_";
        // The trap is inside the loop, so a failing folder ends the work for its own task and the
        // next task is still handled. The error code covers only the opening of a listing;
        // stepping through one can still throw.
        try {
            std::error_code ec;
            std::vector<fs::path> folders{PathFromUtf8(target)};
            for (const auto& entry : fs::directory_iterator(folders[0], ec)) {
                std::error_code typeError;
                // is_directory follows links, so links are ruled out separately; otherwise files
                // outside the target folder could be deleted.
                if (entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
                    StartsWith(PathToUtf8(entry.path().filename()), prefix)) {
                    folders.push_back(entry.path());
                }
            }
            for (const fs::path& folder : folders) {
                // The names are collected first and removed afterwards, so that the folder does
                // not change while it is being listed.
                std::vector<fs::path> stale;
                for (const auto& entry : fs::directory_iterator(folder, ec)) {
                    std::error_code typeError;
                    if (entry.is_regular_file(typeError) && IsStalePartOf(entry.path(), prefix)) {
                        stale.push_back(entry.path());
                    }
                }
                for (const fs::path& file : stale) {
                    std::error_code removeError;
                    // remove returns false when the file is already gone, so only files deleted
                    // here are logged and returned.
                    if (fs::remove(file, removeError)) {
                        removed.push_back(PathToUtf8(file));
                        LogWarning(backup_text::kCategory,
                                   "Yarım kalmış yedek dosyası silindi: " + PathToUtf8(file));
                    }
                }
            }
        } catch (const std::exception&) {
            // an unreadable folder is the next run's to report
        }
    }
    return removed;
}
