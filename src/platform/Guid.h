#pragma once
#include <string>

namespace platform {

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal, 38 characters. Throws std::runtime_error when the
// system cannot produce one.
std::string NewGuidString();

} // namespace platform
