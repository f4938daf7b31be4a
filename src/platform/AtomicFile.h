#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// Replaces the file's content as one step: the bytes go to a temporary file in
// the same folder, which is flushed and then renamed over the old file, so a
// crash leaves either the old or the new content, never half of one. With
// ownerOnly the file is readable by its owner alone (mode 0600 on POSIX; on
// Windows the user's profile folders already are). The folder must exist.
// Throws std::runtime_error with the system's reason.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly);

} // namespace platform
