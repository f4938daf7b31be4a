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
    // What this user may write, as the standard library reads it too.
    EXPECT_LE(space->available, space->free);
    const uint64_t expected = fs::space(dir.Path()).available;
    const uint64_t slack = uint64_t{64} << 20; // other programs write meanwhile
    EXPECT_LE(space->available, expected + slack);
    EXPECT_GE(space->available + slack, expected);
    EXPECT_FALSE(platform::QueryDriveSpace(dir.Path() / "gone" / "deeper").has_value());
}

TEST(DriveSpace, TheDrivesHoldingTheBackupFoldersAreShown) {
    TTempDir dir;
    std::vector<fs::path> roots =
        platform::StorageDriveRoots({dir.Path() / "Backups" / "not-yet", dir.Path() / "other"});
    ASSERT_FALSE(roots.empty());
    if (roots[0].has_root_name()) { // drive letters: the two the page always shows
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_FALSE(roots[0].has_relative_path());
        return;
    }
    // One file system holds both folders: one card, its mount point, which
    // holds the folder and is the same file system.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_TRUE(roots[0].is_absolute());
    const std::string mount = roots[0].string();
    EXPECT_EQ(dir.Path().string().rfind(mount == "/" ? std::string("/") : mount, 0), 0u) << mount;
    EXPECT_EQ(fs::space(roots[0]).capacity, fs::space(dir.Path()).capacity);
    // "/" and the folder: two cards when the folder lies on another file system.
    std::vector<fs::path> both = platform::StorageDriveRoots({fs::path("/"), dir.Path()});
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both[0], fs::path("/"));
    EXPECT_EQ(both.size(), roots[0] == fs::path("/") ? 1u : 2u);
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
