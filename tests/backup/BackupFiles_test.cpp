// Safe file names and the names of a run's files.
#include "backup/BackupFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kTimestamp = "20240305_140709";

} // namespace

TEST(BackupFiles, SanitiseAndBuild) {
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
    EXPECT_EQ(BuildBackupFileName("a/b", "", kTimestamp, "zip"), "a_b_20240305_140709.zip");
    EXPECT_EQ(BuildBackupFileName("", "x:y", kTimestamp, "bak"), "backup_x_y_20240305_140709.bak");
}
