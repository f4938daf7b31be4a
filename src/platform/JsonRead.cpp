#include "platform/JsonRead.h"

#include <cstring>

namespace platform {

namespace {

// The deepest nesting of the brackets outside strings, counted only up to
// the limit; the parser rejects whatever does not match. Strings, most of a
// file, are skipped from quote to quote.
bool NestingWithinLimit(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    int depth = 0;
    size_t i = 0;
    while (i < n) {
        char c = p[i++];
        if (c == '"') {
            for (;;) {
                const void* quote = std::memchr(p + i, '"', n - i);
                if (quote == nullptr) {
                    return true; // an open string: the parser refuses it
                }
                size_t at = static_cast<size_t>(static_cast<const char*>(quote) - p);
                size_t escapes = 0;
                while (at - escapes > i && p[at - escapes - 1] == '\\') {
                    ++escapes;
                }
                i = at + 1;
                if (escapes % 2 == 0) {
                    break;
                }
            }
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<nlohmann::ordered_json> ParseStoredJson(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) {
        text.remove_prefix(kBom.size());
    }
    if (!NestingWithinLimit(text)) {
        return std::nullopt;
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace platform
