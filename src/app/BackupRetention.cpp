#include "app/BackupRetention.h"

#include "backup/BackupFiles.h"
#include "backup/RetentionPolicy.h"
#include "backup/RunJournal.h"
#include "backup/StorageFigures.h"
#include "backup/TaskEditorLogic.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Guid.h"
#include "transfer/Transport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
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

std::vector<TJournalRecord> RetentionCandidates(const std::string& ATaskID, const TRunJournal& AJournal) {
    // The files each run has already lost to retention.
    std::map<std::string, std::set<std::string>> deleted;
    const TJournalRead earlier = AJournal.ReadNewest(
        0, [&](const TJournalRecord& ARecord) { return ARecord.TaskID == ATaskID; }, 0, kRetentionKind);
    for (const TJournalRecord& record : earlier.Records) {
        std::set<std::string>& files = deleted[record.DeletedRunID]; // a run without files has an entry too
        for (const TBackupFileRecord& file : record.Files) {
            files.insert(file.Path);
        }
    }
    std::vector<TJournalRecord> runs =
        AJournal.ReadNewest(0, [&](const TJournalRecord& ARun) { return ARun.TaskID == ATaskID; }).Records;
    std::erase_if(runs, [&](TJournalRecord& ARun) {
        auto found = deleted.find(ARun.RunID);
        if (found == deleted.end()) {
            return false;
        }
        std::erase_if(ARun.Files,
                      [&](const TBackupFileRecord& AFile) { return found->second.count(AFile.Path) != 0; });
        return ARun.Files.empty(); // all gone (or had none and was journaled as gone)
    });
    return runs;
}

TRetentionPreview PreviewRetention(const TRetentionSettings& ASettings, TBackupType ABackupType,
                                   const std::vector<TJournalRecord>& ARuns, TDateTime ANow) {
    TRetentionPreview preview;
    if (!ASettings.AnyOn() || !task_editor::RetentionAllowed(ABackupType)) {
        return preview; // ApplyRetention deletes nothing then
    }
    for (const TJournalRecord& run : TRetentionPolicy(ASettings).Plan(ARuns, ANow).Delete) {
        for (const TBackupFileRecord& file : run.Files) {
            std::error_code ec;
            const fs::path path = PathFromUtf8(file.Path);
            const fs::file_status status = fs::symlink_status(path, ec);
            if (ec || status.type() == fs::file_type::not_found ||
                status.type() == fs::file_type::directory) {
                continue; // missing, or not a file ApplyRetention could remove
            }
            ++preview.Files;
            const std::uintmax_t size = fs::file_size(path, ec);
            if (!ec) {
                preview.Bytes += static_cast<int64_t>(size);
            }
        }
    }
    return preview;
}

std::string RetentionPreviewText(const TRetentionPreview& APreview, const TFormatSettings& ASettings) {
    if (APreview.Files == 0) {
        return "Bu ayarla silinecek yedek yok";
    }
    return "Bu ayarla silinecek: " + std::to_string(APreview.Files) + " yedek, " +
           FormatFileSize(APreview.Bytes, ASettings);
}

TRetentionOutcome ApplyRetention(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow,
                                 const std::vector<TDestination>& ADestinations) {
    TRetentionOutcome outcome;
    if (!ATask.Retention().AnyOn()) {
        return outcome;
    }
    if (!task_editor::RetentionAllowed(ATask.BackupType())) {
        // Rules stored before the task became a differential or log task.
        LogWarning(kCategory,
                   std::string("Saklama kuralları uygulanmadı: ") + task_editor::kRetentionOnlyFullBackups);
        return outcome;
    }
    const std::string taskID = ATask.TaskID();
    const std::vector<TJournalRecord> runs = RetentionCandidates(taskID, AJournal);

    const TRetentionPlan plan = TRetentionPolicy(ATask.Retention()).Plan(runs, ANow);
    const std::string target = TaskTargetFolder(ATask);
    // The copies a file has at destinations go first; while one cannot be
    // deleted the file's run stays, to be tried again after the next run. A
    // destination no longer stored keeps its copies (the user removed it,
    // not what it holds).
    std::map<std::string, std::unique_ptr<TDestinationTransport>> transports;
    auto removeCopies = [&](const TBackupFileRecord& AFile) {
        bool all = true;
        for (const TUploadRecord& upload : AFile.Uploads) {
            if (!upload.Error.empty()) {
                continue; // never got there
            }
            auto stored = std::find_if(
                ADestinations.begin(), ADestinations.end(),
                [&](const TDestination& ADestination) { return ADestination.ID == upload.DestinationID; });
            if (stored == ADestinations.end()) {
                continue;
            }
            try {
                std::unique_ptr<TDestinationTransport>& transport = transports[stored->ID];
                if (!transport) {
                    transport = MakeTransport(*stored);
                }
                transport->Remove(upload.Key);
                LogInfo(kCategory, "Eski yedek " + stored->Name + " hedefinden silindi: " + upload.Key);
                ++outcome.CopiesDeleted;
            } catch (const std::exception& e) {
                LogWarning(kCategory, "Eski yedek " + stored->Name + " hedefinden silinemedi: " + upload.Key,
                           e.what());
                all = false;
            }
        }
        return all;
    };
    for (const TJournalRecord& run : plan.Delete) {
        TJournalRecord deletion;
        deletion.Kind = kRetentionKind;
        deletion.RunID = platform::NewGuidString();
        deletion.TaskID = taskID;
        deletion.TaskName = ATask.TaskName();
        deletion.DeletedRunID = run.RunID;
        deletion.End = ANow;
        bool whole = true;
        for (const TBackupFileRecord& file : run.Files) { // those not journaled as gone before
            if (!removeCopies(file)) {
                whole = false;
                ++outcome.FilesKept;
                continue;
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
