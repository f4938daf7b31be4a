/*
 * Turns schedule expressions into the next run time and converts them to and from the editor's
 * fields. UpdateTaskNextRun stores the computed time in the task, and IsTaskDue later compares
 * that time with the clock. CheckExpression is the strict gate for typed text, while
 * CalculateNextRun and ReadScheduleExpression tolerate more. All three read the time piece through
 * ReadScheduleTime, whose exception CalculateNextRun logs and turns into 0, while the other two
 * let it through.
 */
#include "backup/SchedulerUnit.h"

#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

const char* const kLogCategory = "Scheduler";
const char* const SBadWeekday = "Geçersiz haftanın günü: ";
const char* const SBadDayOfMonth = "Geçersiz ayın günü: ";

// Weekday and day pieces: a piece that is not an integer counts as 1.
int32_t ReadNumberPiece(const std::string& APiece) {
    // So "WEEKLY|x|02:00:00" runs on Mondays here, although CheckExpression refuses it.
    int32_t value = 0;
    return TryStrToInt(APiece, value) ? value : 1;
}

} // namespace

TDateTime ReadScheduleTime(const std::string& APiece) {
    // Fixed, not regional: the pieces are always joined by ":", which the
    // Turkish settings use.
    static const TFormatSettings kTimeFormat = TurkishFormatSettings();
    TDateTime time = 0;
    if (!TryStrToTime(APiece, kTimeFormat, time)) {
        std::string message = "'";
        message.append(APiece).append("' geçerli bir saat değil");
        throw EKestrivoError(message);
    }
    return time;
}

void TScheduler::UpdateTaskNextRun(TBackupTask& ATask) {
    if (ATask.ScheduleEnabled() && !ATask.ScheduleExpression().empty()) {
        ATask.SetNextBackupTime(CalculateNextRun(ATask.ScheduleExpression(), ATask.LastBackupTime()));
    } else {
        // A next run of 0 means none, and IsTaskDue tests for it; without that test the clock
        // would be past 0 and the task due at once.
        ATask.SetNextBackupTime(0);
    }
}

// Reads the stored time and changes nothing, so a task stays due until UpdateTaskNextRun moves its
// time on.
bool TScheduler::IsTaskDue(const TBackupTask& ATask) {
    return ATask.Enabled() && ATask.ScheduleEnabled() && ATask.NextBackupTime() > 0 &&
           Now() >= ATask.NextBackupTime();
}

void TScheduler::CheckExpression(const std::string& AExpression) {
    const std::vector<std::string> pieces = SplitString(AExpression, "|");
    const std::string& kind = pieces[0];
    // An unknown kind expects 0 pieces, which never matches, so it ends in the same error as a
    // wrong number of pieces. Passing this check is also what makes pieces[1] available below.
    const size_t count = kind == "DAILY" ? 2 : kind == "WEEKLY" || kind == "MONTHLY" ? 3 : 0;
    if (pieces.size() != count) {
        throw EKestrivoError("Geçersiz zamanlama: '" + AExpression +
                             "'. Biçimler: DAILY|02:00:00, WEEKLY|1|02:00:00 (1 = Pazartesi ... 7 = Pazar), "
                             "MONTHLY|1|02:00:00 (ayın 1-31. günü)");
    }
    // Compares text, not values, so "05" or "+5" is refused although it would convert to a number.
    auto isNumberUpTo = [](const std::string& APiece, int ALast) {
        for (int n = 1; n <= ALast; ++n) {
            if (APiece == std::to_string(n)) {
                return true;
            }
        }
        return false;
    };
    if (kind == "WEEKLY" && !isNumberUpTo(pieces[1], 7)) {
        throw EKestrivoError(SBadWeekday + pieces[1] + " (tek bir gün yazılır: 1 = Pazartesi ... 7 = Pazar)");
    }
    if (kind == "MONTHLY" && !isNumberUpTo(pieces[1], 31)) {
        throw EKestrivoError(SBadDayOfMonth + pieces[1] + " (tek bir gün yazılır: 1 ile 31 arası)");
    }
    // Called only for the exception it raises on a bad time; the result is not needed.
    ReadScheduleTime(pieces.back());
}

TDateTime TScheduler::CalculateNextRun(const std::string& AExpression, TDateTime /*ALastRun*/) {
    // The clock is read once, so the date and the comparisons below agree even when midnight
    // passes during the calculation.
    const TDateTime now = Now();
    if (AExpression.empty()) {
        return 0;
    }
    const std::vector<std::string> pieces = SplitString(AExpression, "|");
    if (pieces.size() < 2) {
        return 0;
    }
    const std::string& kind = pieces[0];
    try {
        std::string timePiece;
        if (kind == "DAILY") {
            timePiece = pieces[1];
        } else if (pieces.size() < 3) {
            // Kinds other than DAILY carry their time in the third piece, so two pieces are too
            // few.
            return 0;
        } else {
            timePiece = pieces[2];
        }
        const TDateTime time = ReadScheduleTime(timePiece);

        // Whole days and the time of day are added only at the end, so equal
        // instants compare equal whichever way they were reached.
        TDateTime day = DateOf(now);
        if (kind == "DAILY") {
            // Equality counts as past: at exactly 02:00:00 a 02:00:00 schedule moves to tomorrow,
            // which keeps a run that has just come due from being set for the same instant again.
            if (now >= day + time) {
                day = IncDay(day, 1);
            }
        } else if (kind == "WEEKLY") {
            const int32_t weekday = ReadNumberPiece(pieces[1]);
            if (weekday < 1 || weekday > 7) {
                // No day of the week carries this number; searching for one
                // would never end.
                throw EKestrivoError(SBadWeekday + pieces[1]);
            }
            // Days until the wanted weekday, 0 when it is today. Adding 7 keeps the remainder from
            // going negative: on Friday (5) with Monday (1) wanted, (1 - 5 + 7) % 7 is 3.
            day = IncDay(day, (weekday - DayOfTheWeek(day) + 7) % 7);
            if (now >= day + time) {
                day = IncDay(day, 7);
            }
        } else if (kind == "MONTHLY") {
            const int32_t dayOfMonth = ReadNumberPiece(pieces[1]);
            // There is no upper check, because the day is capped to the month's length below: 31
            // means the 30th in April.
            if (dayOfMonth < 1) {
                throw EKestrivoError(SBadDayOfMonth + pieces[1]);
            }
            TDateTimeParts parts = DecodeDateTime(now);
            int year = parts.Year;
            int month = parts.Month;
            day = EncodeDate(year, month, std::min(dayOfMonth, DaysInMonth(year, month)));
            if (now >= day + time) {
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
                // Capped again from the wanted day, not from the day already shortened, so a
                // schedule for the 31st that ran on 30 April goes to 31 May.
                day = EncodeDate(year, month, std::min(dayOfMonth, DaysInMonth(year, month)));
            }
        } else {
            return 0;
        }
        return day + time;
    } catch (const std::exception& e) {
        // Callers see only 0, so this log entry is the one trace of why the task got no next run.
        LogError(kLogCategory, "Zamanlama hesaplanırken hata oluştu", e.what());
        return 0;
    }
}

namespace {

std::string TwoDigits(int AValue) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", AValue);
    return text;
}

} // namespace

bool ReadScheduleExpression(const std::string& AExpression, TScheduleFields& AFields) {
    if (AExpression.empty()) {
        return false;
    }
    std::vector<std::string> pieces = SplitString(AExpression, "|");
    if (pieces.size() < 2) {
        return false;
    }
    // Works on a copy, so the caller's fields stay untouched when the time piece raises an
    // exception further down.
    TScheduleFields fields = AFields;
    std::string timePiece;
    if (pieces[0] == "DAILY") {
        fields.TypePosition = kScheduleDaily;
        timePiece = pieces[1];
    } else if (pieces[0] == "WEEKLY" && pieces.size() >= 3) {
        fields.TypePosition = kScheduleWeekly;
        int32_t weekday = 1;
        if (!TryStrToInt(pieces[1], weekday) || weekday < 1 || weekday > 7) {
            weekday = 1; // no such day: the list starts at Pazartesi
        }
        fields.WeekdayPosition = weekday - 1;
        timePiece = pieces[2];
    } else if (pieces[0] == "MONTHLY" && pieces.size() >= 3) {
        fields.TypePosition = kScheduleMonthly;
        fields.DayOfMonth = 1;
        // Compared as text with the items "1".."31", so "05" is no item.
        for (int day = 1; day <= 31; ++day) {
            if (pieces[1] == std::to_string(day)) {
                fields.DayOfMonth = day;
            }
        }
        timePiece = pieces[2];
    } else {
        return false;
    }
    TDateTime time = ReadScheduleTime(timePiece);
    // A time such as 02:00:00 is a twelfth of a day, which a double cannot hold exactly. Rounding
    // gives 7200 seconds, where cutting off could give 7199 and show 01:59:59.
    int64_t seconds = std::llround(time * 86400.0);
    fields.Hour = static_cast<int>(seconds / 3600) % 24;
    fields.Minute = static_cast<int>(seconds / 60 % 60);
    fields.Second = static_cast<int>(seconds % 60);
    AFields = fields;
    return true;
}

std::string BuildScheduleExpression(bool AEnabled, const TScheduleFields& AFields) {
    if (!AEnabled) {
        return std::string();
    }
    std::string time =
        TwoDigits(AFields.Hour) + ":" + TwoDigits(AFields.Minute) + ":" + TwoDigits(AFields.Second);
    switch (AFields.TypePosition) {
    case kScheduleWeekly:
        // Positions start at 0 and stored weekdays at 1, the reverse of the step in
        // ReadScheduleExpression.
        return "WEEKLY|" + std::to_string(AFields.WeekdayPosition + 1) + "|" + time;
    case kScheduleMonthly:
        return "MONTHLY|" + std::to_string(AFields.DayOfMonth) + "|" + time;
    // A type position that is neither weekly nor monthly is written as daily.
    default:
        return "DAILY|" + time;
    }
}
