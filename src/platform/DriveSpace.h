#pragma once
// Drive capacity for the storage cards, and the local time a file was last
// written (the history list shows it).

#include "platform/LocalTime.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct DriveSpace {
    uint64_t total = 0;
    uint64_t free = 0;      // all free bytes, also those kept for the system
    uint64_t available = 0; // the free bytes this user may write (what df calls "Avail")
};

// Size and free space of the drive (file system) holding the folder; nullopt
// when there is no such drive or it is not ready.
std::optional<DriveSpace> QueryDriveSpace(const std::filesystem::path& folder);

// The local drives the storage page shows. Windows: C:\ and D:\.
// Elsewhere there are no drive letters: the mount points of the file systems
// that hold the backup folders (each folder's nearest existing parent when it
// does not exist yet), each once, in the order of the folders.
std::vector<std::filesystem::path> StorageDriveRoots(const std::vector<std::filesystem::path>& backupFolders);

// The file's last-write time in local time; nullopt when it cannot be read
// (the file is gone, the drive disappeared).
std::optional<LocalTimeParts> FileModifiedLocal(const std::filesystem::path& file);

} // namespace platform
