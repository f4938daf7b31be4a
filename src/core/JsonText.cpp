/*
 * Writes and reads the program's JSON and the text files that hold it. Writing goes through
 * WriteValue, which recurses into containers and appends to one string, either indented with a
 * byte order mark or compact without one. Reading goes through typed getters that look a member
 * up, treat null like a missing member and throw EKestrivoError naming the key when a required one
 * is absent or a value has the wrong type. The file functions at the end take UTF-8 paths and
 * leave folder creation, atomic writing and moving aside to the platform layer.
 */
#include "core/JsonText.h"

#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/JsonRead.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void WriteValue(std::string& out, const TJson& value, int level, bool pretty);
void AppendQuotedJsonString(std::string& out, std::string_view text);

void Indent(std::string& out, int level) {
    out.append(static_cast<size_t>(level) * 2, ' ');
}

// Objects and arrays share one shape: the opening bracket, one line per
// element, the closing bracket at the parent's indentation.
template <typename WriteElement>
void WriteContainer(std::string& out, size_t count, char open, char close, int level, bool pretty,
                    WriteElement writeElement) {
    out.push_back(open);
    if (pretty) {
        out.append("\r\n");
    }
    for (size_t i = 0; i < count; ++i) {
        if (pretty) {
            Indent(out, level + 1);
        }
        writeElement(i);
        if (i + 1 < count) {
            out.push_back(',');
        }
        if (pretty) {
            out.append("\r\n");
        }
    }
    if (pretty) {
        Indent(out, level);
    }
    out.push_back(close);
}

void WriteValue(std::string& out, const TJson& value, int level, bool pretty) {
    switch (value.type()) {
    case TJson::value_t::object: {
        // Object members have no numeric index, so the iterator is captured by reference and moved
        // on once per call, in step with the container's count. The index passed in is ignored.
        auto it = value.begin();
        WriteContainer(out, value.size(), '{', '}', level, pretty, [&](size_t) {
            AppendQuotedJsonString(out, it.key());
            out.append(pretty ? ": " : ":");
            WriteValue(out, it.value(), level + 1, pretty);
            ++it;
        });
        break;
    }
    case TJson::value_t::array:
        WriteContainer(out, value.size(), '[', ']', level, pretty,
                       [&](size_t i) { WriteValue(out, value[i], level + 1, pretty); });
        break;
    case TJson::value_t::string:
        AppendQuotedJsonString(out, value.get_ref<const std::string&>());
        break;
    case TJson::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        break;
    case TJson::value_t::number_integer:
        out.append(std::to_string(value.get<int64_t>()));
        break;
    // Kept apart from signed integers so that values above INT64_MAX are written without wrapping.
    case TJson::value_t::number_unsigned:
        out.append(std::to_string(value.get<uint64_t>()));
        break;
    case TJson::value_t::number_float:
        out.append(FormatJsonNumber(value.get<double>()));
        break;
    // Besides null this takes the library's binary and discarded values, which have no JSON text
    // form.
    default:
        out.append("null");
        break;
    }
}

void AppendQuotedJsonString(std::string& out, std::string_view text) {
    // Text that is not all ASCII is checked for UTF-8 first; files hold mostly ASCII.
    std::string clean;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            clean = ReplaceInvalidUtf8(text);
            text = clean;
            break;
        }
    }
    out.push_back('"');
    // Plain characters are copied in runs rather than one by one. For a/b the slash at index 1
    // flushes "a", its escape is appended, run becomes 2, and the "b" is copied after the loop.
    size_t run = 0; // start of the characters not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '/':
            escape = "\\/";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) {
                // Continues the for loop, not the switch: the character needs no escape and stays
                // in the current run. Bytes of UTF-8 sequences pass here unescaped thanks to the
                // unsigned cast.
                continue;
            }
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        if (escape != nullptr) {
            out.append(escape);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(c));
            out.append(buf);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

[[noreturn]] void RaiseAbsent(std::string_view key) {
    throw EKestrivoError("\"" + std::string(key) + "\" alanı eksik");
}
[[noreturn]] void RaiseWrongType(std::string_view key) {
    throw EKestrivoError("\"" + std::string(key) + "\" alanının değeri geçersiz");
}

const TJson* PresentMember(const TJson& object, std::string_view key) {
    const TJson* member = FindJsonMember(object, key);
    return member != nullptr && !member->is_null() ? member : nullptr;
}

const TJson& RequiredMember(const TJson& object, std::string_view key) {
    const TJson* member = PresentMember(object, key);
    if (member == nullptr) {
        RaiseAbsent(key);
    }
    return *member;
}

// Accepts an integer, a float without a fraction (5.0 gives 5) or a string that TryStrToInt reads.
// Whatever lies outside the int32 range is refused instead of cut down, and the error names the
// key.
int32_t ValueToInt(const TJson& value, std::string_view key) {
    int32_t result = 0;
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        // The library counts unsigned values as integers too, and a large one can turn negative in
        // v. The unsigned test therefore reads the value again as uint64_t: 2^64 - 1 would be -1
        // in v and pass the signed range check.
        if (value.is_number_unsigned() ? value.get<uint64_t>() <= INT32_MAX
                                       : (v >= INT32_MIN && v <= INT32_MAX)) {
            return static_cast<int32_t>(v);
        }
    } else if (value.is_number_float()) {
        double v = value.get<double>();
        // The range is checked before the cast, which is undefined for a double that does not fit.
        // NaN fails the first comparison, as it is not equal to itself.
        if (std::trunc(v) == v && v >= INT32_MIN && v <= INT32_MAX) {
            return static_cast<int32_t>(v);
        }
    } else if (value.is_string() && TryStrToInt(value.get_ref<const std::string&>(), result)) {
        return result;
    }
    RaiseWrongType(key);
}

} // namespace

std::string QuoteJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendQuotedJsonString(out, text);
    return out;
}

// Writes at most 15 significant digits, without trailing zeros, and switches to exponent form from
// 1E15 upward and below 0.00001. Zero, negative zero, NaN and the infinities all give "0", as JSON
// has no form for the last two.
std::string FormatJsonNumber(double value) {
    if (value == 0 || !std::isfinite(value)) {
        return "0";
    }
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.14e", std::fabs(value)); // d.dddddddddddddde+XX
    std::string digits;
    digits.push_back(buf[0]);
    // Skips buf[1], the decimal separator, so a locale that prints a comma there does not affect
    // the result.
    digits.append(buf + 2, 14);
    int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // Keeps at least one digit. 1234.5 leaves "12345" with exponent 3.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out = value < 0 ? "-" : "";
    if (exponent >= 15 || exponent < -5) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.append("E" + std::to_string(exponent));
    } else if (exponent < 0) {
        out.append("0.");
        // The zeros between the point and the first digit: 0.00012 has exponent -4 and digits
        // "12", so three zeros are added.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits);
    } else {
        size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out.append(digits);
            // Puts back the zeros stripped above: 1200 has digits "12" and needs four places, so
            // two are added.
            out.append(intDigits - digits.size(), '0');
        } else {
            // For 1234.5 the exponent 3 gives four integer digits: "1234", the point, then "5".
            out.append(digits, 0, intDigits);
            out.push_back('.');
            out.append(digits, intDigits);
        }
    }
    return out;
}

std::string FormatJsonFile(const TJson& value) {
    std::string out(kBom);
    WriteValue(out, value, 0, true);
    return out;
}

std::string FormatJsonCompact(const TJson& value) {
    std::string out;
    WriteValue(out, value, 0, false);
    return out;
}

std::optional<TJson> ParseJsonText(std::string_view text) {
    return platform::ParseStoredJson(text);
}

// Returns a pointer into object, valid while that object lives and is not changed. A null member
// is still found here; PresentMember is what hides it. Null is also the answer when the value is
// not an object.
const TJson* FindJsonMember(const TJson& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool JsonMemberAbsent(const TJson& object, std::string_view key) {
    return PresentMember(object, key) == nullptr;
}

// Numbers are accepted as well and come back as their JSON text, so 15 gives "15". Booleans, null,
// arrays and objects raise an error that names what.
std::string JsonValueToString(const TJson& value, std::string_view what) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return JsonValueText(value);
    }
    RaiseWrongType(what);
}

// A string comes back bare, without quotes or escapes; other values come back as compact JSON.
// Unlike JsonValueToString it refuses no type.
std::string JsonValueText(const TJson& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return FormatJsonCompact(value);
}

std::string JsonReadString(const TJson& object, std::string_view key) {
    return JsonValueToString(RequiredMember(object, key), key);
}

// The fallback covers a missing or null member. One that is present with the wrong type still
// throws, so a damaged setting is not silently replaced; the int and bool getters follow the same
// rule.
std::string JsonReadString(const TJson& object, std::string_view key, const std::string& absent) {
    const TJson* member = PresentMember(object, key);
    return member == nullptr ? absent : JsonValueToString(*member, key);
}

int32_t JsonReadInt(const TJson& object, std::string_view key) {
    return ValueToInt(RequiredMember(object, key), key);
}

int32_t JsonReadInt(const TJson& object, std::string_view key, int32_t absent) {
    const TJson* member = PresentMember(object, key);
    return member == nullptr ? absent : ValueToInt(*member, key);
}

bool JsonReadBool(const TJson& object, std::string_view key, bool absent) {
    const TJson* member = PresentMember(object, key);
    if (member == nullptr) {
        return absent;
    }
    if (!member->is_boolean()) {
        RaiseWrongType(key);
    }
    return member->get<bool>();
}

// The reference points into object, so the caller must keep that object alive and unchanged while
// using it.
const TJson& JsonReadArray(const TJson& object, std::string_view key) {
    const TJson& member = RequiredMember(object, key);
    if (!member.is_array()) {
        RaiseWrongType(key);
    }
    return member;
}

const TJson& JsonReadObject(const TJson& object, std::string_view key) {
    const TJson& member = RequiredMember(object, key);
    if (!member.is_object()) {
        RaiseWrongType(key);
    }
    return member;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // The error code overload reports a failed lookup as false instead of throwing. Folders give
    // false too.
    return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A failed open sets the stream's fail state without end of file and throws here. An empty
    // file passes and gives an empty string.
    if (!in && !in.eof()) {
        throw EKestrivoError("Dosya okunamadı: " + path + ": " + std::strerror(errno));
    }
    std::string_view text(bytes);
    if (StartsWith(text, kBom)) {
        text.remove_prefix(kBom.size());
    }
    return ReplaceInvalidUtf8(text);
}

void ReplaceFileContent(const std::string& path, std::string_view bytes) {
    std::filesystem::path file = PathFromUtf8(path);
    // The parent folder has to exist before the file can be written into it.
    platform::CreatePrivateFolders(file.parent_path());
    platform::WriteFileAtomically(file, bytes, true);
}

// Names the moved file after the clock's current time: config.json at 14:07:09 on 3 May 2024 asks
// for config.json.bad-20240503_140709. The returned path is the one MoveFileAside reports.
// Failures arrive as EKestrivoError, so callers have one type to catch.
std::string SetAsideUnreadableFile(const std::string& path) {
    std::string aside = path + ".bad-" + FormatDateTime("yyyymmdd_hhnnss", Now());
    try {
        return PathToUtf8(platform::MoveFileAside(PathFromUtf8(path), PathFromUtf8(aside)));
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what()); // the platform's text is already in our words
    }
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    platform::RemoveStaleTemporaryFiles(PathFromUtf8(path));
}
