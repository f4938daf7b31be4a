/*
 * Reads the user's Windows locale settings and compares text by that locale's rules. LocaleText
 * fetches raw patterns, then two converters replace the locale's own separators with plain ':' and
 * '/' and rewrite the minute and AM/PM marks. The separators must be read before the patterns,
 * because the converters search for them.
 */
#include "platform/Regional.h"

#include "platform/win32/WinText.h"

namespace platform {

namespace {

std::string LocaleText(LCTYPE type) {
    wchar_t buffer[128] = {};
    int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
    // The count includes the terminating zero, so "dd.MM.yyyy" gives 11 and 10 characters are
    // kept. Zero means failure and 1 an empty setting; both come back as empty text.
    if (n <= 1) {
        return std::string();
    }
    return win::Narrow(std::wstring(buffer, static_cast<size_t>(n - 1)));
}

// Windows patterns use m for minutes and tt for the AM/PM marker; quoted
// literals are kept quoted.
std::string ConvertTimePattern(const std::string& p, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\'') {
            size_t end = p.find('\'', i + 1);
            if (end == std::string::npos) {
                end = p.size() - 1;
            }
            out += p.substr(i, end - i + 1);
            i = end;
        } else if (c == 'm') {
            size_t run = 1;
            while (i + run < p.size() && p[i + run] == 'm') {
                ++run;
            }
            // With "." as separator, "H.mm tt" becomes "H:nn AMPM".
            out += run >= 2 ? "nn" : "n";
            i += run - 1;
        } else if (c == 't') {
            while (i + 1 < p.size() && p[i + 1] == 't') {
                ++i;
            }
            out += "AMPM";
        } else if (!sep.empty() && p.compare(i, sep.size(), sep) == 0) {
            out += ':';
            i += sep.size() - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Day, month and year letters pass through unchanged: "dd.MM.yyyy" with "." becomes "dd/MM/yyyy".
std::string ConvertDatePattern(const std::string& p, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\'') {
            size_t end = p.find('\'', i + 1);
            if (end == std::string::npos) {
                end = p.size() - 1;
            }
            out += p.substr(i, end - i + 1);
            i = end;
        } else if (!sep.empty() && p.compare(i, sep.size(), sep) == 0) {
            out += '/';
            i += sep.size() - 1;
        } else {
            out += p[i];
        }
    }
    return out;
}

} // namespace

std::optional<RegionalFormats> UserRegionalFormats() {
    RegionalFormats r;
    r.dateSeparator = LocaleText(LOCALE_SDATE);
    r.timeSeparator = LocaleText(LOCALE_STIME);
    std::string shortDate = LocaleText(LOCALE_SSHORTDATE);
    std::string longTime = LocaleText(LOCALE_STIMEFORMAT);
    // The two patterns are required; any other setting may come back empty.
    if (shortDate.empty() || longTime.empty()) {
        return std::nullopt;
    }
    r.shortDateFormat = ConvertDatePattern(shortDate, r.dateSeparator);
    r.longTimeFormat = ConvertTimePattern(longTime, r.timeSeparator);
    r.decimalSeparator = LocaleText(LOCALE_SDECIMAL);
    r.thousandSeparator = LocaleText(LOCALE_STHOUSAND);
    r.timeAMString = LocaleText(LOCALE_S1159);
    r.timePMString = LocaleText(LOCALE_S2359);
    return r;
}

int CompareTextUserLocale(const std::string& a, const std::string& b) {
    std::wstring wa = win::Widen(a);
    std::wstring wb = win::Widen(b);
    int r =
        CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()),
                        wb.c_str(), static_cast<int>(wb.size()), nullptr, nullptr, 0);
    // Zero means the comparison failed, and subtracting CSTR_EQUAL (2) would make it look like
    // "less". Plain code unit order decides instead, and there case matters. Successful results 1,
    // 2 and 3 become -1, 0 and 1.
    if (r == 0) {
        return wa.compare(wb) < 0 ? -1 : (wa == wb ? 0 : 1);
    }
    return r - CSTR_EQUAL;
}

} // namespace platform
