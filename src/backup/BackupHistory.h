#pragma once
// The backup files found in the tasks' backup folders, which the run journal
// imports once as the history of the time before it existed. Files named "<safe task name>_*" with the ending
// of any engine's backups (the engine table's list) directly in the folder, then the backup files directly in
// the per-run subfolders "<safe name>_*", task by task, in the order the file system lists them, at most 50
// rows in all. The scan stops as soon as it has them; nothing is listed beyond.

#include "core/CommonTypes.h"

#include <cstddef>
#include <string>
#include <vector>

struct THistoryRow {
    std::string TimeText; // "dd.mm.yyyy hh:nn:ss"
    std::string TaskName;
    std::string Storage;
    std::string Source;
    std::string SizeText;
    std::string State;
    std::string Details;
    bool Success = true;
    bool Warning = false;
    // The file itself (empty on the placeholder row), for the journal's import.
    std::string Path;
    int64_t Size = 0;
    TDateTime Time = 0;

    // The history list's first column: "[OK] ", "[!] " or "[X] " + time.
    std::string PrefixedTimeText() const;
};

inline constexpr size_t MaxHistoryRows = 50;

// The rows of the backup files; a file or folder that cannot be read (it
// vanished, its drive went away) is skipped. When nothing is found, the one
// placeholder row stamped with ANow.
std::vector<THistoryRow> ScanBackupHistory(const std::vector<TBackupTask*>& ATasks, TDateTime ANow,
                                           const TFormatSettings& ASettings = UserFormatSettings(),
                                           size_t AMaxRows = MaxHistoryRows);

// The row shown while no backup file exists.
THistoryRow PlaceholderHistoryRow(TDateTime ANow);
