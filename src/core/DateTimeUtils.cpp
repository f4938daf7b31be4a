/*
 * Date-times here are a double that counts days from 1899-12-30, with the time of day as the
 * fraction. Encoding and decoding go through a day count based on 1970-01-01, and the formatter
 * and parsers build on those two steps. Formatting walks a pattern letter by letter, while parsing
 * takes its field order and separators from the same settings. The user's settings are cached
 * behind a mutex, and the current time comes from a replaceable clock.
 */
#include "core/DateTimeUtils.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/LocalTime.h"
#include "platform/Regional.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

constexpr double kMsPerDay = 86400000.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end of a year.
    y -= m <= 2;
    // Eras are blocks of 400 years, each 146097 days long. Taking off 399 first makes the division
    // round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and (153 * month + 2) / 5 gives the days before a month: April is
    // month 1, so 155 / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, which makes the latter day 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; otherwise days late in an era would land in
    // a later year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Day 31 of the March-based year gives (155 + 2) / 153 = 1, which is April, and the next line
    // then yields day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Constant-initialised: date-times built while other modules start up need it.
constexpr int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

// Guards gUserSettings, which stays empty until the formats are first read or set.
std::mutex gSettingsLock;
std::optional<TFormatSettings> gUserSettings;

// Null means the system's time. The pointer does not own the clock, and it is atomic because Now
// may run on several threads.
std::atomic<const IClock*> gClock{nullptr};

std::string Pad(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%0*d", width, value);
    return buffer;
}

char Upper(char c) {
    // The cast matters: toupper is undefined for negative values, which bytes above 127 have where
    // char is signed.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool MatchesAt(std::string_view text, size_t pos, std::string_view word) {
    if (pos + word.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (Upper(text[pos + i]) != Upper(word[i])) {
            return false;
        }
    }
    return true;
}

bool HasAmPm(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (MatchesAt(pattern, i, "AMPM") || MatchesAt(pattern, i, "AM/PM") || MatchesAt(pattern, i, "A/P")) {
            return true;
        }
    }
    return false;
}

void AppendFormatted(std::string& out, std::string_view pattern, const TDateTimeParts& p,
                     const TFormatSettings& fs, int depth) {
    // Looked up over the whole pattern in advance, because the hour usually comes before the
    // marker that changes how it is written.
    const bool twelveHour = HasAmPm(pattern);
    char lastToken = ' ';
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        char token = Upper(c);
        if (token >= 'A' && token <= 'Z') {
            // An M whose preceding letter token is H means minutes: in "hh:mm" the second field
            // becomes N. Separators and quoted text do not change lastToken, so they may stand in
            // between.
            if (token == 'M' && lastToken == 'H') {
                token = 'N';
            }
            lastToken = token;
        }
        // The length of the run of one letter, in either case, chooses the form: "h" writes 9 and
        // "hh" writes 09.
        size_t run = 1;
        while (i + run < pattern.size() && Upper(pattern[i + run]) == Upper(c)) {
            ++run;
        }
        switch (token) {
        case 'Y':
            out += run <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
            i += run;
            break;
        case 'M':
            out += run == 1 ? std::to_string(p.Month) : Pad(p.Month, 2);
            i += run;
            break;
        case 'D':
            // Five or more letters stand for the whole short date. The depth check stops a
            // short-date pattern that contains such a run from expanding itself without end; there
            // it gives just the day.
            if (run >= 5 && depth == 0) {
                AppendFormatted(out, fs.ShortDateFormat, p, fs, depth + 1);
            } else {
                out += run == 1 ? std::to_string(p.Day) : Pad(p.Day, 2);
            }
            i += run;
            break;
        case 'H': {
            int hour = p.Hour;
            if (twelveHour) {
                // Hours 0 and 12 are both written as 12, and 13 becomes 1.
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            out += run == 1 ? std::to_string(hour) : Pad(hour, 2);
            i += run;
            break;
        }
        case 'N':
            out += run == 1 ? std::to_string(p.Minute) : Pad(p.Minute, 2);
            i += run;
            break;
        case 'S':
            out += run == 1 ? std::to_string(p.Second) : Pad(p.Second, 2);
            i += run;
            break;
        case 'Z':
            out += run >= 3 ? Pad(p.Millisecond, 3) : std::to_string(p.Millisecond);
            i += run;
            break;
        case 'T':
            // One T gives hours and minutes, two or more give the user's long time. Inside an
            // expanded pattern T writes nothing, which ends the recursion.
            if (depth == 0) {
                AppendFormatted(out,
                                run >= 2 ? std::string_view(fs.LongTimeFormat) : std::string_view("hh:nn"), p,
                                fs, depth + 1);
            }
            i += run;
            break;
        case 'C':
            if (depth == 0) {
                AppendFormatted(out, fs.ShortDateFormat, p, fs, depth + 1);
                // The time is left out at exactly midnight, so a pure date prints without a row of
                // zeros.
                if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Millisecond != 0) {
                    out += ' ';
                    AppendFormatted(out, fs.LongTimeFormat, p, fs, depth + 1);
                }
            }
            // Only one character is consumed, unlike the other letters, so each C of a run expands
            // separately.
            i += 1;
            break;
        case 'A':
            // The markers differ in length, so each branch advances by its own count instead of by
            // run. Only "AMPM" uses the user's own strings; the other two follow the case of the
            // pattern's first letter.
            if (MatchesAt(pattern, i, "AMPM")) {
                out += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 4;
            } else if (MatchesAt(pattern, i, "AM/PM")) {
                bool lower = pattern[i] == 'a';
                out += p.Hour < 12 ? (lower ? "am" : "AM") : (lower ? "pm" : "PM");
                i += 5;
            } else if (MatchesAt(pattern, i, "A/P")) {
                bool lower = pattern[i] == 'a';
                out += p.Hour < 12 ? (lower ? "a" : "A") : (lower ? "p" : "P");
                i += 3;
            } else {
                out += c;
                i += 1;
            }
            break;
        default:
            if (c == '/') {
                out += fs.DateSeparator;
                i += 1;
            } else if (c == ':') {
                out += fs.TimeSeparator;
                i += 1;
            } else if (c == '"' || c == '\'') {
                size_t end = pattern.find(c, i + 1);
                // Without a closing quote the rest of the pattern is literal text; i then ends up
                // past the end, which finishes the loop.
                if (end == std::string_view::npos) {
                    end = pattern.size();
                }
                out += pattern.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                out += c;
                i += 1;
            }
            break;
        }
    }
}

// Splits a field list at a separator; every field must be digits only.
bool ReadNumbers(std::string_view text, std::string_view separator, std::vector<int>& numbers,
                 std::vector<size_t>* widths = nullptr) {
    numbers.clear();
    for (const std::string& piece :
         SplitString(text, separator.empty() ? std::string_view("/") : separator)) {
        int32_t n = 0;
        // Nine digits at most keeps every number inside 32 bits. The digit test also refuses signs
        // and blanks, so "-5" and "1 2" fail.
        if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos ||
            !TryStrToInt(piece, n)) {
            return false;
        }
        numbers.push_back(n);
        // The width is kept because the number alone cannot tell "05" from "0005", and
        // ParseDatePart treats those years differently.
        if (widths != nullptr) {
            widths->push_back(piece.size());
        }
    }
    return true;
}

bool ParseDatePart(std::string_view text, const TFormatSettings& fs, TDateTime& date) {
    std::vector<int> n;
    std::vector<size_t> widths;
    if (!ReadNumbers(text, fs.DateSeparator, n, &widths) || n.size() < 2 || n.size() > 3) {
        return false;
    }
    // Field order from the short-date pattern: the first of d, m and y.
    std::string order;
    // Only the first appearance of each letter counts: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd"
    // gives YMD.
    for (char c : fs.ShortDateFormat) {
        char u = Upper(c);
        if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) {
            order += u;
        }
    }
    // A pattern that lacks one of the three fields cannot tell the order, so day, month, year is
    // assumed. This also guarantees that the Y removed below is there.
    if (order.size() != 3) {
        order = "DMY";
    }
    int year = 0, month = 0, day = 0;
    bool yearGiven = n.size() == 3;
    // With two numbers the year is the current one, and the other two fields keep their relative
    // order.
    if (!yearGiven) {
        order.erase(order.find('Y'), 1);
        year = DecodeDateTime(Now()).Year;
    }
    for (size_t k = 0; k < n.size(); ++k) {
        switch (order[k]) {
        case 'D':
            day = n[k];
            break;
        case 'M':
            month = n[k];
            break;
        case 'Y':
            year = n[k];
            if (widths[k] <= 2) { // two-digit year: the century within 50 years of now
                int current = DecodeDateTime(Now()).Year;
                // With 2025 as the current year, "75" becomes 2075 and stays, while "76" becomes
                // 2076, more than 50 years ahead, and turns into 1976. The second test matters
                // late in a century: in 2060, "05" becomes 2105.
                year += (current / 100) * 100;
                if (year > current + 50) {
                    year -= 100;
                } else if (year <= current - 50) {
                    year += 100;
                }
            }
            break;
        }
    }
    if (!IsValidDate(year, month, day)) {
        return false;
    }
    date = EncodeDate(year, month, day);
    return true;
}

bool ParseTimePart(std::string_view text, const TFormatSettings& fs, TDateTime& time) {
    std::string t = Trim(text);
    int pmShift = -1; // -1: 24-hour, 0: AM, 12: PM
    auto stripSuffix = [&](const std::string& word, int shift) {
        // The text must be longer than the suffix, so a bare "PM" is not reduced to an empty time.
        // The ASCII comparison ignores case.
        if (!word.empty() && t.size() > word.size() &&
            SameTextAscii(t.substr(t.size() - word.size()), word)) {
            t = Trim(t.substr(0, t.size() - word.size()));
            pmShift = shift;
            return true;
        }
        return false;
    };
    // The chain stops at the first suffix that matches, so at most one is removed. The user's own
    // strings are tried before the fixed English ones.
    stripSuffix(fs.TimeAMString, 0) || stripSuffix(fs.TimePMString, 12) || stripSuffix("AM", 0) ||
        stripSuffix("PM", 12);
    int ms = 0;
    std::string sep = fs.TimeSeparator.empty() ? ":" : fs.TimeSeparator;
    // Milliseconds after the seconds, with the decimal separator.
    std::string dec = fs.DecimalSeparator.empty() ? "." : fs.DecimalSeparator;
    size_t lastSep = t.rfind(sep);
    // The search starts after the last time separator, so only the final field can carry a
    // fraction.
    size_t decPos = t.find(dec, lastSep == std::string::npos ? 0 : lastSep + sep.size());
    // When both separators are the same text, each one is taken as a time separator and no
    // milliseconds are read.
    if (decPos != std::string::npos && dec != sep) {
        std::string frac = t.substr(decPos + dec.size());
        t = t.substr(0, decPos);
        if (frac.empty() || frac.size() > 3 || frac.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        // The digits are a fraction of a second, so they are filled on the right: ",5" means 500
        // ms, not 5.
        while (frac.size() < 3) {
            frac += '0';
        }
        ms = std::stoi(frac);
    }
    std::vector<int> n;
    if (!ReadNumbers(t, sep, n) || n.empty() || n.size() > 3) {
        return false;
    }
    int hour = n[0];
    int minute = n.size() > 1 ? n[1] : 0;
    int second = n.size() > 2 ? n[2] : 0;
    if (pmShift >= 0) {
        // A 12-hour time has no hour 0 or 13. The remainder then maps 12 AM to 0, 12 PM to 12 and
        // 1 PM to 13.
        if (hour < 1 || hour > 12) {
            return false;
        }
        hour = hour % 12 + pmShift;
    }
    if (!IsValidTime(hour, minute, second, ms)) {
        return false;
    }
    time = EncodeTime(hour, minute, second, ms);
    return true;
}

} // namespace

TFormatSettings TurkishFormatSettings() {
    // The result is whatever TFormatSettings declares as its defaults, so changing those also
    // changes the fallback in UserFormatSettings.
    return TFormatSettings{};
}

TFormatSettings UserFormatSettings() {
    {
        // The lock is released before the platform is asked, so threads that arrive together on
        // the first call may each do the lookup.
        std::lock_guard<std::mutex> guard(gSettingsLock);
        if (gUserSettings) {
            return *gUserSettings;
        }
    }
    TFormatSettings fs = TurkishFormatSettings();
    if (auto r = platform::UserRegionalFormats()) {
        fs.ShortDateFormat = r->shortDateFormat;
        fs.LongTimeFormat = r->longTimeFormat;
        fs.DateSeparator = r->dateSeparator;
        fs.TimeSeparator = r->timeSeparator;
        fs.DecimalSeparator = r->decimalSeparator;
        fs.ThousandSeparator = r->thousandSeparator;
        // Empty marker strings from the platform do not replace the defaults; the other fields are
        // taken as they come.
        if (!r->timeAMString.empty()) {
            fs.TimeAMString = r->timeAMString;
        }
        if (!r->timePMString.empty()) {
            fs.TimePMString = r->timePMString;
        }
    }
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gUserSettings = fs;
    return fs;
}

// Later UserFormatSettings calls return these settings without asking the platform.
void SetUserFormatSettings(const TFormatSettings& settings) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gUserSettings = settings;
}

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    // The month is checked before DaysInMonth is called, and years are limited to four digits.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

TDateTime EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) {
        throw EKestrivoError("Geçersiz tarih");
    }
    // Subtracting the negative kEpochOffset moves day 0 to 1899-12-30: 1970-01-01 gives 25569. An
    // impossible date throws instead of rolling over into the next month.
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kEpochOffset);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (!IsValidTime(hour, minute, second, millisecond)) {
        throw EKestrivoError("Geçersiz saat");
    }
    // The result is a fraction of a day: 18:00 gives 0.75. It stays below 1, since IsValidTime
    // refuses hour 24 and second 60.
    return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, millisecond);
}

// The form for untrusted input: it returns false where EncodeDateTime would throw, and then leaves
// value alone.
bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& value) {
    if (!IsValidDate(p.Year, p.Month, p.Day) || !IsValidTime(p.Hour, p.Minute, p.Second, p.Millisecond)) {
        return false;
    }
    value = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
    return true;
}

bool IsValidDateTime(TDateTime value) {
    return value >= kMinDateTime && value < kMaxDateTime; // false for NaN too
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    if (!IsValidDateTime(value)) {
        // An unusable value thus decodes as 1899-12-30 00:00 and raises no error; callers that
        // need to know must ask IsValidDateTime first.
        value = 0; // the conversions below hold only inside the range
    }
    double whole = std::trunc(value);
    auto days = static_cast<int64_t>(whole);
    // Rounding is needed because most times have no exact binary fraction; cutting off could turn
    // 10:20:30.000 into 10:20:29.999.
    auto ms = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
    // A fraction just below one can round up to a full 86400000 ms. That would be hour 24, so it
    // is carried into the day and the time becomes 00:00.
    if (ms >= static_cast<int64_t>(kMsPerDay)) {
        ms -= static_cast<int64_t>(kMsPerDay);
        days += value >= 0 ? 1 : -1;
    }
    TDateTimeParts p;
    CivilFromDays(days + kEpochOffset, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.Millisecond = static_cast<int>(ms % 1000);
    return p;
}

// Going through the decoder instead of truncating applies the same rounding, so DateOf and
// DecodeDateTime agree on the day just before midnight.
TDateTime DateOf(TDateTime value) {
    TDateTimeParts p = DecodeDateTime(value);
    return EncodeDate(p.Year, p.Month, p.Day);
}

TDateTime TimeOf(TDateTime value) {
    TDateTimeParts p = DecodeDateTime(value);
    return EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
}

int DayOfTheWeek(TDateTime value) {
    TDateTimeParts p = DecodeDateTime(value);
    int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
    // 1970-01-01 was a Thursday (ISO 4).
    int64_t iso = ((days % 7) + 7 + 3) % 7 + 1;
    return static_cast<int>(iso);
}

// The time of day is kept. The result is not checked, so it may leave the range DecodeDateTime
// accepts.
TDateTime IncDay(TDateTime value, int days) {
    return value + days;
}

int64_t SecondsBetween(TDateTime later, TDateTime earlier) {
    // Rounding to milliseconds first keeps a difference of one second from falling to 0 through
    // floating-point error. The division then drops the part second, so 1999 ms counts as 1; the
    // result is negative when the arguments are in reverse order.
    auto ms = std::llround((later - earlier) * kMsPerDay);
    return ms / 1000;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& settings) {
    std::string out;
    AppendFormatted(out, pattern, DecodeDateTime(value), settings, 0);
    return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime& value) {
    std::string t = Trim(text);
    if (t.empty()) {
        return false;
    }
    TDateTime date = 0;
    TDateTime time = 0;
    size_t blank = t.find(' ');
    std::string first = t.substr(0, blank);
    // The first word is tried as a date. Only if that fails is the whole text, blanks included,
    // read as a time, so "10:30 PM" still works; such a value has day 0.
    if (ParseDatePart(first, settings, date)) {
        if (blank == std::string::npos) {
            value = date;
            return true;
        }
        // Once a date was found, a bad time fails the whole text; the date alone is not returned.
        if (!ParseTimePart(t.substr(blank + 1), settings, time)) {
            return false;
        }
        value = date + time;
        return true;
    }
    if (ParseTimePart(t, settings, time)) {
        value = time;
        return true;
    }
    return false;
}

bool TryStrToTime(std::string_view text, const TFormatSettings& settings, TDateTime& value) {
    return ParseTimePart(text, settings, value);
}

// Ignores the user's settings, so text in this form reads the same under every locale. No blanks
// are trimmed, and value changes only on success.
bool TryParseFixedDateTime(std::string_view text, TDateTime& value) {
    // yyyy-mm-dd hh:nn:ss
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != 19) {
        return false;
    }
    for (size_t i = 0; i < 19; ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    // The shape check above has proved these positions to be digits, so stoi cannot throw here.
    // Ranges such as month 13 are left to TryEncodeDateTime.
    auto num = [&](size_t pos, size_t len) { return std::stoi(std::string(text.substr(pos, len))); };
    TDateTimeParts p;
    p.Year = num(0, 4);
    p.Month = num(5, 2);
    p.Day = num(8, 2);
    p.Hour = num(11, 2);
    p.Minute = num(14, 2);
    p.Second = num(17, 2);
    return TryEncodeDateTime(p, value);
}

TDateTime Now() {
    // The pointer is loaded once, so a SetClock on another thread cannot turn it null between the
    // test and the call.
    if (const IClock* clock = gClock.load()) {
        return clock->Now();
    }
    platform::LocalTimeParts p = platform::LocalNow();
    return EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

// Only the pointer is stored, so the clock must outlive its use here. Passing null returns to the
// system's time.
void SetClock(const IClock* clock) {
    gClock.store(clock);
}
