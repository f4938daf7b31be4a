#include "platform/FileAppend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + ": " + path.string() + ": " + std::strerror(err));
}
} // namespace

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    AppendToFileExclusiveUnlessOver(path, bytes, std::numeric_limits<int64_t>::max());
}

bool AppendToFileExclusiveUnlessOver(const std::filesystem::path& path, std::string_view bytes,
                                     int64_t maxSizeBefore) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("Dosya açılamadı", path, errno);
    }
    auto closeAndFail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        Fail(what, path, err);
    };
    // Other writers that follow the same rule are kept out while we append.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        closeAndFail("Dosya açılamadı");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        closeAndFail("Dosya bilgisi okunamadı");
    }
    if (static_cast<int64_t>(st.st_size) > maxSizeBefore) {
        ::close(fd);
        return false;
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            closeAndFail("Dosyaya yazılamadı");
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

} // namespace platform
