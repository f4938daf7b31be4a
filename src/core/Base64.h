#pragma once
// Base64 with the standard alphabet and "=" padding, in the line form stored
// secrets use.

#include <string>
#include <string_view>

// The Base64 text of the bytes with CR LF after every 76 output characters,
// the last line included when it is exactly 76 characters long.
std::string EncodeBase64Lines(std::string_view bytes);

// The bytes of a Base64 text; characters outside the alphabet (line breaks,
// blanks, padding) are skipped, and bits that do not fill a byte are dropped.
std::string DecodeBase64(std::string_view text);
