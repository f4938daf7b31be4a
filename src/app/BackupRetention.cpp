#include "app/BackupRetention.h"

#include "backup/BackupFiles.h"
#include "backup/RetentionPolicy.h"
#include "backup/RunJournal.h"
#include "backup/TaskEditorLogic.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Guid.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kCategory = "Yedekleme";

// Removes the folder when it is empty and a run subfolder directly in the
// task's target folder; never the target folder itself or one elsewhere.
void RemoveEmptyRunFolder(const fs::path& AFolder, const std::string& ATarget) {
    if (ATarget.empty()) {
        return;
    }
    const fs::path folder = AFolder.lexically_normal();
    const fs::path target = PathFromUtf8(ATarget).lexically_normal();
    if (folder == target || folder.parent_path() != target) {
        return;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec) {
        fs::remove(folder, ec);
    }
}

} // namespace

TRetentionOutcome ApplyRetention(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow) {
    TRetentionOutcome outcome;
    if (!ATask.Retention().AnyOn()) {
        return outcome;
    }
    if (ATask.BackupType() != TBackupType::Full) {
        // Rules stored before the task became a differential or log task.
        LogWarning(kCategory,
                   std::string("Saklama kuralları uygulanmadı: ") + task_editor::kRetentionOnlyFullBackups);
        return outcome;
    }
    const std::string taskID = ATask.TaskID();
    // The files each run has already lost to retention.
    std::map<std::string, std::set<std::string>> deleted;
    const TJournalRead earlier = AJournal.ReadNewest(
        0, [&](const TJournalRecord& ARecord) { return ARecord.TaskID == taskID; }, 0, kRetentionKind);
    for (const TJournalRecord& record : earlier.Records) {
        std::set<std::string>& files = deleted[record.DeletedRunID]; // a run without files has an entry too
        for (const TBackupFileRecord& file : record.Files) {
            files.insert(file.Path);
        }
    }
    auto allGone = [&](const TJournalRecord& ARun) {
        auto found = deleted.find(ARun.RunID);
        if (found == deleted.end()) {
            return false;
        }
        for (const TBackupFileRecord& file : ARun.Files) {
            if (found->second.count(file.Path) == 0) {
                return false;
            }
        }
        return true;
    };
    const std::vector<TJournalRecord> runs =
        AJournal
            .ReadNewest(0,
                        [&](const TJournalRecord& ARun) {
                            return ARun.TaskID == taskID && !allGone(ARun); // the policy takes only successes
                        })
            .Records;

    const TRetentionPlan plan = TRetentionPolicy(ATask.Retention()).Plan(runs, ANow);
    const std::string target = TaskTargetFolder(ATask);
    for (const TJournalRecord& run : plan.Delete) {
        TJournalRecord deletion;
        deletion.Kind = kRetentionKind;
        deletion.RunID = platform::NewGuidString();
        deletion.TaskID = taskID;
        deletion.TaskName = ATask.TaskName();
        deletion.DeletedRunID = run.RunID;
        deletion.End = ANow;
        bool whole = true;
        for (const TBackupFileRecord& file : run.Files) {
            const std::set<std::string>& before = deleted[run.RunID];
            if (before.count(file.Path) != 0) {
                continue; // journaled as gone by an earlier deletion
            }
            const fs::path path = PathFromUtf8(file.Path);
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(path, ec);
            if (status.type() == fs::file_type::not_found) {
                if (file.Size < 0) {
                    // The server wrote it where this machine could not see it:
                    // not seeing it now does not make it gone.
                    LogWarning(kCategory, "Eski yedek bu bilgisayardan görülmüyor, silinmedi: " + file.Path);
                    whole = false;
                    ++outcome.FilesKept;
                    continue;
                }
                deletion.Files.push_back(file); // already gone: nothing to do, and no error
                continue;
            }
            if (ec || status.type() == fs::file_type::directory) {
                LogWarning(kCategory, "Eski yedek silinemedi: " + file.Path,
                           ec ? ec.message() : "bir dosya değil, klasör");
                whole = false;
                ++outcome.FilesKept;
                continue;
            }
            if (!fs::remove(path, ec) && ec) {
                LogWarning(kCategory, "Eski yedek silinemedi: " + file.Path, ec.message());
                whole = false;
                ++outcome.FilesKept;
                continue;
            }
            LogInfo(kCategory, "Eski yedek silindi: " + file.Path);
            ++outcome.FilesDeleted;
            deletion.Files.push_back(file);
            RemoveEmptyRunFolder(path.parent_path(), target);
        }
        if (!deletion.Files.empty() || run.Files.empty()) {
            AJournal.Append(deletion);
        }
        if (whole) {
            ++outcome.RunsDeleted;
        }
    }
    return outcome;
}
