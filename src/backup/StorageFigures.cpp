/*
 * Turns byte counts into the texts and percentages shown for storage, and measures folders and
 * drives on disk. Formatting picks a unit by size and leaves the rounding to one integer helper,
 * and a drive card is pure arithmetic over three byte counts that a separate query fetches. Folder
 * measuring sums into one running total, first for the folder itself and then for its immediate
 * subfolders. Listing errors travel in error codes, and a listing that breaks off makes the whole
 * folder count as 0 instead of a partial sum.
 */
#include "backup/StorageFigures.h"

#include "core/StrUtils.h"
#include "platform/DriveSpace.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Two decimals of ABytes / AUnit, halves rounded up, in whole integers so
// that no size loses precision.
std::string TwoDecimals(uint64_t ABytes, uint64_t AUnit, const std::string& ASeparator) {
    uint64_t whole = ABytes / AUnit;
    // The remainder is below AUnit, so multiplying it by 100 stays far inside 64 bits for units up
    // to a GB. Adding half a unit before dividing does the rounding.
    uint64_t hundredths = ((ABytes % AUnit) * 100 + AUnit / 2) / AUnit;
    // Rounding can reach a full unit: 2047 bytes in KB give whole 1 and hundredths (102300 + 512)
    // / 1024 = 100, which must become 2,00 and not 1,100.
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    std::string fraction = std::to_string(hundredths);
    // Without the padding, 5 hundredths would read as 1,5 instead of 1,05.
    if (fraction.size() < 2) {
        fraction.insert(0, "0");
    }
    return std::to_string(whole) + ASeparator + fraction;
}

// The bytes of the regular files directly in the folder; false when the
// folder cannot be listed.
bool AddFilesOf(const fs::path& AFolder, uint64_t& ATotal) {
    std::error_code ec;
    fs::directory_iterator it(AFolder, ec);
    if (ec) {
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so one unreadable file is skipped without making the listing count
        // as failed.
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            uint64_t size = it->file_size(sizeError);
            if (!sizeError) {
                ATotal += size;
            }
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop just stops; only ec
    // tells a broken listing from a finished one.
    return !ec;
}

} // namespace

std::string FormatFileSize(int64_t ABytes, const TFormatSettings& ASettings) {
    constexpr int64_t KB = 1024, MB = 1048576, GB = 1073741824;
    // Largest unit first. The casts to unsigned are sound because each branch has already shown
    // ABytes to be positive; negative counts fall through to the last line.
    if (ABytes >= GB) {
        return TwoDecimals(static_cast<uint64_t>(ABytes), GB, ASettings.DecimalSeparator) + " GB";
    }
    if (ABytes >= MB) {
        return TwoDecimals(static_cast<uint64_t>(ABytes), MB, ASettings.DecimalSeparator) + " MB";
    }
    if (ABytes >= KB) {
        return TwoDecimals(static_cast<uint64_t>(ABytes), KB, ASettings.DecimalSeparator) + " KB";
    }
    return std::to_string(ABytes) + " B";
}

int64_t GetFolderSize(const std::string& AFolder) {
    std::error_code ec;
    fs::path folder = PathFromUtf8(AFolder);
    if (AFolder.empty() || !fs::is_directory(folder, ec)) {
        return 0;
    }
    // Made absolute and normalised first, so that a path such as /data/.. is recognised as the
    // root below.
    folder = fs::absolute(folder, ec).lexically_normal();
    if (ec) {
        return 0;
    }
    // A whole drive is never measured.
    fs::path withoutTrailing = folder.has_filename() ? folder : folder.parent_path();
    if (!withoutTrailing.has_relative_path()) {
        return 0;
    }
    uint64_t total = 0;
    if (!AddFilesOf(folder, total)) {
        return 0;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return 0;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kindError;
        // One subfolder that cannot be listed voids the whole result, since a partial sum would
        // look like a real size.
        if (it->is_directory(kindError) && !AddFilesOf(it->path(), total)) {
            return 0;
        }
    }
    return ec ? 0 : static_cast<int64_t>(total);
}

int SharePercent(int64_t ACount, int64_t ATotal) {
    if (ATotal == 0) {
        return 0;
    }
    int64_t scaled = ACount * 100;
    int64_t quotient = scaled / ATotal;
    int64_t twiceRemainder = (scaled % ATotal) * 2;
    // For non-negative counts, doubling the remainder compares it with one half without fractions.
    // 1 of 8 is 12.5 and stays at the even 12; 3 of 8 is 37.5 and goes from the odd 37 to 38.
    if (twiceRemainder > ATotal || (twiceRemainder == ATotal && quotient % 2 != 0)) {
        ++quotient;
    }
    return static_cast<int>(quotient);
}

TStorageCardFigures DriveStorageCard(uint64_t ATotal, uint64_t AFree, uint64_t AAvailable,
                                     const TFormatSettings& ASettings) {
    // The subtraction is unsigned: a free figure above the total would wrap to a huge number, so
    // it counts as nothing used.
    uint64_t used = ATotal >= AFree ? ATotal - AFree : 0;
    uint64_t available = std::min(AAvailable, AFree);
    // Rounded up, as df does: a drive is never shown emptier than it is.
    uint64_t usable = used + available;
    // With total 100, free 30 and available 20, used is 70 and usable 90, so (7000 + 89) / 90
    // gives 78. A drive with nothing usable reports 0 instead of dividing by zero.
    int percent = usable == 0 ? 0 : static_cast<int>((used * 100 + usable - 1) / usable);
    TStorageCardFigures card;
    card.Capacity = FormatFileSize(static_cast<int64_t>(ATotal), ASettings);
    card.Used = "Dolu: " + FormatFileSize(static_cast<int64_t>(used), ASettings);
    card.Free = "Boş: " + FormatFileSize(static_cast<int64_t>(available), ASettings);
    card.Percent = std::to_string(percent) + "% dolu";
    card.Progress = percent;
    return card;
}

std::optional<TStorageCardFigures> QueryDriveStorageCard(const fs::path& AFolder,
                                                         const TFormatSettings& ASettings) {
    std::optional<platform::DriveSpace> space = platform::QueryDriveSpace(AFolder);
    if (!space) {
        return std::nullopt;
    }
    return DriveStorageCard(space->total, space->free, space->available, ASettings);
}
