#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// Opens the file for writing while no other writer may hold it (created when
// missing), writes the bytes at its end and closes it. Throws
// std::runtime_error with the system's reason when it cannot.
void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes);

} // namespace platform
