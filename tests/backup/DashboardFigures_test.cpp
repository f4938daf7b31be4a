/*
 * Checks the numbers and texts that ComputeDashboardFigures derives from a list of tasks and a
 * running flag. Counts and rounded shares come from the tasks' enabled and scheduled flags. The
 * last backup is the latest success and the next one the earliest planned time, each with its
 * text, and the size is measured in the backup folder of the task that won. With nothing to show,
 * the texts fall back to "-".
 */
#include "backup/DashboardFigures.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

struct TTaskSet {
    std::vector<std::unique_ptr<TBackupTask>> Owned;
    std::vector<TBackupTask*> List;

    // The two flags are set independently, so a test can have an enabled task without a schedule.
    // Times and folder are left to the test, through the returned reference.
    TBackupTask& Add(const std::string& AName, bool AEnabled, bool AScheduled) {
        Owned.push_back(std::make_unique<TBackupTask>());
        TBackupTask& task = *Owned.back();
        task.SetTaskName(AName);
        task.SetEnabled(AEnabled);
        task.SetScheduleEnabled(AScheduled);
        List.push_back(&task);
        return task;
    }
};

} // namespace

// With no tasks the shares must come out as 0 and not from a division by the total of zero.
TEST(DashboardFigures, NoTasks) {
    TDashboardFigures f = ComputeDashboardFigures({}, false);
    EXPECT_EQ(f.Total, 0);
    EXPECT_EQ(f.Active, 0);
    EXPECT_EQ(f.Passive, 0);
    EXPECT_EQ(f.ActiveShare, 0);
    EXPECT_EQ(f.PassiveShare, 0);
    EXPECT_FALSE(f.HasLastBackup);
    EXPECT_EQ(f.LastTaskName, "-");
    EXPECT_EQ(f.LastTimeText, "-");
    EXPECT_EQ(f.LastSizeText, "-");
    EXPECT_EQ(f.NextTimeText, "-");
}

TEST(DashboardFigures, CountsAndShares) {
    TTaskSet tasks;
    tasks.Add("A", true, true);
    tasks.Add("B", true, false);
    tasks.Add("C", false, false);
    TDashboardFigures f = ComputeDashboardFigures(tasks.List, true);
    EXPECT_EQ(f.Total, 3);
    EXPECT_EQ(f.Active, 2);
    EXPECT_EQ(f.Passive, 1);
    EXPECT_EQ(f.Scheduled, 1);
    // Two of three are 66.67 percent, rounded to 67; the passive third, 33.33, becomes 33.
    EXPECT_EQ(f.ActiveShare, 67);
    EXPECT_EQ(f.PassiveShare, 33);
    EXPECT_EQ(f.Total + f.Scheduled, 4); // the weekly title's total
    EXPECT_TRUE(f.Running);

    TTaskSet quarter;
    quarter.Add("1", true, false);
    for (int i = 0; i < 3; ++i) {
        quarter.Add("p" + std::to_string(i), false, false);
    }
    EXPECT_EQ(ComputeDashboardFigures(quarter.List, false).ActiveShare, 25);
    // Four more passive tasks make one active out of eight, 12.5 percent. Rounding halves up would
    // give 13.
    for (int i = 0; i < 4; ++i) {
        quarter.Add("q" + std::to_string(i), false, false);
    }
    EXPECT_EQ(ComputeDashboardFigures(quarter.List, false).ActiveShare, 12); // 12.5 to even
}

TEST(DashboardFigures, LatestLastBackupAndEarliestNextKeepTheEarlierTaskOnTies) {
    TTempDir dir;
    // Only the first task has a folder with a file. The 2048 bytes, shown as "2,00 KB", thus
    // confirm that the size is measured for the task that won the tie.
    WriteFileBytes(dir / "first/a.bak", std::string(2048, 'x'));
    TTaskSet tasks;
    TBackupTask& first = tasks.Add("İlk", true, false);
    first.SetBackupPath(dir.Utf8() + "/first");
    first.SetLastSuccessTime(EncodeDateTime(2026, 12, 1, 10, 20, 30));
    first.SetNextBackupTime(EncodeDateTime(2026, 12, 20, 3, 0, 0));
    // Disabled, yet with the same two times as the first task: it takes part in both comparisons
    // and loses only because it comes later in the list.
    TBackupTask& second = tasks.Add("İkinci", false, false);
    second.SetLastSuccessTime(EncodeDateTime(2026, 12, 1, 10, 20, 30));
    second.SetNextBackupTime(EncodeDateTime(2026, 12, 20, 3, 0, 0));
    TBackupTask& older = tasks.Add("Eski", true, false);
    older.SetLastSuccessTime(EncodeDateTime(2026, 11, 1, 0, 0, 0));
    // A later run that failed is no last backup.
    TBackupTask& failed = tasks.Add("Bozuk", true, false);
    // This run on 2 December is newer than the successes on 1 December, but only its run time is
    // set and not its success time, so it must not win.
    failed.SetLastBackupTime(EncodeDateTime(2026, 12, 2, 0, 0, 0));
    failed.SetLastOutcome(true, "disk dolu");
    older.SetNextBackupTime(0); // never: not the earliest

    TDashboardFigures f = ComputeDashboardFigures(tasks.List, false, TurkishFormatSettings());
    EXPECT_TRUE(f.HasLastBackup);
    EXPECT_EQ(f.LastTaskName, "İlk");
    EXPECT_EQ(f.LastTimeText, "01.12.2026 10:20:30");
    EXPECT_EQ(f.LastSizeText, "2,00 KB");
    // The next run is shown to the minute, whereas the last backup above includes seconds.
    EXPECT_EQ(f.NextTimeText, "20.12.2026 03:00");

    // A later next run of a disabled task still counts when it is the earliest.
    second.SetNextBackupTime(EncodeDateTime(2026, 12, 19, 23, 59, 0));
    // The disabled second task is now due at 23:59 on the 19th, ahead of the first task's 03:00 on
    // the 20th.
    EXPECT_EQ(ComputeDashboardFigures(tasks.List, false).NextTimeText, "19.12.2026 23:59");
}

TEST(DashboardFigures, BackupFolderThatCannotBeMeasuredShowsZeroBytes) {
    TTaskSet tasks;
    TBackupTask& task = tasks.Add("A", true, false);
    task.SetLastSuccessTime(EncodeDateTime(2026, 12, 1, 0, 0, 0));
    // The root folder exists and has contents, yet the expected size is zero; the missing folder
    // further down gives the same text instead of an error.
    task.SetBackupPath("/");
    EXPECT_EQ(ComputeDashboardFigures(tasks.List, false).LastSizeText, "0 B");
    task.SetBackupPath("/no/such/kestrivo/folder");
    EXPECT_EQ(ComputeDashboardFigures(tasks.List, false).LastSizeText, "0 B");
}
