#include "platform/FileAppend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("Dosya açılamadı: " + path.string() + ": " + std::strerror(errno));
    }
    // Other writers that follow the same rule are kept out while we append.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error("Dosya açılamadı: " + path.string() + ": " + std::strerror(err));
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int err = errno;
            ::close(fd);
            throw std::runtime_error("Dosyaya yazılamadı: " + path.string() + ": " + std::strerror(err));
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace platform
