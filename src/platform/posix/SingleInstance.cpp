#include "platform/SingleInstance.h"

#include "platform/SystemInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::filesystem::path LockFilePath(const std::string& name) {
    auto runtime = GetEnv("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && std::filesystem::is_directory(*runtime)) {
        return std::filesystem::path(*runtime) / (name + ".lock");
    }
    // cron starts programs without XDG_RUNTIME_DIR; the user's session folder
    // is still there while the window runs, and the window's guard is in it.
    const std::string session = "/run/user/" + std::to_string(::getuid());
    struct stat info {};
    if (::stat(session.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
        return std::filesystem::path(session) / (name + ".lock");
    }
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        temp = "/tmp";
    }
    return temp / (name + "-" + std::to_string(::getuid()) + ".lock");
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& AName) {
    const std::filesystem::path path = LockFilePath(AName);
    // O_NOFOLLOW: in a shared temporary folder the name could be a planted link.
    FFile = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFile < 0) {
        FAcquired = true; // no guard can be made: go on as the only copy
        return;
    }
    int rc;
    do {
        rc = ::flock(FFile, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        FAcquired = true;
        return;
    }
    FAcquired = errno != EWOULDBLOCK;
    if (!FAcquired) {
        ::close(FFile);
        FFile = -1;
    }
}

TSingleInstance::~TSingleInstance() {
    if (FFile >= 0) {
        ::close(FFile); // releases the lock; the file stays for the next copy
    }
}

} // namespace platform
