/*
 * These tests plan the next run of a scheduled task from its expression and compare it with
 * instants worked out by hand and by a second, independent calendar search. The fixture holds one
 * task, a settable clock and a list of captured log entries; a test sets the clock, lets
 * TScheduler write the task's next run, then reads back the time and the entries. CheckExpression
 * is tested as the strict reader that throws, while planning is lenient in places and reports an
 * unreadable expression as 0 with a log entry. The task editor's reading and building of
 * expressions is held to the same results.
 */
#include "backup/SchedulerUnit.h"

#include "backup/TaskEditorLogic.h"

#include "core/CommonTypes.h"
#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "logging/Logger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using testing_support::ErrorText;
using testing_support::TScopedClock;
using testing_support::TScopedGlobalLogger;

namespace {

TDateTime At(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
    return EncodeDateTime(y, m, d, h, n, s, ms);
}

// Text to the millisecond is compared instead of raw doubles, so rounding noise in the fraction of
// a day cannot fail a test, and a mismatch prints as readable dates. A value of 0, no planned run,
// shows as "0" and not as a date in 1899.
std::string Show(TDateTime value) {
    return value == 0 ? std::string("0") : FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

// A scheduled task, a fixed clock and every log entry written meanwhile.
class SchedulerTest : public ::testing::Test {
protected:
    // The callback is made and registered in the body, after the members it touches exist. Both
    // switches are turned on here because planning and due checks depend on them; a test that
    // wants one off has to say so.
    SchedulerTest() : FClock(At(2026, 6, 15, 12, 0)) {
        FCallback = TLogCallback::FromFunction(this, [this](const TLogEntry& e) { FEntries.push_back(e); });
        FLogger.Logger().RegisterCallback(FCallback);
        FTask.SetScheduleEnabled(true);
        FTask.SetEnabled(true);
    }
    // The callback holds this and writes to FEntries, so it must be gone from the logger before
    // the members are destroyed. A destructor's body runs ahead of that, which makes this the
    // right place.
    ~SchedulerTest() override { FLogger.Logger().UnregisterCallback(FCallback); }

    // The next run for an expression at an instant; a stale value beforehand
    // shows that the result is always written.
    TDateTime NextRun(const std::string& expression, TDateTime now) {
        // UpdateTaskNextRun gets no instant as an argument, so the clock has to be set before the
        // call. The clock stays at this value afterwards, which later IsTaskDue calls in the same
        // test rely on.
        FClock.Set(now);
        FTask.SetScheduleExpression(expression);
        FTask.SetNextBackupTime(12345.5);
        TScheduler::UpdateTaskNextRun(FTask);
        return FTask.NextBackupTime();
    }

    TScopedGlobalLogger FLogger;
    TScopedClock FClock;
    TLogCallback FCallback;
    std::vector<TLogEntry> FEntries;
    TBackupTask FTask;
};

// One expression planned at one instant. An Expected of 0 stands for no run, and ErrorDetails
// separates the silent kind of refusal from the kind that also logs.
struct TScheduleCase {
    const char* Expression;
    TDateTime Now;
    TDateTime Expected;
    const char* ErrorDetails; // the logged error's details; nullptr: nothing logged
};

} // namespace

// The next run must lie strictly after now: WEEKLY|1|08:30:00 asked on Monday 15 June at 08:30
// gives 22 June, while at 08:00 it gives the same day. A day of the month beyond the month's end
// moves back to its last day, so 31 means 30 April, and 29 February in 2024. A weekday or day that
// is not a number counts as 1.
TEST_F(SchedulerTest, ExpressionsAtChosenInstants) {
    // 2026-06-15 is a Monday, 2026-06-17 a Wednesday, 2026-06-21 a Sunday.
    const TScheduleCase cases[] = {
        {"DAILY|10:00:00", At(2026, 6, 15, 9, 0), At(2026, 6, 15, 10, 0), nullptr},
        {"DAILY|10:00:00", At(2026, 6, 15, 9, 59, 59, 999), At(2026, 6, 15, 10, 0), nullptr},
        {"DAILY|10:00:00", At(2026, 6, 15, 10, 0), At(2026, 6, 16, 10, 0), nullptr},
        {"DAILY|10:00:00", At(2026, 6, 15, 11, 0), At(2026, 6, 16, 10, 0), nullptr},
        {"DAILY|23:30:00", At(2026, 12, 31, 23, 45), At(2027, 1, 1, 23, 30), nullptr},
        {"DAILY|10:30", At(2026, 6, 15, 9, 0), At(2026, 6, 15, 10, 30), nullptr},
        {"DAILY|7", At(2026, 6, 15, 9, 0), At(2026, 6, 16, 7, 0), nullptr},
        {"DAILY|10:00:00|extra|pieces", At(2026, 6, 15, 9, 0), At(2026, 6, 15, 10, 0), nullptr},
        {"WEEKLY|1|08:30:00", At(2026, 6, 17, 12, 0), At(2026, 6, 22, 8, 30), nullptr},
        {"WEEKLY|1|08:30:00", At(2026, 6, 15, 8, 0), At(2026, 6, 15, 8, 30), nullptr},
        {"WEEKLY|1|08:30:00", At(2026, 6, 15, 8, 30), At(2026, 6, 22, 8, 30), nullptr},
        {"WEEKLY|1|08:30:00", At(2026, 6, 15, 9, 0), At(2026, 6, 22, 8, 30), nullptr},
        {"WEEKLY|7|20:00:00", At(2026, 6, 17, 12, 0), At(2026, 6, 21, 20, 0), nullptr},
        {"WEEKLY|7|20:00:00", At(2026, 6, 21, 21, 0), At(2026, 6, 28, 20, 0), nullptr},
        {"WEEKLY|x|08:30:00", At(2026, 6, 17, 12, 0), At(2026, 6, 22, 8, 30), nullptr},
        {"WEEKLY|3|22:30:00|x", At(2026, 12, 31, 12, 0), At(2027, 1, 6, 22, 30), nullptr},
        {"MONTHLY|31|23:00:00", At(2026, 4, 10, 12, 0), At(2026, 4, 30, 23, 0), nullptr},
        {"MONTHLY|31|23:00:00", At(2026, 4, 30, 23, 0), At(2026, 5, 31, 23, 0), nullptr},
        {"MONTHLY|31|23:00:00", At(2026, 5, 10, 12, 0), At(2026, 5, 31, 23, 0), nullptr},
        {"MONTHLY|31|23:00:00", At(2024, 1, 31, 23, 30), At(2024, 2, 29, 23, 0), nullptr},
        {"MONTHLY|31|23:00:00", At(2025, 1, 31, 23, 30), At(2025, 2, 28, 23, 0), nullptr},
        {"MONTHLY|99|23:00:00", At(2026, 6, 1, 0, 0), At(2026, 6, 30, 23, 0), nullptr},
        {"MONTHLY|15|10:00:00", At(2026, 6, 20, 12, 0), At(2026, 7, 15, 10, 0), nullptr},
        {"MONTHLY|15|10:00:00", At(2026, 12, 20, 12, 0), At(2027, 1, 15, 10, 0), nullptr},
        {"MONTHLY|x|10:00:00", At(2026, 6, 20, 12, 0), At(2026, 7, 1, 10, 0), nullptr},
        {"MONTHLY|x|10:00:00", At(2026, 6, 1, 9, 0), At(2026, 6, 1, 10, 0), nullptr},
        // Incomplete expressions and unknown kinds: 0, nothing logged.
        {"DAILY", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"|", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"WEEKLY|1", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"MONTHLY|15", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"daily|10:00:00", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"daily|1|10:00:00", At(2026, 6, 15, 9, 0), 0, nullptr},
        {"HOURLY|1|10:00:00", At(2026, 6, 15, 9, 0), 0, nullptr},
        // Unreadable times, impossible days: 0 and one error entry.
        {"DAILY|25:00:00", At(2026, 6, 15, 9, 0), 0, "'25:00:00' geçerli bir saat değil"},
        {"DAILY|", At(2026, 6, 15, 9, 0), 0, "'' geçerli bir saat değil"},
        {"DAILY|10:60", At(2026, 6, 15, 9, 0), 0, "'10:60' geçerli bir saat değil"},
        {"DAILY|10:00:60", At(2026, 6, 15, 9, 0), 0, "'10:00:60' geçerli bir saat değil"},
        {"DAILY|noon", At(2026, 6, 15, 9, 0), 0, "'noon' geçerli bir saat değil"},
        {"WEEKLY|1|", At(2026, 6, 15, 9, 0), 0, "'' geçerli bir saat değil"},
        // The time is read before the kind is looked at.
        {"HOURLY|1|25:00:00", At(2026, 6, 15, 9, 0), 0, "'25:00:00' geçerli bir saat değil"},
        {"MONTHLY|0|10:00:00", At(2026, 6, 15, 9, 0), 0, "Geçersiz ayın günü: 0"},
        {"MONTHLY|-3|10:00:00", At(2026, 6, 15, 9, 0), 0, "Geçersiz ayın günü: -3"},
        {"WEEKLY|0|10:00:00", At(2026, 6, 15, 9, 0), 0, "Geçersiz haftanın günü: 0"},
        {"WEEKLY|8|10:00:00", At(2026, 6, 15, 9, 0), 0, "Geçersiz haftanın günü: 8"},
        {"WEEKLY|-1|10:00:00", At(2026, 6, 15, 9, 0), 0, "Geçersiz haftanın günü: -1"},
        // No month follows December of the last representable year.
        {"MONTHLY|15|10:00:00", At(9999, 12, 20, 9, 0), 0, "Geçersiz tarih"},
    };
    for (const TScheduleCase& c : cases) {
        SCOPED_TRACE(std::string(c.Expression) + " at " + Show(c.Now));
        // Entries pile up over the life of the fixture, so each row starts with an empty list;
        // otherwise one row's error would be counted against the next.
        FEntries.clear();
        EXPECT_EQ(Show(NextRun(c.Expression, c.Now)), Show(c.Expected));
        if (c.ErrorDetails == nullptr) {
            EXPECT_TRUE(FEntries.empty());
        } else {
            // An ASSERT and not an EXPECT, since the checks below index the first entry and would
            // read past the end of an empty list.
            ASSERT_EQ(FEntries.size(), 1u);
            EXPECT_EQ(FEntries[0].Level, llError);
            EXPECT_EQ(FEntries[0].Category, "Scheduler");
            EXPECT_EQ(FEntries[0].Message, "Zamanlama hesaplanırken hata oluştu");
            EXPECT_EQ(FEntries[0].Details, c.ErrorDetails);
        }
    }
    // The entry reaches the log file in the usual form.
    EXPECT_NE(FLogger.Contents().find("Zamanlama hesaplanırken hata oluştu"), std::string::npos);
}

// The next run depends on the clock and the expression alone. At 11:00 on 15 June the 10:00 run of
// that day is past, so the answer is 16 June at 10:00 for a task that has no last run, one that
// ran today, years ago, or even in the future.
TEST_F(SchedulerTest, LastRunDoesNotMoveTheNextRun) {
    for (TDateTime last : {0.0, At(2026, 6, 15, 10, 0), At(2020, 1, 1, 0, 0), At(2030, 1, 1, 0, 0)}) {
        FTask.SetLastBackupTime(last);
        EXPECT_EQ(NextRun("DAILY|10:00:00", At(2026, 6, 15, 11, 0)), At(2026, 6, 16, 10, 0));
    }
}

// The switch is looked at before the expression is read: the bad hour and the weekday 8 would each
// log an error if they were parsed, yet the entry list stays empty. An empty expression with the
// schedule on is just as silent.
TEST_F(SchedulerTest, NoNextRunWithoutSchedule) {
    FTask.SetScheduleEnabled(false);
    for (const char* expression : {"DAILY|10:00:00", "DAILY|25:00:00", "WEEKLY|8|10:00:00"}) {
        EXPECT_EQ(NextRun(expression, At(2026, 6, 15, 9, 0)), 0) << expression;
    }
    FTask.SetScheduleEnabled(true);
    EXPECT_EQ(NextRun("", At(2026, 6, 15, 9, 0)), 0);
    EXPECT_TRUE(FEntries.empty());
}

TEST_F(SchedulerTest, DueFromTheInstantTheNextRunIsReached) {
    const TDateTime next = At(2026, 6, 15, 10, 0);
    FTask.SetNextBackupTime(next);
    // A TDateTime counts days, so one part in 86400000 is a single millisecond, the last instant
    // at which the task must not yet be due.
    FClock.Set(next - 1.0 / 86400000.0);
    EXPECT_FALSE(TScheduler::IsTaskDue(FTask));
    FClock.Set(next);
    EXPECT_TRUE(TScheduler::IsTaskDue(FTask));
    FClock.Set(At(2026, 6, 20, 0, 0));
    EXPECT_TRUE(TScheduler::IsTaskDue(FTask));

    // Each switch is put back before the next is tried, so that exactly one condition at a time is
    // what keeps the task from being due. The clock still stands five days past the run.
    FTask.SetEnabled(false);
    EXPECT_FALSE(TScheduler::IsTaskDue(FTask));
    FTask.SetEnabled(true);
    FTask.SetScheduleEnabled(false);
    EXPECT_FALSE(TScheduler::IsTaskDue(FTask));
    FTask.SetScheduleEnabled(true);
    // Zero lies before the clock's time, so a plain comparison would call the task due at once; it
    // has to be read as no run planned.
    FTask.SetNextBackupTime(0);
    EXPECT_FALSE(TScheduler::IsTaskDue(FTask));
}

TEST_F(SchedulerTest, RecomputingAtTheDueInstantMovesToTheNextPeriod) {
    for (const char* expression : {"DAILY|10:00:00", "WEEKLY|1|10:00:00", "MONTHLY|15|10:00:00"}) {
        SCOPED_TRACE(expression);
        // 15 June 2026 is both a Monday and the 15th, so each of the three expressions gives 10:00
        // on that same day as its first run.
        const TDateTime first = NextRun(expression, At(2026, 6, 15, 9, 0));
        FClock.Set(first);
        ASSERT_TRUE(TScheduler::IsTaskDue(FTask));
        // Planning again at the very instant of the run must step past it: to 16 June, 22 June and
        // 15 July. If it returned the same instant, the task would stay due and start over and
        // over.
        TScheduler::UpdateTaskNextRun(FTask);
        EXPECT_GT(FTask.NextBackupTime(), first);
        EXPECT_FALSE(TScheduler::IsTaskDue(FTask));
    }
}

TEST_F(SchedulerTest, CheckedExpressionsMeanTheSameToTheTaskEditor) {
    // What is accepted plans a run, and the task editor's reading, saved back
    // as the editor saves it, plans the very same run.
    for (const char* expression : {"DAILY|02:00:00", "DAILY|7", "DAILY|23:59", "WEEKLY|1|22:30:00",
                                   "WEEKLY|7|00:00:00", "MONTHLY|1|03:00:00", "MONTHLY|31|23:00:00"}) {
        SCOPED_TRACE(expression);
        // ErrorText gives the message of what was thrown, and an empty text when nothing was, so
        // this line says that the expression is accepted.
        EXPECT_EQ(ErrorText([&] { TScheduler::CheckExpression(expression); }), "");
        TScheduleFields fields;
        ASSERT_TRUE(ReadScheduleExpression(expression, fields));
        const std::string saved = BuildScheduleExpression(true, fields);
        // The second instant lies just before the end of a short month. MONTHLY|31|23:00:00 means
        // 28 February there, but 23:00 is already past at 23:30, so both forms have to move on to
        // 31 March.
        for (TDateTime now : {At(2026, 6, 15, 12, 0), At(2026, 2, 28, 23, 30)}) {
            const TDateTime planned = NextRun(expression, now);
            EXPECT_GT(planned, 0);
            EXPECT_EQ(Show(NextRun(saved, now)), Show(planned)) << saved;
        }
    }
    // Refused: the reason, never a silent reading as another day.
    const std::string forms = ". Biçimler: DAILY|02:00:00, WEEKLY|1|02:00:00 (1 = Pazartesi ... 7 = Pazar), "
                              "MONTHLY|1|02:00:00 (ayın 1-31. günü)";
    const std::string oneWeekday = " (tek bir gün yazılır: 1 = Pazartesi ... 7 = Pazar)";
    const std::string oneDay = " (tek bir gün yazılır: 1 ile 31 arası)";
    // The check refuses more than planning does. WEEKLY|x is planned as Monday, MONTHLY|99 as the
    // last day of the month, and pieces after the time are ignored, but here a day must be written
    // exactly as one plain number in range, without a leading zero, and nothing may follow the
    // time.
    const std::pair<std::string, std::string> refused[] = {
        {"", "Geçersiz zamanlama: ''" + forms},
        {"HOURLY|1|10:00:00", "Geçersiz zamanlama: 'HOURLY|1|10:00:00'" + forms},
        {"daily|10:00:00", "Geçersiz zamanlama: 'daily|10:00:00'" + forms},
        {"WEEKLY|1", "Geçersiz zamanlama: 'WEEKLY|1'" + forms},
        {"DAILY|10:00:00|x", "Geçersiz zamanlama: 'DAILY|10:00:00|x'" + forms},
        {"WEEKLY|3|22:30:00|x", "Geçersiz zamanlama: 'WEEKLY|3|22:30:00|x'" + forms},
        {"WEEKLY|1,3,5|22:30:00", "Geçersiz haftanın günü: 1,3,5" + oneWeekday},
        {"WEEKLY|x|22:30:00", "Geçersiz haftanın günü: x" + oneWeekday},
        {"WEEKLY|01|22:30:00", "Geçersiz haftanın günü: 01" + oneWeekday},
        {"WEEKLY|8|22:30:00", "Geçersiz haftanın günü: 8" + oneWeekday},
        {"MONTHLY|05|03:00:00", "Geçersiz ayın günü: 05" + oneDay},
        {"MONTHLY|32|03:00:00", "Geçersiz ayın günü: 32" + oneDay},
        {"MONTHLY|0|03:00:00", "Geçersiz ayın günü: 0" + oneDay},
        {"DAILY|25:00:00", "'25:00:00' geçerli bir saat değil"},
        {"WEEKLY|1|", "'' geçerli bir saat değil"},
    };
    for (const auto& [expression, reason] : refused) {
        EXPECT_EQ(ErrorText([&] { TScheduler::CheckExpression(expression); }), reason) << expression;
    }
    EXPECT_TRUE(FEntries.empty()) << "a check logs nothing";
}

// --- the same rules computed another way: the earliest day on or after today
// that the rule allows whose run instant lies strictly after now, with the
// calendar taken from std::chrono.
namespace {

namespace chr = std::chrono;

enum class TKind { Daily, Weekly, Monthly };

// The expression as the scheduler reads it, next to the same rule in numbers for the independent
// search. The two halves are written separately and must be kept in step by hand; Number is 0 and
// unused for daily rules.
struct TRule {
    std::string Expression;
    TKind Kind;
    unsigned Number; // weekday or day of the month
    int64_t TimeMs;  // time of day
};

constexpr int64_t kMsPerDay = 86400000;
// Day zero of a TDateTime is 30 December 1899, so counting days from here gives numbers that can
// be compared with the scheduler's own.
const chr::sys_days kEpoch{chr::year{1899} / 12 / 30};

int64_t Ms(int h, int n, int s) {
    // Milliseconds since midnight: Ms(6, 5, 0) is 365 minutes, 21900 seconds, 21900000. The
    // int64_t factor keeps the result in the same type as the other millisecond counts.
    return ((h * 60 + n) * 60 + s) * int64_t{1000};
}

bool Allows(const TRule& rule, chr::sys_days day) {
    switch (rule.Kind) {
    case TKind::Daily:
        return true;
    case TKind::Weekly:
        // iso_encoding numbers the days from 1 for Monday to 7 for Sunday, the same numbering the
        // expressions use; the C encoding would give Sunday as 0.
        return chr::weekday{day}.iso_encoding() == rule.Number;
    case TKind::Monthly: {
        chr::year_month_day ymd{day};
        unsigned last =
            static_cast<unsigned>(chr::year_month_day_last{ymd.year() / ymd.month() / chr::last}.day());
        // A number beyond the month's end falls on its last day: 31 matches 30 April, and 40
        // matches the last day of every month.
        return static_cast<unsigned>(ymd.day()) == std::min(rule.Number, last);
    }
    }
    return false;
}

// Milliseconds since the epoch of the next run.
int64_t ExpectedNextRunMs(const TRule& rule, chr::sys_days today, int64_t nowMs) {
    // Forty days are enough for each kind, because two allowed days of a monthly rule are at most
    // 31 days apart. Today counts only while its run time is still ahead, which is the same strict
    // rule the scheduler is held to.
    for (chr::sys_days day = today; day < today + chr::days{40}; day += chr::days{1}) {
        if (Allows(rule, day) && (day > today || rule.TimeMs > nowMs)) {
            return (day - kEpoch).count() * kMsPerDay + rule.TimeMs;
        }
    }
    // A value that no planned time can equal, so a search that finds nothing shows up as a
    // failure.
    return -1;
}

} // namespace

TEST_F(SchedulerTest, AgreesWithAnIndependentCalendarOverManyInstants) {
    std::vector<TRule> rules = {
        {"DAILY|00:00:00", TKind::Daily, 0, 0},
        {"DAILY|10:00:00", TKind::Daily, 0, Ms(10, 0, 0)},
        {"DAILY|23:59:59", TKind::Daily, 0, Ms(23, 59, 59)},
        {"DAILY|6:5", TKind::Daily, 0, Ms(6, 5, 0)},
    };
    for (unsigned w = 1; w <= 7; ++w) {
        // Every weekday gets its own time, so Wednesday becomes WEEKLY|3|03:15:30; a mix-up of day
        // and time pieces would change the result.
        rules.push_back({"WEEKLY|" + std::to_string(w) + "|0" + std::to_string(w) + ":15:30", TKind::Weekly,
                         w, Ms(static_cast<int>(w), 15, 30)});
    }
    for (unsigned d : {1u, 15u, 28u, 29u, 30u, 31u, 40u}) {
        rules.push_back({"MONTHLY|" + std::to_string(d) + "|23:00:00", TKind::Monthly, d, Ms(23, 0, 0)});
    }

    // Late December 2023 to March 2025: two year ends, a leap and a common February.
    const chr::sys_days first{chr::year{2023} / 12 / 20};
    const chr::sys_days end{chr::year{2025} / 3 / 10};
    for (const TRule& rule : rules) {
        SCOPED_TRACE(rule.Expression);
        int failures = 0;
        int64_t spread = 0;
        // The loop stops once a rule has failed about five times, which keeps a broken rule from
        // flooding the output while still showing a pattern.
        for (chr::sys_days day = first; day < end && failures < 5; day += chr::days{1}) {
            // Each day moves the extra probe on by 7919123 ms, a little under 2 hours 12 minutes,
            // wrapped at midnight. Over the range it visits many times of day, yet the same ones
            // on each run of the test.
            spread = (spread + 7919 * 1000 + 123) % kMsPerDay;
            for (int64_t nowMs :
                 {int64_t{0}, rule.TimeMs - 1, rule.TimeMs, rule.TimeMs + 1, kMsPerDay - 1, spread}) {
                // For the run at midnight, the millisecond before it would be -1 and belong to the
                // day before, so it is left out.
                if (nowMs < 0 || nowMs >= kMsPerDay) {
                    continue;
                }
                chr::year_month_day ymd{day};
                const TDateTime now =
                    EncodeDateTime(static_cast<int>(ymd.year()),
                                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                                   static_cast<int>(static_cast<unsigned>(ymd.day())), 0, 0, 0) +
                    EncodeTime(static_cast<int>(nowMs / 3600000), static_cast<int>(nowMs / 60000 % 60),
                               static_cast<int>(nowMs / 1000 % 60), static_cast<int>(nowMs % 1000));
                const int64_t expected = ExpectedNextRunMs(rule, day, nowMs);
                // The result is a count of days in a double, which cannot hold every millisecond
                // exactly. Rounding to the nearest whole one removes an error of less than a
                // microsecond; cutting off would sometimes land one too low.
                const int64_t actual = std::llround(NextRun(rule.Expression, now) * kMsPerDay);
                if (actual != expected) {
                    ++failures;
                    ADD_FAILURE() << "at " << Show(now) << ": got "
                                  << Show(static_cast<double>(actual) / kMsPerDay) << ", expected "
                                  << Show(static_cast<double>(expected) / kMsPerDay);
                }
            }
        }
    }
    EXPECT_TRUE(FEntries.empty());
}

// The editor's fields start as daily at 01:00:00, which is what an unrecognised text leaves
// behind. A recognised kind with a day the editor cannot place, such as weekday 9 or the day
// written 05, becomes 1, and short times are written out in full: 7 becomes 07:00:00.
TEST(SchedulerUnit, ReadsAndBuildsScheduleExpressions) {
    struct Case {
        std::string stored;
        bool recognised;
        std::string written; // after reading into defaults and building again
    } cases[] = {
        {"WEEKLY|3|22:30:00", true, "WEEKLY|3|22:30:00"},
        {"MONTHLY|05|01:00:00", true, "MONTHLY|1|01:00:00"},
        {"MONTHLY|31|04:15:00", true, "MONTHLY|31|04:15:00"},
        {"DAILY|10:30", true, "DAILY|10:30:00"},
        {"DAILY|7", true, "DAILY|07:00:00"},
        {"WEEKLY|9|08:00:00", true, "WEEKLY|1|08:00:00"},
        {"WEEKLY|x|08:00:00", true, "WEEKLY|1|08:00:00"},
        {"WEEKLY|3", false, "DAILY|01:00:00"},
        {"daily|10:00:00", false, "DAILY|01:00:00"},
        {"HOURLY|1|10:00:00", false, "DAILY|01:00:00"},
        {"DAILY", false, "DAILY|01:00:00"},
        {"", false, "DAILY|01:00:00"},
    };
    for (const auto& c : cases) {
        TScheduleFields fields;
        EXPECT_EQ(ReadScheduleExpression(c.stored, fields), c.recognised) << c.stored;
        EXPECT_EQ(BuildScheduleExpression(true, fields), c.written) << c.stored;
    }
    TScheduleFields weekly;
    ASSERT_TRUE(ReadScheduleExpression("WEEKLY|3|22:30:05", weekly));
    EXPECT_EQ(weekly.TypePosition, kScheduleWeekly);
    // Positions count from 0 while the expression counts from 1, so Wednesday, 3, is position 2.
    EXPECT_EQ(weekly.WeekdayPosition, 2);
    EXPECT_EQ(weekly.Hour * 10000 + weekly.Minute * 100 + weekly.Second, 223005);
    // With the schedule switched off the text is empty, whatever the fields hold.
    EXPECT_EQ(BuildScheduleExpression(false, weekly), "");

    // An unreadable time throws instead of returning false, and the fields must be left as they
    // were even though the kind in front of it was readable, as in WEEKLY|1|yarın.
    for (const char* bad : {"DAILY|25:00:00", "DAILY|", "WEEKLY|1|yarın"}) {
        TScheduleFields fields;
        EXPECT_THROW(ReadScheduleExpression(bad, fields), EKestrivoError) << bad;
        EXPECT_EQ(fields.TypePosition, kScheduleDaily) << bad; // nothing changed
    }
}
