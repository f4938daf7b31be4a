#pragma once
// Text that programs write in the system's code page (the ANSI one on
// Windows), as UTF-8.

#include <string>

namespace platform {

// AText read in the system's code page, as UTF-8; on systems whose code page
// is UTF-8, AText as it is.
std::string SystemCodePageToUtf8(const std::string& AText);

} // namespace platform
