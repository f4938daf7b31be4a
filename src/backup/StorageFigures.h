#pragma once
// Sizes as the pages show them: file sizes as text, the size of a backup
// folder, shares in percent and the figures of the storage cards.

#include "core/DateTimeUtils.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// "1,50 GB" / "12,00 MB" / "1,00 KB" with two decimals and the settings'
// decimal separator; below 1024 (negative counts too) "<n> B".
std::string FormatFileSize(int64_t ABytes, const TFormatSettings& ASettings = UserFormatSettings());

// The bytes of the files directly in the folder and directly in each of its
// immediate subfolders (deeper levels are not counted). 0 when the folder
// does not exist, is the root of its drive (never measured), or cannot be
// listed; a file whose size cannot be read adds nothing.
int64_t GetFolderSize(const std::string& AFolder);

// ACount * 100 / ATotal rounded to the nearest integer, a half to the even
// neighbour; 0 when ATotal is 0.
int SharePercent(int64_t ACount, int64_t ATotal);

// What one storage card shows.
struct TStorageCardFigures {
    std::string Capacity; // "931,51 GB"
    std::string Used;     // "Dolu: ..."
    std::string Free;     // "Boş: ..."
    std::string Percent;  // "42% dolu"
    int Progress = 0;     // 0..100
};

// The card of a drive with the given total, free and available bytes: the
// free figure is what the user may write, and the share is counted as df
// counts it, used / (used + available), so space kept for the system does
// not look free.
TStorageCardFigures DriveStorageCard(uint64_t ATotal, uint64_t AFree, uint64_t AAvailable,
                                     const TFormatSettings& ASettings = UserFormatSettings());

// The card of the drive holding the folder; nullopt when the drive cannot be
// queried (the card then keeps what it shows).
std::optional<TStorageCardFigures>
QueryDriveStorageCard(const std::filesystem::path& AFolder,
                      const TFormatSettings& ASettings = UserFormatSettings());
