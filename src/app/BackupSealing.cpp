/*
 * Replaces a run's plain backup files with encrypted ones, and clears away plain files that an
 * interrupted run left behind. The two halves share only the marker file: MarkSealingRun writes it
 * before the run, UnmarkSealingRun removes it afterwards, and a marker still there when
 * RemoveStalePlainFiles is called means the run never got that far. SealRunFiles works on the
 * result record in place, so whatever reads AResult after it sees the sealed paths, sizes and
 * digests.
 */
#include "app/BackupSealing.h"

#include "backup/BackupFiles.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "security/AgeFormat.h"
#include "security/SealKeys.h"

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

const char* const kCategory = "Yedekleme";

// A file that is already gone is no error to fs::remove, so this can be called for a path that was
// never written. A real failure is logged and not raised, which lets the sealing loop go on to the
// next file.
void RemovePlain(const std::string& APath) {
    std::error_code error;
    fs::remove(PathFromUtf8(APath), error);
    if (error) {
        LogError(kCategory, "Şifrelenmemiş yedek dosyası silinemedi: " + APath, error.message());
    }
}

// Making, removing and looking up the mark all go through this path, so a change here applies to
// the three together. It is built from the task's ID, not its name.
fs::path MarkerOf(const TBackupTask& ATask, const fs::path& AFolder) {
    return AFolder / ("sealing-" + SanitizeFileName(ATask.TaskID()) + ".mark");
}

} // namespace

// A non-empty failure is the loop's state: from then on files are deleted, not sealed. With three
// files of which the second fails, the first stays as its .age file, the plain second and third
// are removed, and Files ends with one record.
void SealRunFiles(TBackupResult& AResult, const TSealKeys& AKeys) {
    std::vector<TBackupFileRecord> kept;
    std::string failure;
    std::string recipient;
    // The key is asked for only when there is something to seal, so a run without files does not
    // fail for want of one.
    if (!AResult.Files.empty()) {
        try {
            recipient = AKeys.Recipient();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    for (const TBackupFileRecord& file : AResult.Files) {
        if (!failure.empty()) {
            RemovePlain(file.Path); // nothing of a failed seal stays in the clear
            continue;
        }
        try {
            // A negative size marks a file this machine cannot see. The throw lands in the catch
            // below, so it fails the run like any other sealing error.
            if (file.Size < 0) {
                throw EKestrivoError("Dosya bu makineden görülemiyor: " + file.Path);
            }
            const std::string sealedPath = file.Path + ".age";
            const TAgeSealedFile sealed =
                AgeSealFile(PathFromUtf8(file.Path), PathFromUtf8(sealedPath), recipient);
            // The file's other facts (a SQL Server file's place in its chain) stay with it.
            TBackupFileRecord record = file;
            // Sha256 now describes the sealed file on disk, while PlainSha256 keeps the digest of
            // the content inside it.
            record.Path = sealedPath;
            record.Size = sealed.SealedSize;
            record.Sha256 = sealed.SealedSha256;
            record.PlainSha256 = sealed.PlainSha256;
            kept.push_back(std::move(record));
            // The result's main path has to follow its file, or it would name the plain file
            // removed below.
            if (AResult.BackupFilePath == file.Path) {
                AResult.BackupFilePath = sealedPath;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Reached after success and failure alike, since the catch above swallows the exception.
        RemovePlain(file.Path);
    }
    AResult.Files = kept;
    // Summed again from the kept records, so it counts sealed sizes and is 0 when nothing was
    // sealed.
    AResult.BackupSize = 0;
    for (const TBackupFileRecord& file : kept) {
        AResult.BackupSize += file.Size;
    }
    if (!failure.empty()) {
        AResult.Success = false;
        const std::string text = "Yedek şifrelenemedi: " + failure;
        // An earlier error stays in front, joined with "; ".
        AResult.ErrorMessage = AResult.ErrorMessage.empty() ? text : AResult.ErrorMessage + "; " + text;
    }
}

fs::path SealingMarkerFolder() {
    return PathFromUtf8(GetAppPath("Config\\Temp"));
}

void MarkSealingRun(const TBackupTask& ATask, const fs::path& AFolder) {
    try {
        platform::CreatePrivateFolders(AFolder);
        // The mark's own time is the run's start: what the task wrote since
        // is the run's.
        platform::WriteFileAtomically(MarkerOf(ATask, AFolder), ATask.TaskName() + "\n", true);
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Şifreli yedekleme başlatılamadı", e);
    }
}

void UnmarkSealingRun(const TBackupTask& ATask, const fs::path& AFolder) {
    std::error_code ignored;
    fs::remove(MarkerOf(ATask, AFolder), ignored);
}

std::vector<std::string> RemoveStalePlainFiles(const std::vector<const TBackupTask*>& ATasks,
                                               const fs::path& AFolder) {
    std::vector<std::string> removed;
    for (const TBackupTask* task : ATasks) {
        const fs::path marker = MarkerOf(*task, AFolder);
        std::error_code error;
        // One call answers both questions: whether the mark exists and when the run began.
        const fs::file_time_type since = fs::last_write_time(marker, error);
        if (error) {
            continue; // no killed sealed run of this task
        }
        const std::string target = Trim(task->BackupPath());
        const std::string prefix = SanitizeFileName(task->TaskName()) + "_";
        // A second's slack for file systems with coarse times.
        const fs::file_time_type from = since - std::chrono::seconds(2);
        std::vector<fs::path> folders;
        // Without a target folder there is nothing to search, and just the mark is removed.
        if (!target.empty()) {
            folders.push_back(PathFromUtf8(GetAppPath(target)));
            // The iterator takes its path when it is made, so adding to folders inside the loop
            // does not disturb it.
            for (const auto& entry : fs::directory_iterator(folders[0], error)) {
                std::error_code typeError;
                // is_directory follows links, so the symlink test is what keeps the search from
                // leaving the target folder through one.
                if (entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
                    StartsWith(PathToUtf8(entry.path().filename()), prefix)) {
                    folders.push_back(entry.path());
                }
            }
        }
        for (const fs::path& folder : folders) {
            // Collected first and deleted afterwards, because it is unspecified whether a running
            // directory iteration notices removed entries.
            std::vector<fs::path> stale;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                std::error_code fileError;
                const std::string name = PathToUtf8(entry.path().filename());
                // fileError is tested last, after the time was read: a file whose time cannot be
                // read is left alone.
                if (entry.is_regular_file(fileError) && StartsWith(name, prefix) && !EndsWith(name, ".age") &&
                    entry.last_write_time(fileError) >= from && !fileError) {
                    stale.push_back(entry.path());
                }
            }
            for (const fs::path& file : stale) {
                std::error_code removeError;
                // False also for a file that has vanished meanwhile, so the returned list holds
                // what was really deleted here.
                if (fs::remove(file, removeError)) {
                    removed.push_back(PathToUtf8(file));
                    LogWarning(kCategory,
                               "Yarım kalmış şifreli yedeklemenin şifrelenmemiş dosyası silindi: " +
                                   PathToUtf8(file));
                }
            }
        }
        // The mark goes last: if this cleanup is itself cut short, the next call finds the mark
        // and searches again.
        fs::remove(marker, error);
    }
    return removed;
}
