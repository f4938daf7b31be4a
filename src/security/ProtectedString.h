#pragma once
// The protected-string form of stored secrets: the UTF-8 bytes protected for
// the current user by the platform, as Base64 with CR LF after every 76
// characters. The empty string is its own protected form; protecting the same
// text twice gives different forms.

#include <string>

// The protected form of the text. A protection call the platform refuses
// gives the empty string; std::runtime_error when protection cannot be
// attempted at all.
std::string ProtectString(const std::string& plain);

// The text of a protected form made for this user on this machine; the empty
// string for anything else (another user's form, a hand-edited text, damage).
std::string UnprotectString(const std::string& text);
