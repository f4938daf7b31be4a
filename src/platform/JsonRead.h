#pragma once
// The one way every store reads its JSON files (the configuration and
// account files through core/JsonText, the registry stand-in here): a leading
// byte-order mark skipped, and text nested deeper than any of these files
// ever is refused before it is parsed, so a hostile or damaged file cannot
// exhaust the stack while it is parsed, copied or written again.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace platform {

// Deeper than this many levels of objects and arrays the text is unreadable.
inline constexpr int kMaxJsonNesting = 256;

// The JSON value of the text; nullopt when it is not valid JSON or is nested
// deeper than kMaxJsonNesting.
std::optional<nlohmann::ordered_json> ParseStoredJson(std::string_view text);

} // namespace platform
