#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + ": " + path.string() + ": " + std::strerror(err));
}
} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly) {
    std::string tmpl = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data()); // created 0600
    if (fd < 0) {
        Fail("Geçici dosya oluşturulamadı", path, errno);
    }
    auto cleanup = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        Fail(what, path, err);
    };
    if (!ownerOnly && ::fchmod(fd, 0644) != 0) {
        cleanup("Dosya izinleri ayarlanamadı", errno);
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            cleanup("Dosyaya yazılamadı", errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        cleanup("Dosyaya yazılamadı", errno);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        Fail("Dosyaya yazılamadı", path, err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        Fail("Dosya değiştirilemedi", path, err);
    }
}

} // namespace platform
