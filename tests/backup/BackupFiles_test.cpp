// Safe file names and the names of a run's files.
#include "backup/BackupFiles.h"

#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Fixed rather than read from the clock, so the expected names can be spelled out in full: date,
// underscore, time.
const std::string kTimestamp = "20240305_140709";

} // namespace

TEST(BackupFiles, SanitiseAndBuild) {
    // Forbidden characters turn into underscores one for one, while a run of blanks, tabs or line
    // ends shrinks to a single space and vanishes at the ends: "a  *  b" gives "a _ b". A name
    // with nothing left becomes "backup".
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Günlük Yedek", "Günlük Yedek"},
        {"Günlük: Yedek", "Günlük_ Yedek"},
        {"a  *  b", "a _ b"},
        {"", "backup"},
        {" \t \r\n ", "backup"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"  x\r\ny\tz  ", "x y z"},
        {"x \t y", "x y"},
        {"Şube İstanbul", "Şube İstanbul"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SanitizeFileName(c.name), c.expected) << c.name;
    }
    EXPECT_EQ(BuildBackupFileName("Günlük Yedek", "Sales", kTimestamp, "bak"),
              "Günlük Yedek_Sales_20240305_140709.bak");
    // An empty database part takes its underscore with it, so "a/b" gives "a_b_" and the stamp,
    // not "a_b__".
    EXPECT_EQ(BuildBackupFileName("a/b", "", kTimestamp, "zip"), "a_b_20240305_140709.zip");
    EXPECT_EQ(BuildBackupFileName("", "x:y", kTimestamp, "bak"), "backup_x_y_20240305_140709.bak");
}

// What a killed run left under a temporary name goes at the next start; the
// task's finished files, other tasks' files and other files stay.
TEST(BackupFiles, StalePartFilesOfTheTasksAreRemoved) {
    testing_support::TTempDir dir;
    testing_support::TScopedGlobalLogger log;
    TBackupTask task;
    // The colon makes the task's name differ from its files' prefix "Gece_ Yedek", so the cleanup
    // has to match on the sanitised form.
    task.SetTaskName("Gece: Yedek");
    task.SetBackupPath(dir.Utf8());
    const std::vector<std::string> stale = {
        "Gece_ Yedek_app_20240305_140709.dump.part",
        "Gece_ Yedek_20240305_140709/Gece_ Yedek_a_20240305_140709.sql.part"};
    // Each name misses a condition: the first two lack ".part", the third and fourth lack this
    // task's prefix, and the last matches by file name but lies in a folder that is not named
    // after one of the task's runs.
    const std::vector<std::string> kept = {"Gece_ Yedek_app_20240305_140709.dump",
                                           "Gece_ Yedek_20240305_140709/Gece_ Yedek_b_20240305_140709.sql",
                                           "Sabah_app_20240305_140709.dump.part", "notlar.part",
                                           "başka/Gece_ Yedek_x_20240305_140709.dump.part"};
    for (const auto& name : stale) {
        std::filesystem::create_directories((dir / name).parent_path());
        testing_support::WriteFileBytes(dir / name, "yarım");
    }
    for (const auto& name : kept) {
        std::filesystem::create_directories((dir / name).parent_path());
        testing_support::WriteFileBytes(dir / name, "x");
    }
    std::vector<std::string> removed = RemoveStalePartFiles({&task});
    // The order of removal is left open, so both lists are sorted before they are compared.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const auto& name : stale) {
        // As the program names it: with this system's separators.
        const std::string path = PathToUtf8((dir / name).make_preferred());
        expected.push_back(path);
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
        EXPECT_NE(log.Contents().find("Yarım kalmış yedek dosyası silindi: " + path), std::string::npos);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
}

// A relative folder is the base folder's, wherever the caller stands: the
// leftover of a run that wrote there is found from any working folder.
TEST(BackupFiles, ARelativeTargetIsTheBaseFoldersFromAnyWorkingFolder) {
    testing_support::TTempDir elsewhere;
    testing_support::TScopedGlobalLogger log;
    const std::string relative =
        "kestrivo-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    const std::filesystem::path under = PathFromUtf8(GetAppPath(relative));
    // If the two folders were the same, resolving against the working folder would pass too and
    // the test would show nothing.
    ASSERT_NE(under.parent_path(), elsewhere.Path());
    TBackupTask task;
    task.SetTaskName("Gece");
    task.SetBackupPath(relative);
    EXPECT_EQ(TaskTargetFolder(task), PathToUtf8(under));

    std::filesystem::create_directories(under);
    testing_support::WriteFileBytes(under / "Gece_app_20240305_140709.dump.part", "yarım");
    // The working folder belongs to the whole process. It is put back before the result is
    // checked, since a failed ASSERT returns at once and would leave later tests running in the
    // wrong place.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.Path());
    const std::vector<std::string> removed = RemoveStalePartFiles({&task});
    std::filesystem::current_path(was);
    std::error_code ec;
    // This folder lies under the base folder and not in a TTempDir, so the test removes it itself,
    // ahead of the ASSERT that could end it early.
    std::filesystem::remove_all(under, ec);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], PathToUtf8((under / "Gece_app_20240305_140709.dump.part").make_preferred()));
}
