#pragma once
// Small file helpers shared by the POSIX file facilities.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace platform::posix {

[[noreturn]] inline void FailFile(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + ": " + path.string() + ": " + std::strerror(err));
}

// Writes every byte, retrying short writes and interruptions; 0 or errno.
inline int WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace platform::posix
