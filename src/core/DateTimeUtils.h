#pragma once
// Date-times as the program keeps them: a double counting days since
// 1899-12-30 in local time, the fraction being the time of day; 0 = never.
// Formatting and parsing of the patterns the program uses, regional formats,
// and the injectable clock every "now" comes from.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

struct TFormatSettings {
    // Patterns: d dd (day), m mm / M MM (month; minutes right after an hour),
    // yy yyyy (year), h hh / H HH (hour), n nn (minutes), s ss (seconds),
    // z zzz (milliseconds), AMPM and AM/PM (12-hour clock), quoted literals;
    // "/" is the date separator and ":" the time separator.
    std::string ShortDateFormat = "dd/MM/yyyy";
    std::string LongTimeFormat = "HH:nn:ss";
    std::string DateSeparator = ".";
    std::string TimeSeparator = ":";
    std::string DecimalSeparator = ",";
    std::string ThousandSeparator = ".";
    std::string TimeAMString = "ÖÖ";
    std::string TimePMString = "ÖS";
};

// The Turkish defaults (dd.MM.yyyy HH:mm:ss, "," decimal, "." thousands).
TFormatSettings TurkishFormatSettings();

// The user's regional formats: what the GUI or the platform supplied, the
// Turkish ones when neither knows better.
TFormatSettings UserFormatSettings();
void SetUserFormatSettings(const TFormatSettings& settings);

struct TDateTimeParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond = 0);

// Encoders throw EKestrivoError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& value);
// Values that are dates between 0001-01-01 and 9999-12-31 (NaN and the
// infinities are not). Others decode as 0.
inline constexpr TDateTime kMinDateTime = -693593.0; // 0001-01-01
inline constexpr TDateTime kMaxDateTime = 2958466.0; // 10000-01-01, the first day past the range
bool IsValidDateTime(TDateTime value);
TDateTimeParts DecodeDateTime(TDateTime value);

TDateTime DateOf(TDateTime value); // midnight of the same day
TDateTime TimeOf(TDateTime value); // the time of day alone
int DayOfTheWeek(TDateTime value); // ISO: 1 = Monday ... 7 = Sunday
TDateTime IncDay(TDateTime value, int days);
int64_t SecondsBetween(TDateTime later, TDateTime earlier); // whole seconds, fraction dropped

std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = TurkishFormatSettings());

// Short date, a blank and long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reads a date, a time or both in the regional short-date and time form.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime& value);

// Reads a time of day alone: hours, hours and minutes, or hours, minutes and
// seconds, joined by the settings' time separator (optional milliseconds and
// AM/PM as in TryStrToDateTime). The value is the fraction of a day.
bool TryStrToTime(std::string_view text, const TFormatSettings& settings, TDateTime& value);

// Reads exactly "yyyy-mm-dd hh:nn:ss" (the fixed form of files and logs).
bool TryParseFixedDateTime(std::string_view text, TDateTime& value);

// --- the clock
class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() const = 0;
};

// The current local date-time from the installed clock (the system clock
// unless a test installed another).
TDateTime Now();

// Installs a clock; nullptr restores the system clock. The caller keeps the
// clock alive while it is installed.
void SetClock(const IClock* clock);

// A clock that stays where it is set, for tests and tools.
class TFixedClock : public IClock {
public:
    explicit TFixedClock(TDateTime now = 0) : FNow(now) {}
    TDateTime Now() const override { return FNow.load(); }
    void Set(TDateTime now) { FNow.store(now); }

private:
    std::atomic<TDateTime> FNow;
};
