/*
 * Checks how the application's base folder is found and how paths are built below it. The walk
 * tests lay out a small folder tree in a temporary folder, start the upward search deep inside it
 * and compare the answer with Dir, which sends the expected path through NormalizeDirectory as
 * well. Both sides of such a comparison therefore end in the same delimiter, while the first two
 * tests hold NormalizeDirectory itself against strings put together by hand. The later tests cover
 * joining, and the switch to the per-user folder when the program's own folder cannot or should
 * not hold data.
 */
#include "core/AppPaths.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::TTempDir;

namespace {
// On Windows the separator is a wchar_t. It is an ASCII character, so narrowing loses nothing and
// it can be appended to UTF-8 strings.
const char kSep = static_cast<char>(fs::path::preferred_separator);

std::string Dir(const fs::path& p) {
    return NormalizeDirectory(PathToUtf8(p));
}
} // namespace

TEST(AppPaths, NormalizeDirectoryEndsWithOneDelimiter) {
    TTempDir tmp;
    fs::create_directories(tmp / "a/b");
    std::string expected = PathToUtf8(tmp.Path() / "a") + kSep;
    EXPECT_EQ(NormalizeDirectory(PathToUtf8(tmp.Path() / "a")), expected);
    EXPECT_EQ(NormalizeDirectory(PathToUtf8(tmp.Path() / "a" / "b" / "..")), expected);
    // The empty last component makes the input end in a delimiter already, and the result must
    // still carry just one.
    EXPECT_EQ(NormalizeDirectory(PathToUtf8(tmp.Path() / "a" / "." / "b" / "")),
              PathToUtf8(tmp.Path() / "a" / "b") + kSep);
}

TEST(AppPaths, NormalizeDirectoryMakesRelativePathsAbsolute) {
    std::string n = NormalizeDirectory("x");
    EXPECT_TRUE(PathFromUtf8(n).is_absolute());
    EXPECT_EQ(n, PathToUtf8(fs::current_path() / "x") + kSep);
}

TEST(AppPaths, WalkPrefersProjectRootHigherUp) {
    TTempDir tmp;
    fs::path exe = tmp / "App/bin/Debug";
    fs::create_directories(exe / "Config");
    fs::create_directories(tmp / "App/Source");
    // Debug has a Config folder of its own, which would be enough without a project root. The
    // Source folder marks App two levels up, and that outranks the nearer Config.
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(tmp / "App"));
}

TEST(AppPaths, WalkFindsMarkerFile) {
    TTempDir tmp;
    fs::path exe = tmp / "root/build/linux/src/app";
    fs::create_directories(exe);
    // An empty file will do as marker: its presence counts, not its content.
    testing_support::WriteFileBytes(tmp / "root/Kestrivo.cmake", "");
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(tmp / "root"));
    EXPECT_TRUE(IsProjectRoot(PathToUtf8(tmp / "root")));
    EXPECT_FALSE(IsProjectRoot(PathToUtf8(exe)));
}

TEST(AppPaths, WalkStopsAfterFiveLevels) {
    TTempDir tmp;
    fs::path exe = tmp / "root/1/2/3/4/5";
    fs::create_directories(exe);
    fs::create_directories(tmp / "root/Source");
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(exe)); // root is the sixth level
    // Starting one folder lower in the count, the levels are 4, 3, 2, 1 and root, so root is the
    // fifth and is still reached.
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(tmp / "root/1/2/3/4")), Dir(tmp / "root"));
}

TEST(AppPaths, NearestConfigOrResourcesWinsWithoutProjectRoot) {
    TTempDir tmp;
    fs::path exe = tmp / "App/bin/Debug";
    fs::create_directories(exe / "Config");
    fs::create_directories(tmp / "App/Resources");
    // No folder here is a project root, so the nearest Config or Resources decides. Removing them
    // one at a time moves the answer from Debug to App, and with both gone it returns to the
    // starting folder.
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(exe));
    fs::remove(exe / "Config");
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(tmp / "App"));
    fs::remove(tmp / "App/Resources");
    EXPECT_EQ(ResolveAppBasePath(PathToUtf8(exe)), Dir(exe));
}

TEST(AppPaths, RootResolvesToRoot) {
    // The root has no parent to climb to, and its text already ends in a delimiter.
    fs::path root = fs::current_path().root_path();
    std::string r = ResolveAppBasePath(PathToUtf8(root));
    EXPECT_EQ(r, Dir(root));
    EXPECT_EQ(r.back(), kSep);
}

TEST(AppPaths, JoinRules) {
    std::string base = PathToUtf8(fs::current_path().root_path() / "base") + kSep;
    std::string rooted = PathToUtf8(fs::current_path().root_path() / "elsewhere" / "f.txt");
    // Both slash styles in the relative part count as delimiters and come out as the platform's
    // own.
    EXPECT_EQ(JoinAppPath(base, "Config\\auth.json"), base + "Config" + kSep + "auth.json");
    EXPECT_EQ(JoinAppPath(base, "Logs/Kestrivo.log"), base + "Logs" + kSep + "Kestrivo.log");
    EXPECT_EQ(JoinAppPath(base, ""), base);
    EXPECT_EQ(JoinAppPath("", "Backups"), "Backups");
    // An absolute second argument replaces the base instead of being appended to it.
    EXPECT_EQ(JoinAppPath(base, rooted), rooted);
    // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
    // end after "a".
    EXPECT_THROW(JoinAppPath(base, std::string("a\0b", 3)), EKestrivoError);
}

TEST(AppPaths, UnwritableFolderFallsBackToTheUserDataFolder) {
    TTempDir tmp;
    EXPECT_EQ(ResolveWritableBasePath(tmp.Utf8()), Dir(tmp.Path()));
    // Nobody, not even an administrator, can create files in the process folder
    // of procfs (on Windows under wine it is the same folder through drive Z:).
    fs::path readOnly = fs::current_path().root_path() / "proc" / "self";
    if (!fs::is_directory(readOnly)) {
        GTEST_SKIP() << "no read-only folder on this machine";
    }
    EXPECT_EQ(ResolveWritableBasePath(PathToUtf8(readOnly)), Dir(platform::UserDataFolder()));
}

TEST(AppPaths, PackageOwnedFolderUsesTheUserDataFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows installs per user into a writable folder";
#else
    // Root can write /usr/bin, yet a packaged copy keeps its data per user.
    EXPECT_EQ(ResolveWritableBasePath("/usr/bin"), Dir(platform::UserDataFolder()));
    EXPECT_EQ(ResolveWritableBasePath("/usr/lib/kestrivo"), Dir(platform::UserDataFolder()));
    EXPECT_TRUE(platform::IsPackageOwnedFolder("/usr/bin/"));
    // "/usrlocal" begins with the same characters as "/usr" but is another folder, so comparing
    // bare prefixes would give the wrong answer.
    EXPECT_FALSE(platform::IsPackageOwnedFolder("/usrlocal/bin"));
    EXPECT_FALSE(platform::IsPackageOwnedFolder("/home/yonetici/Kestrivo"));
#endif
}

TEST(AppPaths, BasePathOfTheRunningProgramIsWritable) {
    std::string base = GetAppBasePath();
    // An assertion that ends the test, because back() on an empty string is undefined.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), kSep);
    EXPECT_TRUE(fs::is_directory(PathFromUtf8(base)));
    EXPECT_EQ(GetAppPath("Config\\config.json"), base + "Config" + kSep + "config.json");
}
