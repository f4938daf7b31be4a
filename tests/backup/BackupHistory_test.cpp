/*
 * Checks how the files in the tasks' backup folders become history rows, using real files in
 * temporary folders. The scanning tests point tasks at such a folder and hand ScanBackupHistory
 * the task pointers with a fixed current time. A file counts by its task's sanitised prefix and
 * its extension, in the folder itself or in a run's subfolder, up to fifty rows in all. When
 * nothing is found, one placeholder row comes back instead of an empty list. The row's own time
 * prefix is tested without a scan.
 */
#include "backup/BackupHistory.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace fs = std::filesystem;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TDateTime Now0() {
    return EncodeDateTime(2026, 12, 15, 6, 30, 0);
}

// Owned keeps the tasks alive and List holds the plain pointers the scan takes. As each task has
// its own allocation, those pointers and the reference Add returns stay valid while the vectors
// grow.
struct TTaskSet {
    std::vector<std::unique_ptr<TBackupTask>> Owned;
    std::vector<TBackupTask*> List;

    TBackupTask& Add(const std::string& AName, const std::string& AFolder, int ADatabases = 1) {
        Owned.push_back(std::make_unique<TBackupTask>());
        TBackupTask& task = *Owned.back();
        task.SetTaskName(AName);
        task.SetBackupPath(AFolder);
        for (int i = 0; i < ADatabases; ++i) {
            task.DatabaseList().Add("db" + std::to_string(i));
        }
        List.push_back(&task);
        return task;
    }
};

} // namespace

// Ways to have no files: an empty folder, an empty path, a folder that does not exist and, in the
// last check, no tasks at all. None of them is an error.
TEST(BackupHistory, NothingFoundGivesThePlaceholderRow) {
    TTempDir dir;
    TTaskSet tasks;
    tasks.Add("A", dir.Utf8());
    tasks.Add("B", "");
    tasks.Add("C", dir.Utf8() + "/missing");
    std::vector<THistoryRow> rows = ScanBackupHistory(tasks.List, Now0());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PrefixedTimeText(), "[OK] 15.12.2026 06:30:00");
    EXPECT_EQ(rows[0].TaskName, "Henuz kayit yok");
    EXPECT_EQ(rows[0].Storage, "Lokal Disk");
    EXPECT_EQ(rows[0].Source, "-");
    EXPECT_EQ(rows[0].SizeText, "0 MB");
    EXPECT_EQ(rows[0].State, "Bekliyor");
    EXPECT_EQ(rows[0].Details, "Ilk yedek sonrasi burada gorunecek");
    EXPECT_TRUE(rows[0].Success);
    EXPECT_EQ(ScanBackupHistory({}, Now0()).size(), 1u);
}

// The limit holds for the whole scan and not per task: the first task's 60 files use up all 50
// rows, so "Sabah_1.bak" does not appear. A limit per task would give 51 rows.
TEST(BackupHistory, FiftyRowsAcrossAllTasksInTaskOrder) {
    TTempDir dir;
    for (int i = 0; i < 60; ++i) {
        WriteFileBytes(dir / ("first/Gece_" + std::to_string(i) + ".bak"), "x");
    }
    WriteFileBytes(dir / "second/Sabah_1.bak", "x");
    TTaskSet tasks;
    tasks.Add("Gece", dir.Utf8() + "/first");
    tasks.Add("Sabah", dir.Utf8() + "/second");
    std::vector<THistoryRow> rows = ScanBackupHistory(tasks.List, Now0());
    ASSERT_EQ(rows.size(), 50u);
    std::set<std::string> files;
    for (const THistoryRow& row : rows) {
        EXPECT_EQ(row.TaskName, "Gece");
        files.insert(row.Details);
    }
    EXPECT_EQ(files.size(), 50u);
}

TEST(BackupHistory, SanitisedPrefixExtensionsAndSubfolders) {
    TTempDir dir;
    // 1536 bytes are 1.5 times 1024, shown below as "1,50 KB" with the Turkish decimal comma.
    WriteFileBytes(dir / "Günlük_ Yedek_20240305_140709.dmp", std::string(1536, 'z'));
    WriteFileBytes(dir / "Günlük_ Yedek_Sales_20240305_140709.BAK", "b");
    // Inside a run's subfolder the folder carries the task's prefix, so a plain "Sales.bak"
    // counts. The text file beside it has the wrong extension, and the scan goes no deeper than
    // this one level.
    WriteFileBytes(dir / "Günlük_ Yedek_20240306_000000/Sales.bak", "s");
    WriteFileBytes(dir / "Günlük_ Yedek_20240306_000000/notes.txt", "n");
    WriteFileBytes(dir / "Günlük_ Yedek_20240306_000000/deeper/x.bak", "d");
    // Here the colon is dropped instead of replaced, so the name lacks the prefix "Günlük_ Yedek"
    // and does not count.
    WriteFileBytes(dir / "Günlük Yedek_20240305_140709.dmp", "other name form");
    WriteFileBytes(dir / "Haftalık_1.bak", "another task's");
    WriteFileBytes(dir / "Günlük_ Yedek_1.txt", "not a backup");
    TTaskSet tasks;
    tasks.Add("Günlük: Yedek", dir.Utf8(), 3);
    std::vector<THistoryRow> rows = ScanBackupHistory(tasks.List, Now0(), TurkishFormatSettings());
    ASSERT_EQ(rows.size(), 3u);
    // The folder's files first, as it lists them, then the subfolders'.
    EXPECT_EQ((std::set<std::string>{rows[0].Details, rows[1].Details}),
              (std::set<std::string>{"Günlük_ Yedek_Sales_20240305_140709.BAK",
                                     "Günlük_ Yedek_20240305_140709.dmp"}));
    // Which of the folder's two files comes first is up to the directory listing, so the .dmp row
    // is picked by its extension.
    EXPECT_EQ(rows[rows[0].Details.ends_with(".dmp") ? 0 : 1].SizeText, "1,50 KB");
    EXPECT_EQ(rows[2].Details, "Sales.bak");
    for (const THistoryRow& row : rows) {
        EXPECT_EQ(row.TaskName, "Günlük: Yedek");
        // This is the number of databases set on the task, not of files found, although both are 3
        // here.
        EXPECT_EQ(row.Source, "3 veritabani");
        EXPECT_EQ(row.State, "Basarili");
        EXPECT_EQ(row.Storage, "Lokal Disk");
        EXPECT_TRUE(StartsWith(row.PrefixedTimeText(), "[OK] "));
        EXPECT_EQ(row.TimeText.size(), 19u) << row.TimeText;
    }
}

// A new row starts out as a success, as the first check shows before any flag is set. Once Success
// is off, Warning decides between "[!]" and "[X]".
TEST(BackupHistory, RowPrefixesFollowTheFlags) {
    THistoryRow row;
    row.TimeText = "01.01.2027 00:00:00";
    EXPECT_EQ(row.PrefixedTimeText(), "[OK] 01.01.2027 00:00:00");
    row.Success = false;
    row.Warning = true;
    EXPECT_EQ(row.PrefixedTimeText(), "[!] 01.01.2027 00:00:00");
    row.Warning = false;
    EXPECT_EQ(row.PrefixedTimeText(), "[X] 01.01.2027 00:00:00");
}

TEST(BackupHistory, AFileThatVanishedIsSkippedAndTheScanGoesOn) {
    TTempDir dir;
    WriteFileBytes(dir / "Gece_1.bak", "x");
    WriteFileBytes(dir / "Gece_3.dmp", "x");
    std::error_code ec;
    // Listed, but gone when its size and time are read.
    fs::create_symlink(dir / "removed-target.bak", dir / "Gece_2.bak", ec);
    // The link's target was never created: listing the folder shows the link, but reading its size
    // follows it and fails. Where the system refuses to create links the case cannot be set up, so
    // the test is skipped.
    if (ec) {
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    TTaskSet tasks;
    tasks.Add("Gece", dir.Utf8());
    std::vector<THistoryRow> rows = ScanBackupHistory(tasks.List, Now0());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((std::set<std::string>{rows[0].Details, rows[1].Details}),
              (std::set<std::string>{"Gece_1.bak", "Gece_3.dmp"}));
}

TEST(BackupHistory, EveryEnginesFilesAreListed) {
    TTempDir dir;
    const std::set<std::string> backups = {
        "Gece_Sales_20240305_140709.bak", "Gece_20240305_140709.dmp",      "Gece_satış_20240305_140709.dump",
        "Gece_a_20240305_140709.sql",     "Gece_b_20240305_140709.sql.gz", "Gece_20240305_140709.rdb",
        "Gece_c_20240305_140709.fbk",     "Gece_d_20240305_140709.fbk.gz"};
    for (const std::string& name : backups) {
        WriteFileBytes(dir / name, "x");
    }
    // The name ends in ".part", so the ".dump" before it must not be enough to list the file.
    WriteFileBytes(dir / "Gece_e_20240305_140709.dump.part", "a file still being written");
    WriteFileBytes(dir / "Gece_20240306_000000/Gece_a_20240306_000000.dump", "in a run's subfolder");
    TTaskSet tasks;
    tasks.Add("Gece", dir.Utf8());
    std::set<std::string> listed;
    for (const THistoryRow& row : ScanBackupHistory(tasks.List, Now0())) {
        listed.insert(row.Details);
    }
    std::set<std::string> expected = backups;
    expected.insert("Gece_a_20240306_000000.dump");
    EXPECT_EQ(listed, expected);
}
