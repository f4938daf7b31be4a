#pragma once
// The JSON files the program keeps: the text layout shared by every file it
// writes, reading with the leniency the files have always had, the
// conversions every store applies to member values, and safe replacement of
// the files themselves.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Members keep the order in which they were added or read.
using TJson = nlohmann::ordered_json;

// --- writing
// The file layout: UTF-8 byte-order mark, two spaces of indentation per
// level, CR LF line breaks, "name": value, no line break after the last
// bracket. Empty objects and arrays still take two lines.
std::string FormatJsonFile(const TJson& value);
// The same values with no blank or line break at all ({"a":"b","c":1}).
std::string FormatJsonCompact(const TJson& value);
// A JSON string literal: " \ / and the named control characters as \" \\ \/
// \b \f \n \r \t, other control characters as \u00XX, everything else as is
// (text that is no valid UTF-8 gets U+FFFD, so the file always reads back).
std::string QuoteJsonString(std::string_view text);
// General decimal notation with up to 15 significant digits, "." as decimal
// separator; 0 is "0".
std::string FormatJsonNumber(double value);

// --- reading
// The JSON value of the text (a leading byte-order mark skipped); nullopt
// when the text is not valid JSON or is nested deeper than any file of ours
// is (platform::kMaxJsonNesting levels).
std::optional<TJson> ParseJsonText(std::string_view text);

// Member conversions. Missing members and members holding null are "absent":
// the reader with a default returns it, the required reader raises
// EKestrivoError naming the member. A value of the wrong JSON type raises
// EKestrivoError naming the member.
const TJson* FindJsonMember(const TJson& object, std::string_view key); // null values included
bool JsonMemberAbsent(const TJson& object, std::string_view key);
// Text: a string's content or a number's text.
std::string JsonReadString(const TJson& object, std::string_view key);
std::string JsonReadString(const TJson& object, std::string_view key, const std::string& absent);
// Integer: a whole JSON number, or a string holding a decimal integer.
int32_t JsonReadInt(const TJson& object, std::string_view key);
int32_t JsonReadInt(const TJson& object, std::string_view key, int32_t absent);
// Flag: JSON true or false.
bool JsonReadBool(const TJson& object, std::string_view key, bool absent);
const TJson& JsonReadArray(const TJson& object, std::string_view key);
const TJson& JsonReadObject(const TJson& object, std::string_view key);
// An element's text, as JsonReadString reads a member (what names it in errors).
std::string JsonValueToString(const TJson& value, std::string_view what);
// Any value as text: a string's content, any other value its JSON text.
std::string JsonValueText(const TJson& value);

// --- files
// True when a file (not a folder) is at the path.
bool FileExists(const std::string& path);
// The whole file as UTF-8 text: a leading byte-order mark removed, byte
// sequences that are not UTF-8 replaced by U+FFFD. Raises EKestrivoError when
// the file cannot be read.
std::string ReadTextFile(const std::string& path);
// Replaces the file's content in one step (temporary file in the same folder,
// renamed over the old one), creating missing folders first (open to their
// owner alone); the file is readable by its owner alone. Raises
// std::runtime_error on failure.
void ReplaceFileContent(const std::string& path, std::string_view bytes);
// Moves a file the program cannot read out of the way, to
// "<name>.bad-yyyymmdd_hhnnss" beside it (with "-2", "-3", … when that name
// is taken), so that starting afresh never overwrites what the user wrote.
// Returns the new path; raises EKestrivoError when the file cannot be moved.
std::string SetAsideUnreadableFile(const std::string& path);
// Removes what interrupted saves of the file left behind (see
// platform::RemoveStaleTemporaryFiles); called when a store opens.
void RemoveStaleTemporaryFiles(const std::string& path);
