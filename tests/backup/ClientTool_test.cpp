// The parts the client-program backups share: finding a program and the
// per-database loop (subfolder rule, partial file removed, sizes).
#include "backup/ClientTool.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TBackupTask Task(const std::vector<std::string>& ADatabases) {
    TBackupTask task;
    task.SetTaskName("Gece: Yedek");
    for (const std::string& db : ADatabases) {
        task.DatabaseList().Add(db);
    }
    return task;
}

TEST(ClientTool, FindsTheFirstFolderThenPath) {
    TTempDir a, b;
    std::string name = platform::ExecutableFileName("aracim");
    WriteFileBytes(b / name, "x");
    std::string sep(1, platform::PathListSeparator());
    EXPECT_EQ(FindClientToolIn("aracim", {}, "\"" + a.Utf8() + "\"" + sep + sep + b.Utf8()),
              PathToUtf8(b / name));
    WriteFileBytes(a / name, "x");
    EXPECT_EQ(FindClientToolIn("aracim", {a.Utf8()}, b.Utf8()), PathToUtf8(a / name));
    EXPECT_EQ(FindClientToolIn("yok", {a.Utf8()}, b.Utf8()), "");
}

TEST(ClientTool, OneFilePerDatabaseInTheRunsSubfolder) {
    TTempDir dir;
    TScopedGlobalLogger log;
    TBackupResult result;
    result.Clear();
    std::vector<std::string> seen;
    BackupEachDatabase(Task({" ana ", "", "ikinci"}), dir.Utf8(), result, "20240305_140709", "sql.gz",
                       [&](const std::string& ADatabase, const std::string& AFile) {
                           seen.push_back(ADatabase);
                           WriteFileBytes(PathFromUtf8(AFile), ADatabase);
                       });
    fs::path folder = dir / "Gece_ Yedek_20240305_140709";
    EXPECT_EQ(seen, (std::vector<std::string>{"ana", "ikinci"}));
    EXPECT_TRUE(fs::is_regular_file(folder / "Gece_ Yedek_ana_20240305_140709.sql.gz"));
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
    EXPECT_EQ(result.BackupSize, 9);

    result.Clear();
    BackupEachDatabase(
        Task({"tek"}), dir.Utf8(), result, "20240305_140709", "rdb",
        [&](const std::string&, const std::string& AFile) { WriteFileBytes(PathFromUtf8(AFile), "1"); });
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(dir / "Gece_ Yedek_tek_20240305_140709.rdb"));

    result.Clear();
    EXPECT_THROW(BackupEachDatabase(Task({" "}), dir.Utf8(), result, "20240305_140709", "rdb",
                                    [](const std::string&, const std::string&) {}),
                 EKestrivoError);
}

TEST(ClientTool, AFailedDatabaseLeavesNoFileAndEndsTheRun) {
    TTempDir dir;
    TScopedGlobalLogger log;
    TBackupResult result;
    result.Clear();
    std::vector<std::string> seen;
    EXPECT_THROW(BackupEachDatabase(Task({"a", "b", "c"}), dir.Utf8(), result, "20240305_140709", "fbk",
                                    [&](const std::string& ADatabase, const std::string& AFile) {
                                        seen.push_back(ADatabase);
                                        WriteFileBytes(PathFromUtf8(AFile), "yarım");
                                        if (ADatabase == "b") {
                                            throw EKestrivoError("araç hatası");
                                        }
                                    }),
                 EKestrivoError);
    fs::path folder = dir / "Gece_ Yedek_20240305_140709";
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::exists(folder / "Gece_ Yedek_a_20240305_140709.fbk"));
    EXPECT_FALSE(fs::exists(folder / "Gece_ Yedek_b_20240305_140709.fbk"));
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder / "Gece_ Yedek_a_20240305_140709.fbk"));
}

TEST(ClientTool, AFailedToolGivesItsOwnErrorText) {
    TToolRun run{2, "FATAL: sunucu yok"};
    try {
        RequireToolSuccess(run, "Yedekleme komutu başarısız oldu", "aracım");
        FAIL();
    } catch (const EKestrivoError& e) {
        EXPECT_STREQ(e.what(), "Yedekleme komutu başarısız oldu (aracım çıkış kodu: 2): FATAL: sunucu yok");
    }
    EXPECT_NO_THROW(RequireToolSuccess(TToolRun{0, "uyarı"}, "x", "y"));
}

} // namespace
