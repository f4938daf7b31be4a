#pragma once
// Schedule expressions and the timing of scheduled backups. An expression is
// "|"-separated text:
//   DAILY|hh:nn:ss           every day at the time
//   WEEKLY|weekday|hh:nn:ss  weekday 1 = Monday ... 7 = Sunday
//   MONTHLY|day|hh:nn:ss     day 1..31; past the month's end means its last day
// The time may also be written as hours alone or hours and minutes. An empty
// expression means the task is not scheduled.

#include "core/CommonTypes.h"

#include <string>

// The time piece of an expression as a fraction of a day: hours, hours and
// minutes, or hours, minutes and seconds joined by ":". Raises EKestrivoError
// "'<piece>' geçerli bir saat değil" when it is no time of day.
TDateTime ReadScheduleTime(const std::string& APiece);

// Schedule kinds, in the order the editor lists them.
inline constexpr int kScheduleDaily = 0;
inline constexpr int kScheduleWeekly = 1;
inline constexpr int kScheduleMonthly = 2;

// What an expression sets in the schedule controls. Fields the expression
// does not name are left as the caller filled them.
struct TScheduleFields {
    int TypePosition = kScheduleDaily;
    int WeekdayPosition = 0; // 0 = Pazartesi ... 6 = Pazar
    int DayOfMonth = 1;      // 1..31
    int Hour = 1, Minute = 0, Second = 0;
};

// Reads a stored expression into AFields. Unknown or too short expressions
// change nothing and give false. A monthly day that is no item "1".."31"
// (as text, so "05" too) gives day 1; a weekday that is no integer gives
// Pazartesi, and so does one outside 1..7 (no such day). Raises
// EKestrivoError when the time piece is no time of day.
bool ReadScheduleExpression(const std::string& AExpression, TScheduleFields& AFields);

// "DAILY|hh:nn:ss", "WEEKLY|d|hh:nn:ss" or "MONTHLY|d|hh:nn:ss"; empty when
// scheduling is off.
std::string BuildScheduleExpression(bool AEnabled, const TScheduleFields& AFields);

class TScheduler {
public:
    // Holds no state and is never instantiated.
    TScheduler() = delete;

    // Sets the task's next run from its expression when scheduling is on and
    // the expression is not empty, otherwise to 0. Never throws: an invalid
    // expression gives 0 (after one logged error unless it is plainly
    // incomplete or of an unknown kind).
    static void UpdateTaskNextRun(TBackupTask& ATask);

    // True when the task is enabled, scheduled, has a next run and the current
    // time has reached it. Cheap, meant to be polled.
    static bool IsTaskDue(const TBackupTask& ATask);

    // Checks an expression typed in before it is stored; raises EKestrivoError
    // with the reason. Stricter than the reading above, which must go on taking
    // what older files hold: an unknown kind, a missing or extra piece, and a
    // weekday or day of month that is not written as one of its numbers
    // ("1".."7", "1".."31") are refused, so a stored expression means the same
    // to the scheduler and to the task editor, whose weekly schedule has one
    // day. That is also why several weekdays ("1,3,5") are refused.
    static void CheckExpression(const std::string& AExpression);

private:
    // The first run strictly after now, or 0. The last run is not used: runs
    // missed while the program was not running are not made up.
    static TDateTime CalculateNextRun(const std::string& AExpression, TDateTime ALastRun);
};
