#pragma once
#include <array>
#include <string_view>

namespace platform {

// The SHA-256 digest of the bytes. Throws std::runtime_error when the system's
// hash provider fails.
std::array<unsigned char, 32> Sha256(std::string_view bytes);

} // namespace platform
