#include "platform/FileAppend.h"

#include "platform/posix/FileIo.h"

#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    AppendToFileExclusiveUnlessOver(path, bytes, std::numeric_limits<int64_t>::max());
}

bool AppendToFileExclusiveUnlessOver(const std::filesystem::path& path, std::string_view bytes,
                                     int64_t maxSizeBefore) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        posix::FailFile("Dosya açılamadı", path, errno);
    }
    auto closeAndFail = [&](const char* what, int err) {
        ::close(fd);
        posix::FailFile(what, path, err);
    };
    // Other writers that follow the same rule are kept out while we append.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        closeAndFail("Dosya açılamadı", errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        closeAndFail("Dosya bilgisi okunamadı", errno);
    }
    if (static_cast<int64_t>(st.st_size) > maxSizeBefore) {
        ::close(fd);
        return false;
    }
    if (int err = posix::WriteAll(fd, bytes); err != 0) {
        closeAndFail("Dosyaya yazılamadı", err);
    }
    ::close(fd);
    return true;
}

} // namespace platform
