/*
 * Turns the user's locale conventions into the program's own date, time and number formats, and
 * compares texts without regard to letter case. For the formats, the locale's strftime patterns
 * are first rewritten as tokens; the separators are then found in the result and replaced by the
 * neutral '/' and ':'. The comparison is separate from the user's locale: it decodes UTF-8 and
 * folds case through one shared C.UTF-8 locale.
 */
#include "platform/Regional.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace platform {

namespace {

// strftime conversions to the program's pattern tokens.
std::string ConvertStrftime(std::string_view f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        // Literal text passes through, as does a '%' at the very end; "%d.%m.%Y" becomes
        // "dd.MM.yyyy".
        if (f[i] != '%' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        char c = f[++i];
        if (c == 'E' || c == 'O') { // alternative-representation modifiers
            if (i + 1 >= f.size()) {
                break;
            }
            c = f[++i];
        }
        switch (c) {
        case 'd':
            out += "dd";
            break;
        case 'e':
            out += "d";
            break;
        case 'm':
            out += "MM";
            break;
        case 'Y':
            out += "yyyy";
            break;
        case 'y':
            out += "yy";
            break;
        case 'H':
            out += "HH";
            break;
        case 'k':
            out += "H";
            break;
        case 'I':
            out += "hh";
            break;
        case 'l':
            out += "h";
            break;
        case 'M':
            // Minutes are "nn" because "MM" already stands for the month.
            out += "nn";
            break;
        case 'S':
            out += "ss";
            break;
        case 'p':
            out += "AMPM";
            break;
        case 'T':
            out += "HH:nn:ss";
            break;
        case 'R':
            out += "HH:nn";
            break;
        case 'D':
            out += "MM/dd/yy";
            break;
        case 'F':
            out += "yyyy-MM-dd";
            break;
        case 'r':
            out += "hh:nn:ss AMPM";
            break;
        case '%':
            out += '%';
            break;
        default:
            break; // names of days and months are not used by the program
        }
    }
    return out;
}

// Takes the first character that is neither a letter nor a space: "dd.MM.yyyy" gives ".". The
// fallback covers a pattern without one, such as an empty pattern. The cast matters because
// isalpha is undefined for negative char values.
std::string FirstSeparator(const std::string& pattern, const char* fallback) {
    for (char c : pattern) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ') {
            return std::string(1, c);
        }
    }
    return fallback;
}

// With "." and '/', "dd.MM.yyyy" becomes "dd/MM/yyyy". A separator that is not exactly one byte
// leaves the text unchanged.
std::string ReplaceChar(std::string text, const std::string& from, char to) {
    if (from.size() != 1) {
        return text;
    }
    for (char& c : text) {
        if (c == from[0]) {
            c = to;
        }
    }
    return text;
}

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length, and 0 marks a byte that cannot
        // lead. 0xC3 0x87 has length 2 and decodes to (0x03 << 6) | 0x07 = 0xC7.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test also keeps a sequence cut off at the end of the text from being read
        // past it.
        if (len == 0 || i + static_cast<size_t>(len) > text.size()) {
            out += static_cast<char32_t>(c); // stray byte: compare it as it is
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += cp;
        i += static_cast<size_t>(len);
    }
    return out;
}

// Created on first use and kept for the life of the process, so callers must not free it. It is
// null if the system has no C.UTF-8; the comparison then falls back to towlower and the global
// locale.
locale_t Utf8CType() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

std::optional<RegionalFormats> UserRegionalFormats() {
    locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        return std::nullopt;
    }
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcTime = std::getenv("LC_TIME");
    const char* lang = std::getenv("LANG");
    // The usual precedence: LC_ALL, then LC_TIME, then LANG, with an empty variable counting as
    // unset.
    const char* chosen = (lcAll && *lcAll) ? lcAll : (lcTime && *lcTime) ? lcTime : lang;
    if (chosen == nullptr || *chosen == 0 || std::strcmp(chosen, "C") == 0 ||
        std::strcmp(chosen, "POSIX") == 0 || std::strncmp(chosen, "C.", 2) == 0) {
        // The C and POSIX locales express no regional choice, so they are reported as no formats
        // at all.
        freelocale(loc);
        return std::nullopt;
    }
    RegionalFormats r;
    std::string date = ConvertStrftime(nl_langinfo_l(D_FMT, loc));
    std::string time = ConvertStrftime(nl_langinfo_l(T_FMT, loc));
    r.dateSeparator = FirstSeparator(date, "/");
    r.timeSeparator = FirstSeparator(time, ":");
    r.shortDateFormat = ReplaceChar(date, r.dateSeparator, '/');
    r.longTimeFormat = ReplaceChar(time, r.timeSeparator, ':');
    r.decimalSeparator = nl_langinfo_l(RADIXCHAR, loc);
    r.thousandSeparator = nl_langinfo_l(THOUSEP, loc);
    r.timeAMString = nl_langinfo_l(AM_STR, loc);
    r.timePMString = nl_langinfo_l(PM_STR, loc);
    // The strings from nl_langinfo_l belong to the locale, so it is freed only after the last of
    // them has been used.
    freelocale(loc);
    return r;
}

int CompareTextUserLocale(const std::string& a, const std::string& b) {
    // Fold case with the Unicode tables of C.UTF-8, then compare code points.
    std::u32string wa = DecodeUtf8(a);
    std::u32string wb = DecodeUtf8(b);
    locale_t loc = Utf8CType();
    size_t n = std::min(wa.size(), wb.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t ca =
            loc ? towlower_l(static_cast<wint_t>(wa[i]), loc) : std::towlower(static_cast<wint_t>(wa[i]));
        wint_t cb =
            loc ? towlower_l(static_cast<wint_t>(wb[i]), loc) : std::towlower(static_cast<wint_t>(wb[i]));
        // The order is by code point, not by dictionary: "ç" (U+00E7) comes after "z" (U+007A).
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (wa.size() == wb.size()) {
        return 0;
    }
    // When one text is the beginning of the other, the shorter sorts first: "ab" before "abc".
    return wa.size() < wb.size() ? -1 : 1;
}

} // namespace platform
