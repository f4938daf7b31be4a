/*
 * Builds the history list from the backup files found on disk, not from a stored log.
 * ScanBackupHistory resolves each task's target folder and name prefix and passes them to one
 * THistoryScan, which gathers the rows of all tasks up to a shared limit. Rows stay in task and
 * listing order and are not sorted by time. If nothing is found, a single placeholder row is
 * returned, so the result is never empty.
 */
#include "backup/BackupHistory.h"

#include "backup/BackupFiles.h"
#include "backup/EngineTable.h"
#include "backup/StorageFigures.h"
#include "core/StrUtils.h"
#include "platform/DriveSpace.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// "<prefix>*<suffix>" as a file mask matches it, ASCII letters without regard
// to case.
bool MatchesMask(const std::string& AName, const std::string& APrefix, const std::string& ASuffix) {
    // The length test keeps the prefix and suffix from overlapping and the subtraction below from
    // wrapping: "Daily_" with ".bak" needs at least 10 characters. An empty suffix leaves only the
    // prefix to match.
    return AName.size() >= APrefix.size() + ASuffix.size() &&
           SameTextAscii(std::string_view(AName).substr(0, APrefix.size()), APrefix) &&
           SameTextAscii(std::string_view(AName).substr(AName.size() - ASuffix.size()), ASuffix);
}

// Collects rows over several AddTask calls. The limit is tested before each further entry, so the
// scan stops at exactly that many rows.
class THistoryScan {
public:
    THistoryScan(const TFormatSettings& ASettings, size_t AMaxRows)
        : FSettings(ASettings), FMaxRows(AMaxRows) {}

    bool Full() const { return FRows.size() >= FMaxRows; }
    std::vector<THistoryRow>& Rows() { return FRows; }

    // The task's rows from one listing of its folder: its backup files (any
    // engine's ending) as they come, then the backup files of its "<prefix>*"
    // run subfolders, each group in listing order. One listing, and none of it
    // beyond the last row needed.
    void AddTask(const TBackupTask& ATask, const fs::path& AFolder, const std::string& APrefix) {
        // Subfolders wait here until the folder's own files are done, which puts those files
        // first; if they reach the limit, no subfolder is opened.
        std::vector<fs::path> subfolders;
        std::error_code ec;
        fs::directory_iterator it(AFolder, ec);
        // Stepping with an error code, which a range-for cannot do, ends a failing listing quietly
        // and keeps the rows found so far.
        for (; !ec && it != fs::directory_iterator() && !Full(); it.increment(ec)) {
            std::string name = PathToUtf8(it->path().filename());
            if (!MatchesMask(name, APrefix, "")) {
                continue;
            }
            std::error_code kindError;
            if (it->is_directory(kindError)) {
                subfolders.push_back(it->path());
            } else if (IsBackupFileName(name)) {
                AddFileRow(ATask, *it);
            }
        }
        for (size_t i = 0; i < subfolders.size() && !Full(); ++i) {
            AddFilesOf(ATask, subfolders[i]);
        }
    }

private:
    void AddFilesOf(const TBackupTask& ATask, const fs::path& AFolder) {
        std::error_code ec;
        fs::directory_iterator it(AFolder, ec);
        for (; !ec && it != fs::directory_iterator() && !Full(); it.increment(ec)) {
            std::error_code kindError;
            // The task prefix is not asked for here, since the subfolder's name has already
            // matched it. Folders are skipped, so the scan goes one level deep.
            if (IsBackupFileName(PathToUtf8(it->path().filename())) && !it->is_directory(kindError)) {
                AddFileRow(ATask, *it);
            }
        }
    }

    // A file that vanished since it was listed, or whose drive went away,
    // is left out rather than ending the scan.
    void AddFileRow(const TBackupTask& ATask, const fs::directory_entry& AEntry) {
        std::error_code ec;
        uint64_t size = AEntry.file_size(ec);
        std::optional<platform::LocalTimeParts> modified = platform::FileModifiedLocal(AEntry.path());
        TDateTimeParts parts;
        TDateTime time = 0;
        if (ec || !modified) {
            return;
        }
        parts = {modified->year,
                 modified->month,
                 modified->day,
                 modified->hour,
                 modified->minute,
                 modified->second,
                 0};
        // Parts that form no valid date leave the file out; TimeText and Time both come from this
        // one value.
        if (!TryEncodeDateTime(parts, time)) {
            return;
        }
        THistoryRow row;
        row.TimeText = FormatDateTime("dd.mm.yyyy hh:nn:ss", time);
        row.TaskName = ATask.TaskName();
        row.Storage = "Lokal Disk";
        // Counts the databases in the task's list as it is now, not those in the file.
        row.Source = std::to_string(ATask.DatabaseList().Count()) + " veritabani";
        row.SizeText = FormatFileSize(static_cast<int64_t>(size), FSettings);
        row.State = "Basarili";
        row.Details = PathToUtf8(AEntry.path().filename());
        row.Path = PathToUtf8(AEntry.path());
        row.Size = static_cast<int64_t>(size);
        row.Time = time;
        FRows.push_back(std::move(row));
    }

    // Held by reference, so the settings must outlive the scan.
    const TFormatSettings& FSettings;
    size_t FMaxRows;
    std::vector<THistoryRow> FRows;
};

} // namespace

std::string THistoryRow::PrefixedTimeText() const {
    // Success is tested first and wins over Warning; with neither set the mark is "[X]".
    return (Success ? "[OK] " : Warning ? "[!] " : "[X] ") + TimeText;
}

// Path and Size keep the type's defaults, as no file stands behind this row.
THistoryRow PlaceholderHistoryRow(TDateTime ANow) {
    THistoryRow row;
    row.TimeText = FormatDateTime("dd.mm.yyyy hh:nn:ss", ANow);
    row.TaskName = "Henuz kayit yok";
    row.Storage = "Lokal Disk";
    row.Source = "-";
    row.SizeText = "0 MB";
    row.State = "Bekliyor";
    row.Details = "Ilk yedek sonrasi burada gorunecek";
    return row;
}

std::vector<THistoryRow> ScanBackupHistory(const std::vector<TBackupTask*>& ATasks, TDateTime ANow,
                                           const TFormatSettings& ASettings, size_t AMaxRows) {
    THistoryScan scan(ASettings, AMaxRows);
    for (const TBackupTask* task : ATasks) {
        // The limit is shared by all tasks: with 100 rows allowed, a first task that fills 70
        // leaves 30 for the rest. A limit of 0 is full at once and yields just the placeholder.
        if (scan.Full()) {
            break;
        }
        std::error_code ec;
        const std::string target = TaskTargetFolder(*task);
        fs::path folder = PathFromUtf8(target);
        if (target.empty() || !fs::is_directory(folder, ec)) {
            continue;
        }
        std::string prefix = SanitizeFileName(task->TaskName()) + "_";
        scan.AddTask(*task, folder, prefix);
    }
    if (scan.Rows().empty()) {
        scan.Rows().push_back(PlaceholderHistoryRow(ANow));
    }
    // Rows returns a reference to a member, so without the move the whole list would be copied;
    // the scan ends here and no longer needs it.
    return std::move(scan.Rows());
}
