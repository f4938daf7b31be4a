// Retention: which runs a task's settings give up, across days, ISO weeks
// (one straddling the new year) and months; the newest success staying;
// failed and cancelled runs not counted; the size of what goes.
#include "backup/RetentionPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds a finished run from its end time, by default a success at 02:00. The start lies five
// minutes earlier, so a run ending at 00:01 began on the day before; the month cases below depend
// on that.
TJournalRecord BackupRun(const std::string& AID, int AYear, int AMonth, int ADay, int AHour = 2,
                         int AMinute = 0, TRunOutcome AOutcome = TRunOutcome::Success) {
    TJournalRecord run;
    run.RunID = AID;
    run.TaskID = "{T}";
    run.Outcome = AOutcome;
    run.End = EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0);
    run.Start = run.End - EncodeTime(0, 5, 0);
    run.Files = {{"muhasebe", "/yedek/" + AID + ".sql.gz", 100, std::string(64, 'a'), ""}};
    return run;
}

// Runs at 02:00 on 2026-12-01 ... 2026-12-10, named "d01" ... "d10".
std::vector<TJournalRecord> TenDays() {
    std::vector<TJournalRecord> runs;
    for (int day = 1; day <= 10; ++day) {
        // The padding to two digits makes the text order of the names equal to the order of the
        // days.
        runs.push_back(BackupRun((day < 10 ? "d0" : "d") + std::to_string(day), 2026, 12, day));
    }
    return runs;
}

// Returns the ids in text order, whatever order the plan has, so expected lists must be sorted as
// text too: "w53fri" stands before "w53mon" although Monday came first.
std::vector<std::string> Deleted(const TRetentionSettings& ASettings,
                                 const std::vector<TJournalRecord>& ARuns, TDateTime ANow) {
    std::vector<std::string> ids;
    for (const TJournalRecord& run : TRetentionPolicy(ASettings).Plan(ARuns, ANow).Delete) {
        ids.push_back(run.RunID);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The order is last, days, daily, weekly, monthly, and 0 switches a rule off. Settings(1, 0, 0, 2)
// therefore means the last run plus two weeks.
TRetentionSettings Settings(int AKeepLast, int AKeepDays, int ADaily = 0, int AWeekly = 0, int AMonthly = 0) {
    return {AKeepLast, AKeepDays, ADaily, AWeekly, AMonthly};
}

using TIds = std::vector<std::string>;

} // namespace

TEST(RetentionPolicy, TheRulesKeepWhatAnyOfThemKeeps) {
    // The time of planning matters to the rule that counts days back from now. Noon on the tenth
    // leaves the newest runs young; a month later they are all too old for a short limit.
    const TDateTime tenthNoon = EncodeDateTime(2026, 12, 10, 12, 0, 0);
    const TDateTime monthLater = EncodeDateTime(2027, 1, 10, 12, 0, 0);

    // Two runs a day on three days.
    const std::vector<TJournalRecord> twiceADay = {
        BackupRun("1a", 2026, 12, 1, 8),  BackupRun("1b", 2026, 12, 1, 20), BackupRun("2a", 2026, 12, 2, 8),
        BackupRun("2b", 2026, 12, 2, 20), BackupRun("3a", 2026, 12, 3, 8),  BackupRun("3b", 2026, 12, 3, 20)};
    // Days with a run, with gaps between them.
    const std::vector<TJournalRecord> gaps = {BackupRun("g1", 2026, 12, 1), BackupRun("g5", 2026, 12, 5),
                                              BackupRun("g10", 2026, 12, 10)};
    // 2026-12-27 is a Sunday of ISO week 52; 2026-12-28 (Monday) to 2027-01-03
    // (Sunday) is week 53 of 2026; 2027-01-04 starts week 1 of 2027.
    const std::vector<TJournalRecord> newYearWeek = {
        BackupRun("w52", 2026, 12, 27), BackupRun("w53mon", 2026, 12, 28), BackupRun("w53fri", 2027, 1, 1),
        BackupRun("w53sun", 2027, 1, 3), BackupRun("w01", 2027, 1, 4)};
    // The ends sit close to the month borders. dec01 ended at 00:01 but started at 23:56 on
    // November 30, so counting it as December shows that the end of a run decides its month.
    const std::vector<TJournalRecord> months = {
        BackupRun("nov15", 2026, 11, 15), BackupRun("nov30", 2026, 11, 30, 23, 59),
        BackupRun("dec01", 2026, 12, 1, 0, 1), BackupRun("dec31", 2026, 12, 31, 23, 0),
        BackupRun("jan01", 2027, 1, 1, 0, 30)};

    // Deleted lists the ids that must go, in text order; runs not named there have to stay.
    struct TCase {
        const char* Name;
        TRetentionSettings Settings;
        std::vector<TJournalRecord> Runs;
        TDateTime Now;
        TIds Deleted;
    };
    // The rules add up: a run goes only if none of them keeps it. With last 1 and weekly 2, d10 is
    // both the last run and the newest of its week, and d06 is the newest of the week before, so
    // the other eight go. Adding days 2 at noon on the tenth moves the limit to noon on the
    // eighth: d09 is saved as well, while d08, ended at 02:00 that day, still goes.
    const TCase cases[] = {
        {"all off", Settings(0, 0), TenDays(), monthLater, {}},
        {"no runs", Settings(1, 0), {}, tenthNoon, {}},
        {"keep last 3",
         Settings(3, 0),
         TenDays(),
         monthLater,
         {"d01", "d02", "d03", "d04", "d05", "d06", "d07"}},
        {"keep last more than there are", Settings(20, 0), TenDays(), monthLater, {}},
        // Younger than three days: ended after 2026-12-07 12:00.
        {"keep days 3",
         Settings(0, 3),
         TenDays(),
         tenthNoon,
         {"d01", "d02", "d03", "d04", "d05", "d06", "d07"}},
        {"keep days covering all", Settings(0, 100), TenDays(), tenthNoon, {}},
        {"every run too old, the newest stays",
         Settings(0, 1),
         TenDays(),
         monthLater,
         {"d01", "d02", "d03", "d04", "d05", "d06", "d07", "d08", "d09"}},
        {"monthly 1 keeps the month's newest",
         Settings(0, 0, 0, 0, 1),
         {BackupRun("a", 2026, 11, 30), BackupRun("b", 2026, 11, 30, 3), BackupRun("c", 2026, 11, 30, 4)},
         monthLater,
         {"a", "b"}},
        {"daily 2 keeps each day's newest",
         Settings(0, 0, 2),
         twiceADay,
         tenthNoon,
         {"1a", "1b", "2a", "3a"}},
        {"daily counts days that have a run", Settings(0, 0, 2), gaps, tenthNoon, {"g1"}},
        {"weekly 2 across the new year",
         Settings(0, 0, 0, 2),
         newYearWeek,
         monthLater,
         {"w52", "w53fri", "w53mon"}},
        {"weekly 3 reaches the week before",
         Settings(0, 0, 0, 3),
         newYearWeek,
         monthLater,
         {"w53fri", "w53mon"}},
        {"monthly 2 across the new year",
         Settings(0, 0, 0, 0, 2),
         months,
         monthLater,
         {"dec01", "nov15", "nov30"}},
        {"monthly 3", Settings(0, 0, 0, 0, 3), months, monthLater, {"dec01", "nov15"}},
        // 2026-12-01 is a Tuesday: d01..d06 fall in the week of 11-30, d07..d10 in the next.
        {"last 1 and weekly 2",
         Settings(1, 0, 0, 2),
         TenDays(),
         tenthNoon,
         {"d01", "d02", "d03", "d04", "d05", "d07", "d08", "d09"}},
        {"last 1, weekly 2 and days 2",
         Settings(1, 2, 0, 2),
         TenDays(),
         tenthNoon,
         {"d01", "d02", "d03", "d04", "d05", "d07", "d08"}},
        {"daily 3 and monthly 2", Settings(0, 0, 3, 0, 2), months, monthLater, {"nov15", "nov30"}},
    };
    // An EXPECT lets the loop go on after a mismatch, and the name tells which case failed.
    for (const TCase& c : cases) {
        EXPECT_EQ(Deleted(c.Settings, c.Runs, c.Now), c.Deleted) << c.Name;
    }
}

TEST(RetentionPolicy, FailedAndCancelledRunsAreNeitherCountedNorDeleted) {
    std::vector<TJournalRecord> runs = TenDays();
    // Leaves d01 to d05, all older than the runs added below.
    runs.resize(5);
    runs[4].Outcome = TRunOutcome::Warning; // a warning still made a backup
    runs.push_back(BackupRun("f06", 2026, 12, 6, 2, 0, TRunOutcome::Failure));
    runs.push_back(BackupRun("c07", 2026, 12, 7, 2, 0, TRunOutcome::Cancelled));
    // This run is a success and the newest of them all; only its kind sets it apart. It must
    // neither use up a place among the kept backups nor be deleted.
    TJournalRecord restore = BackupRun("r08", 2026, 12, 8);
    restore.Kind = "restore";
    runs.push_back(restore);
    // Months after the last run, so the rule of one day in the second check saves nothing by
    // itself and d05 remains only as the newest success.
    const TDateTime later = EncodeDateTime(2027, 6, 1, 0, 0, 0);

    // The two newest successes are d05 and d04, not the failure and the cancelled run.
    EXPECT_EQ(Deleted(Settings(2, 0), runs, later), (TIds{"d01", "d02", "d03"}));
    // The newest success stays even behind newer failed runs.
    EXPECT_EQ(Deleted(Settings(0, 1), runs, later), (TIds{"d01", "d02", "d03", "d04"}));
    // A daily rule counts only days with a success.
    EXPECT_EQ(Deleted(Settings(0, 0, 2), runs, later), (TIds{"d01", "d02", "d03"}));
}

TEST(RetentionPolicy, ThePlanCarriesTheRunsFilesAndTheirSize) {
    // Given out of date order on purpose of the check below: the plan has to sort by time itself,
    // giving "old" before "older".
    std::vector<TJournalRecord> runs = {BackupRun("old", 2026, 12, 1), BackupRun("older", 2026, 11, 1),
                                        BackupRun("new", 2026, 12, 2)};
    runs[0].Files = {{"muhasebe", "/yedek/a.sql.gz", 300, "", ""}, {"stok", "/yedek/b.sql.gz", 40, "", ""}};
    runs[1].Files = {{"", "/yedek/c.rdb", -1, "", ""}}; // a size nobody could read adds nothing
    // Keeping one run leaves "new" and gives up the other two. The size is then 300 + 40 = 340, to
    // which the unreadable -1 contributes nothing instead of lowering it to 339.
    const TRetentionPlan plan =
        TRetentionPolicy(Settings(1, 0)).Plan(runs, EncodeDateTime(2026, 12, 3, 0, 0, 0));
    // An ASSERT, because the lines below index two elements and would read past the end of a
    // shorter list.
    ASSERT_EQ(plan.Delete.size(), 2u);
    EXPECT_EQ(plan.Delete[0].RunID, "old"); // newest first
    EXPECT_EQ(plan.Delete[0].Files, runs[0].Files);
    EXPECT_EQ(plan.Delete[1].RunID, "older");
    EXPECT_EQ(plan.DeleteBytes, 340);
}

// Rules that are 0 are left out of the text and the rest are joined by commas in a fixed order.
// With none set the text says that retention is off, so it is never empty in these cases.
TEST(RetentionPolicy, TheSettingsInWords) {
    EXPECT_EQ(RetentionText({}), "kapalı (yedekler silinmez)");
    EXPECT_EQ(RetentionText(Settings(3, 30, 7, 4, 12)),
              "son 3 yedek, son 30 gün, günlük 7, haftalık 4, aylık 12");
    EXPECT_EQ(RetentionText(Settings(0, 0, 0, 4)), "haftalık 4");
}
