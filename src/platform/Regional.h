#pragma once
// The user's regional formats, and text comparison under the user's locale.

#include <optional>
#include <string>

namespace platform {

// Patterns use the program's date-time tokens: d dd (day), M MM (month),
// yy yyyy (year), h hh H HH (hour), nn (minutes), ss (seconds), AMPM;
// "/" stands for the date separator and ":" for the time separator.
struct RegionalFormats {
    std::string shortDateFormat;
    std::string longTimeFormat;
    std::string dateSeparator;
    std::string timeSeparator;
    std::string decimalSeparator;
    std::string thousandSeparator;
    std::string timeAMString;
    std::string timePMString;
};

// nullopt when the user has chosen no locale (the "C"/"POSIX" locale), so the
// caller keeps its own default.
std::optional<RegionalFormats> UserRegionalFormats();

// Case-insensitive comparison under the user's locale: <0, 0 or >0.
int CompareTextUserLocale(const std::string& a, const std::string& b);

} // namespace platform
