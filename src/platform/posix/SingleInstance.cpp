#include "platform/SingleInstance.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::filesystem::path LockPath(const std::string& AFile) {
    return std::filesystem::path(reinterpret_cast<const char8_t*>(AFile.c_str()));
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& ALockFile, const std::string& AHolder) {
    const std::filesystem::path path = LockPath(ALockFile);
    std::error_code ec;
    if (!path.parent_path().empty() && !std::filesystem::exists(path.parent_path(), ec)) {
        const mode_t old = ::umask(077); // a folder the program makes is the owner's only
        std::filesystem::create_directories(path.parent_path(), ec);
        ::umask(old);
    }
    // O_NOFOLLOW: the name could be a planted link.
    FFile = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFile < 0) {
        FAcquired = true; // no guard can be made: go on as the only copy
        return;
    }
    int rc;
    do {
        rc = ::flock(FFile, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        FAcquired = errno != EWOULDBLOCK;
        if (!FAcquired) {
            ::close(FFile);
            FFile = -1;
        }
        return;
    }
    FAcquired = true;
    // Who holds it, for those refused; a failure here costs only that text.
    if (::ftruncate(FFile, 0) == 0 && !AHolder.empty()) {
        ssize_t written = ::pwrite(FFile, AHolder.data(), AHolder.size(), 0);
        (void)written;
    }
}

TSingleInstance::~TSingleInstance() {
    if (FFile >= 0) {
        ::close(FFile); // releases the lock; the file stays for the next copy
    }
}

std::string TSingleInstance::HolderText(const std::string& ALockFile) {
    int fd = ::open(LockPath(ALockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

} // namespace platform
