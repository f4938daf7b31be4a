/*
 * Byte-level text helpers for UTF-8 held in std::string: trimming, ASCII-only case work, repair of
 * malformed sequences, splitting, replacing, number reading, path conversion and HTML escaping.
 * The functions share no state and hand back new strings, so a result does not depend on how long
 * the argument lives. The comparison functions build on one another: SameTextAscii asks
 * CompareTextAscii, which folds each pair of bytes as it goes. Both integer readers go through the
 * ParseWhole template.
 */
#include "core/StrUtils.h"

#include <charconv>

namespace {
bool IsTrimmed(char c) {
    // The cast matters where char is signed: the bytes of a Turkish letter, such as 0xC5 0x9F,
    // would be negative there, pass the test and be trimmed away.
    return static_cast<unsigned char>(c) <= 0x20;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string Trim(std::string_view text) {
    // TrimLeft's temporary string lives until the end of this full expression, so the view
    // TrimRight takes of it stays valid.
    return TrimRight(TrimLeft(text));
}

std::string TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsTrimmed(text[i])) {
        ++i;
    }
    return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsTrimmed(text[n - 1])) {
        --n;
    }
    return std::string(text.substr(0, n));
}

std::string AsciiUpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiUpper(c);
    }
    return out;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    return CompareTextAscii(a, b) == 0;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Expects well-formed text: it counts lead bytes and does not check the sequences. "ş" (two bytes)
// gives 1, an emoji of four bytes gives 2.
size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) {
            continue; // continuation byte
        }
        units += (c >= 0xF0) ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return units;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        size_t length = b0 < 0x80                  ? 1
                        : b0 >= 0xC2 && b0 <= 0xDF ? 2
                        : b0 >= 0xE0 && b0 <= 0xEF ? 3
                        : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                   : 0;
        // Length 0 marks a byte that cannot start a sequence: a stray continuation byte, 0xC0,
        // 0xC1 or anything above 0xF4. The bounds test keeps the loop below, which reads text[i +
        // k], inside the text.
        bool ok = length > 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && length >= 3) {
            auto b1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(b0 == 0xE0 && b1 < 0xA0) &&  // overlong
                 !(b0 == 0xED && b1 >= 0xA0) && // surrogate
                 !(b0 == 0xF0 && b1 < 0x90) &&  // overlong
                 !(b0 == 0xF4 && b1 >= 0x90);   // above U+10FFFF
        }
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so that a valid character right after a broken sequence
            // survives: E2 82 41 yields two replacements and then "A".
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> SplitString(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    // An empty separator is found at every position without moving start, so the loop below would
    // never end.
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
}

std::string StringReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return text;
    }
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so a replacement that contains the searched text,
        // such as "a" to "aa", is not replaced again.
        pos += to.size();
    }
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {
template <typename T> bool ParseWhole(std::string_view text, T& value) {
    if (text.empty()) {
        return false;
    }
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus, so the plus is removed here; the second test
    // refuses "+" and "+-5".
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') {
            return false;
        }
    }
    T parsed{};
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // A stop before the end ("12x") or a number out of range for T fails. The caller's variable is
    // written only on success, so a default placed in it survives.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return false;
    }
    value = parsed;
    return true;
}
} // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
    return ParseWhole(text, value);
}
bool TryStrToInt64(std::string_view text, int64_t& value) {
    return ParseWhole(text, value);
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    std::u8string u = path.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
