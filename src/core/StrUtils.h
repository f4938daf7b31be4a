#pragma once
// Text helpers shared by every module. Text is UTF-8 in std::string.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Removes characters up to U+0020 at both ends (Delphi's Trim).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Case folding of the ASCII letters A-Z only; Turkish letters stay as they are.
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
int CompareTextAscii(std::string_view a, std::string_view b); // <0, 0, >0

// Length in UTF-16 code units, the unit in which the program counts characters.
size_t Utf16Length(std::string_view utf8);

// The text with every byte sequence that is not well-formed UTF-8 (stray or
// missing continuation bytes, overlong forms, surrogates, values above
// U+10FFFF) replaced by U+FFFD, as decoding bytes "as UTF-8" does.
std::string ReplaceInvalidUtf8(std::string_view text);

// Splits at every occurrence of the separator; empty pieces are kept.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator);
std::string StringReplaceAll(std::string text, std::string_view from, std::string_view to);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Reads a whole decimal integer (optional sign, no blanks); false when the
// text is not one or does not fit.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// Paths made from and turned into UTF-8, so Turkish names survive on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// Escapes & < > " and ' for insertion into HTML text or attribute values.
std::string HtmlEscape(std::string_view text);
