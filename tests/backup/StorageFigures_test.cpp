/*
 * Checks the figures shown for backup storage: size text, percentage shares, folder totals and
 * drive cards. The formatting, share and card arithmetic is fed fixed numbers, so those results
 * don't depend on the machine's disks. Folder totals and the drive query run against real
 * temporary directories, each test making its own, so no test relies on another or on run order.
 */
#include "backup/StorageFigures.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TFormatSettings WithDecimal(const std::string& ASeparator) {
    // Starts from the Turkish settings and replaces only the decimal separator, so a difference
    // between the two expected columns comes from that one field.
    TFormatSettings settings = TurkishFormatSettings();
    settings.DecimalSeparator = ASeparator;
    return settings;
}

} // namespace

TEST(StorageFigures, FormatFileSizeThresholdsAndSeparators) {
    struct TCase {
        int64_t Bytes;
        const char* Comma;
        const char* Dot;
    };
    // Rows sit on both sides of each unit change. The 5 MB row adds 10486 bytes because 10486 /
    // 1048576 is just over 0.01, enough to show in the second decimal.
    const TCase cases[] = {
        {0, "0 B", "0 B"},
        {-5, "-5 B", "-5 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1,00 KB", "1.00 KB"},
        {1536, "1,50 KB", "1.50 KB"},
        {1048575, "1024,00 KB", "1024.00 KB"}, // rounds up within the KB band, as two decimals do
        {1048576, "1,00 MB", "1.00 MB"},
        {5 * 1048576 + 10486, "5,01 MB", "5.01 MB"},
        {1073741824, "1,00 GB", "1.00 GB"},
        {int64_t{3} * 1073741824 / 2, "1,50 GB", "1.50 GB"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FormatFileSize(c.Bytes, WithDecimal(",")), c.Comma) << c.Bytes;
        EXPECT_EQ(FormatFileSize(c.Bytes, WithDecimal(".")), c.Dot) << c.Bytes;
    }
}

TEST(StorageFigures, SharesRoundHalfToEven) {
    // A zero total must yield 0 instead of dividing by it.
    EXPECT_EQ(SharePercent(0, 0), 0);
    EXPECT_EQ(SharePercent(2, 3), 67);
    EXPECT_EQ(SharePercent(1, 3), 33);
    EXPECT_EQ(SharePercent(1, 4), 25);
    // Ties go to the even neighbour. Rounding halves up would still pass the 3/8 and 3/200 cases,
    // but would give 13 here and 1 for 1/200.
    EXPECT_EQ(SharePercent(1, 8), 12);  // 12.5
    EXPECT_EQ(SharePercent(3, 8), 38);  // 37.5
    EXPECT_EQ(SharePercent(1, 200), 0); // 0.5
    EXPECT_EQ(SharePercent(3, 200), 2); // 1.5
}

TEST(StorageFigures, FolderSizeCountsTwoLevelsOnly) {
    TTempDir dir;
    WriteFileBytes(dir / "top.bak", std::string(100, 'a'));
    WriteFileBytes(dir / "Günlük_1/one.bak", std::string(20, 'b'));
    // Sits one level too deep to count; the expected 123 is 100 + 20 + 3, and including this file
    // would give 5123.
    WriteFileBytes(dir / "Günlük_1/deeper/ignored.bak", std::string(5000, 'c'));
    WriteFileBytes(dir / "other/two.txt", std::string(3, 'd'));
    EXPECT_EQ(GetFolderSize(dir.Utf8()), 123);
    EXPECT_EQ(GetFolderSize(dir.Utf8() + "/"), 123);
    EXPECT_EQ(GetFolderSize(dir.Utf8() + "/other/.."), 123);
    EXPECT_EQ(GetFolderSize(dir.Utf8() + "/missing"), 0);
    EXPECT_EQ(GetFolderSize(""), 0);
}

TEST(StorageFigures, DriveRootIsNeverMeasured) {
    TTempDir dir;
    fs::path root = dir.Path().root_path();
    // Zero is also the result for a missing folder, so callers can't tell the two apart by the
    // number.
    EXPECT_EQ(GetFolderSize(PathToUtf8(root)), 0);
}

TEST(StorageFigures, DriveCardFigures) {
    constexpr uint64_t GB = 1073741824;
    TStorageCardFigures card = DriveStorageCard(500 * GB, 125 * GB, 125 * GB, TurkishFormatSettings());
    EXPECT_EQ(card.Capacity, "500,00 GB");
    EXPECT_EQ(card.Used, "Dolu: 375,00 GB");
    EXPECT_EQ(card.Free, "Boş: 125,00 GB");
    EXPECT_EQ(card.Percent, "75% dolu");
    EXPECT_EQ(card.Progress, 75);

    // Space kept for the system is not the user's: the free figure is what
    // the user may write, and the share is df's (used / (used + available),
    // rounded up): 100 GB used, 75 GB available of 250 GB free.
    card = DriveStorageCard(350 * GB, 250 * GB, 75 * GB, TurkishFormatSettings());
    EXPECT_EQ(card.Used, "Dolu: 100,00 GB");
    EXPECT_EQ(card.Free, "Boş: 75,00 GB");
    // 100 / (100 + 75) is 57.14%, which rounds up to 58; rounding to nearest would give 57.
    EXPECT_EQ(card.Percent, "58% dolu");
    EXPECT_EQ(card.Progress, 58);

    // With no capacity, used plus available is 0, so the percentage needs a defined result of 0.
    TStorageCardFigures empty = DriveStorageCard(0, 0, 0, TurkishFormatSettings());
    EXPECT_EQ(empty.Percent, "0% dolu");
    EXPECT_EQ(empty.Capacity, "0 B");
}

TEST(StorageFigures, AnUnreachableDriveGivesNoCard) {
    TTempDir dir;
    // A path that doesn't exist yields an empty optional, not a card filled with zeros.
    EXPECT_FALSE(QueryDriveStorageCard(dir / "no/such/folder").has_value());
    EXPECT_TRUE(QueryDriveStorageCard(dir.Path()).has_value());
}
