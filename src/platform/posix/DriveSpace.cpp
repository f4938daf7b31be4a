/*
 * Reports the space on a folder's file system, finds the mount points behind a list of backup
 * folders, and reads a file's modification time in local time. The mount point search works by
 * comparing device numbers from stat, first on the nearest existing folder and then up through its
 * parents.
 */
#include "platform/DriveSpace.h"

#include "platform/SystemInfo.h"
#include "platform/posix/LocalTimeParts.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The folder itself, or its nearest parent that exists.
fs::path ExistingFolder(fs::path folder) {
    std::error_code ec;
    folder = fs::absolute(folder, ec).lexically_normal();
    // Stops at the root at the latest: with only /srv present, /srv/backup/new gives /srv.
    while (!fs::exists(folder, ec) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

std::optional<dev_t> DeviceOf(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_dev;
}

} // namespace

std::optional<DriveSpace> QueryDriveSpace(const fs::path& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) {
        return std::nullopt;
    }
    // Block counts are in fragment units: 1000 blocks of 4096 bytes are 4096000 bytes.
    uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out the blocks kept for root: what this user can write.
    return DriveSpace{static_cast<uint64_t>(vfs.f_blocks) * unit, static_cast<uint64_t>(vfs.f_bfree) * unit,
                      static_cast<uint64_t>(vfs.f_bavail) * unit};
}

std::vector<fs::path> StorageDriveRoots(const std::vector<fs::path>& backupFolders) {
    std::vector<fs::path> roots;
    std::vector<dev_t> devices;
    for (const fs::path& folder : backupFolders) {
        fs::path existing = ExistingFolder(folder);
        std::optional<dev_t> device = DeviceOf(existing);
        // Folders on a file system already listed add nothing, so each root appears once, in the
        // order of the first folder on it.
        if (!device || std::find(devices.begin(), devices.end(), *device) != devices.end()) {
            continue;
        }
        // The mount point: the highest parent still on the same file system.
        while (existing.has_relative_path() && DeviceOf(existing.parent_path()) == device) {
            existing = existing.parent_path();
        }
        devices.push_back(*device);
        roots.push_back(existing);
    }
    return roots;
}

std::optional<LocalTimeParts> FileModifiedLocal(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    tm local{};
    if (localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) {
        return std::nullopt;
    }
    // A tm holds whole seconds only, so the nanoseconds are passed separately.
    return posix::PartsFromTm(local, st.st_mtim.tv_nsec);
}

} // namespace platform
