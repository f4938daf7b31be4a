#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace platform {

// Appends the bytes at the end of the file (created when missing, readable
// by its owner alone on POSIX) while holding its write lock, the lock every
// writer that follows this rule takes, in any process: an exclusive flock on
// POSIX, a handle that denies other writers on Windows. A writer that finds
// the lock taken tries again until `wait` has passed, then throws.
//
// Under the lock the size of the file as opened is compared with
// maxSizeBefore; when it is greater, `overSize` runs while the lock is still
// held (it may move the file away, as a log rotation does) and the bytes then
// go to the file found at the path afterwards, without a second size check.
// Throws std::runtime_error with the system's reason; what `overSize` throws
// passes through.
//
// With freshLine set, a file that does not end in a line feed (a writer was
// killed in the middle of its line) gets one before the bytes, under the same
// lock, so a whole line never runs on from a cut one; and the file is always
// looked up again at the path under the lock, so one rewritten meanwhile (a
// line taken out, renamed over the old file) gets the bytes, not the old one.
void AppendToFileLocked(const std::filesystem::path& path, std::string_view bytes, int64_t maxSizeBefore,
                        const std::function<void()>& overSize, std::chrono::milliseconds wait,
                        bool freshLine = false);

} // namespace platform
