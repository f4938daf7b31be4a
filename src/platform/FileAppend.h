#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

// Opens the file for writing while no other writer may hold it (created when
// missing), writes the bytes at its end and closes it. Throws
// std::runtime_error with the system's reason when it cannot.
void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes);

// The same, but first reads the size of the file as opened: when it is
// greater than maxSizeBefore nothing is written, the file is closed and false
// comes back (the caller may move the file away and try again). One open
// serves both the size check and the append.
bool AppendToFileExclusiveUnlessOver(const std::filesystem::path& path, std::string_view bytes,
                                     int64_t maxSizeBefore);

} // namespace platform
