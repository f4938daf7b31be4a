/*
 * Asks Windows for a drive's sizes and a file's local modification time, and names the drive roots
 * to look at. A query the system refuses gives nullopt, so callers must check the result before
 * using it.
 */
#include "platform/DriveSpace.h"

#include "platform/win32/WinText.h"

namespace fs = std::filesystem;

namespace platform {

std::optional<DriveSpace> QueryDriveSpace(const fs::path& folder) {
    ULARGE_INTEGER available{}, total{}, totalFree{};
    // No "insert a disk" box for an empty removable drive: just a failure.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL ok = GetDiskFreeSpaceExW(folder.wstring().c_str(), &available, &total, &totalFree);
    // The error mode belongs to the whole process, so it is put back before the result is looked
    // at, on success and failure alike.
    SetErrorMode(oldMode);
    if (!ok) {
        return std::nullopt;
    }
    // "available" is the caller's share: quotas are taken off it.
    return DriveSpace{total.QuadPart, totalFree.QuadPart, available.QuadPart};
}

std::vector<fs::path> StorageDriveRoots(const std::vector<fs::path>&) {
    return {fs::path(L"C:\\"), fs::path(L"D:\\")};
}

std::optional<LocalTimeParts> FileModifiedLocal(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.wstring().c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    SYSTEMTIME utc{}, local{};
    // Going through UTC parts applies the daylight saving rule for the file's own date: a summer
    // file keeps its summer hour when read in winter.
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return std::nullopt;
    }
    return LocalTimeParts{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                          local.wMinute, local.wSecond, local.wMilliseconds};
}

} // namespace platform
