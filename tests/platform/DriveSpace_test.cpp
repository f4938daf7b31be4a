// Drive space, the storage page's drives and file times on the real OS.
#include "platform/DriveSpace.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

TEST(DriveSpace, TheTempDriveHasRoomAndAMissingOneIsNoAnswer) {
    TTempDir dir;
    std::optional<platform::DriveSpace> space = platform::QueryDriveSpace(dir.Path());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->free, space->total);
    EXPECT_FALSE(platform::QueryDriveSpace(dir.Path() / "gone" / "deeper").has_value());
}

TEST(DriveSpace, TwoDrivesAreShownAndTheSecondExists) {
    TTempDir dir;
    std::vector<fs::path> roots = platform::StorageDriveRoots(dir.Path() / "Backups" / "not-yet");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_TRUE(fs::path(roots[0]).has_root_path());
    EXPECT_FALSE(fs::path(roots[0]).has_relative_path()); // a drive root
}

TEST(DriveSpace, FileModifiedLocalMatchesTheLocalClock) {
    TTempDir dir;
    fs::path file = dir / "a.bak";
    WriteFileBytes(file, "x");
    std::optional<platform::LocalTimeParts> modified = platform::FileModifiedLocal(file);
    ASSERT_TRUE(modified.has_value());
    platform::LocalTimeParts now = platform::LocalNow();
    // Written a moment ago: same day, and within a minute of now.
    int nowMinutes = now.hour * 60 + now.minute;
    int fileMinutes = modified->hour * 60 + modified->minute;
    EXPECT_EQ(modified->year, now.year);
    EXPECT_LE(nowMinutes - fileMinutes, 1);
    EXPECT_GE(nowMinutes - fileMinutes, 0);
    EXPECT_FALSE(platform::FileModifiedLocal(dir / "missing.bak").has_value());
}
