#include "platform/MemoryFile.h"

#include "platform/posix/FileIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool TMemoryFile::Supported() {
    return true;
}

TMemoryFile::TMemoryFile(std::string_view bytes) {
    // Closed on exec: a child opens it by its name under /proc, so no other
    // child started meanwhile holds it.
    FHandle = ::memfd_create("kestrivo", MFD_CLOEXEC);
    if (FHandle < 0) {
        posix::FailFile("Bellek dosyası oluşturulamadı", "memfd", errno);
    }
    // A new memory file is open to everyone (0777); client programs ignore a
    // world-writable option file, and no one else is to read it.
    int err = ::fchmod(FHandle, 0600) == 0 ? 0 : errno;
    if (err == 0) {
        err = posix::WriteAll(FHandle, bytes);
    }
    if (err != 0) {
        ::close(FHandle);
        posix::FailFile("Bellek dosyası yazılamadı", "memfd", err);
    }
    // The children's own /dev/fd would name their descriptors, not ours.
    FPath = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(FHandle);
}

TMemoryFile::~TMemoryFile() {
    if (FHandle >= 0) {
        ::close(FHandle);
    }
}

} // namespace platform
