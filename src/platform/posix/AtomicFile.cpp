#include "platform/AtomicFile.h"

#include "platform/posix/FileIo.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly) {
    std::string tmpl = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data()); // created 0600
    if (fd < 0) {
        posix::FailFile("Geçici dosya oluşturulamadı", path, errno);
    }
    auto cleanup = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        posix::FailFile(what, path, err);
    };
    if (!ownerOnly && ::fchmod(fd, 0644) != 0) {
        cleanup("Dosya izinleri ayarlanamadı", errno);
    }
    if (int err = posix::WriteAll(fd, bytes); err != 0) {
        cleanup("Dosyaya yazılamadı", err);
    }
    if (::fsync(fd) != 0) {
        cleanup("Dosyaya yazılamadı", errno);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        posix::FailFile("Dosyaya yazılamadı", path, err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        posix::FailFile("Dosya değiştirilemedi", path, err);
    }
}

} // namespace platform
