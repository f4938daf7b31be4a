#include "platform/AtomicFile.h"

#include "platform/Guid.h"
#include "platform/posix/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr const char* kTemporaryInfix = ".tmp-";

bool SameFile(int fd, const std::string& name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A temporary file of a save, open and locked: the lock tells a cleanup in
// another process that a writer still holds it.
struct TTemporary {
    int fd = -1;
    std::string name;
};

TTemporary CreateTemporary(const fs::path& path, bool ownerOnly) {
    for (int attempt = 0;; ++attempt) {
        TTemporary t;
        t.name = path.string() + kTemporaryInfix + NewGuidString().substr(1, 8);
        // Created with the mode asked for, less the umask.
        t.fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (t.fd < 0) {
            if (errno == EEXIST && attempt < 100) {
                continue;
            }
            posix::FailFile("Geçici dosya oluşturulamadı", path, errno);
        }
        int locked = 0;
        do {
            locked = ::flock(t.fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        // Where the file system has no such locks, a cleanup cannot take one
        // either and leaves the file alone. A cleanup that took the file in
        // the moment between its creation and our lock has removed it: make
        // another.
        if (locked != 0 || SameFile(t.fd, t.name)) {
            return t;
        }
        ::close(t.fd);
    }
}

// The rename is on the disk only once the folder is: flushed as well as the
// file system allows. The new content is in place whatever this gives.
void FlushFolder(const fs::path& path) {
    fs::path folder = path.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the temporary file and moves it into place, replacing an old file
// or not; false when it may not replace and a file is there.
bool WriteAndPlace(const fs::path& path, std::string_view bytes, bool ownerOnly, bool replace) {
    TTemporary t = CreateTemporary(path, ownerOnly);
    auto fail = [&](const std::string& what, int err) {
        ::unlink(t.name.c_str());
        ::close(t.fd);
        posix::FailFile(what, path, err);
    };
    if (int err = posix::WriteAll(t.fd, bytes); err != 0) {
        fail("Dosyaya yazılamadı", err);
    }
    if (::fsync(t.fd) != 0) {
        fail("Dosyaya yazılamadı", errno);
    }
    // The lock is kept until the file has its final name.
    if (replace) {
        if (::rename(t.name.c_str(), path.c_str()) != 0) {
            fail("Dosya değiştirilemedi", errno);
        }
    } else {
        if (::link(t.name.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST) {
                ::unlink(t.name.c_str());
                ::close(t.fd);
                return false;
            }
            fail("Dosya oluşturulamadı", errno);
        }
        ::unlink(t.name.c_str());
    }
    ::close(t.fd); // the data is already on the disk
    FlushFolder(path);
    return true;
}

} // namespace

void WriteFileAtomically(const fs::path& path, std::string_view bytes, bool ownerOnly) {
    WriteAndPlace(path, bytes, ownerOnly, true);
}

bool CreateFileAtomically(const fs::path& path, std::string_view bytes, bool ownerOnly) {
    return WriteAndPlace(path, bytes, ownerOnly, false);
}

void RemoveStaleTemporaryFiles(const fs::path& path) {
    fs::path folder = path.parent_path();
    const std::string prefix = path.filename().string() + kTemporaryInfix;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string full = it->path().string();
        int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // Taken only when no writer holds it; removed while we hold it, so a
        // writer that opened it meanwhile sees that it is gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, full)) {
            ::unlink(full.c_str());
        }
        ::close(fd);
    }
}

fs::path MoveFileAside(const fs::path& path, const fs::path& aside) {
    for (int n = 1; n <= 1000; ++n) {
        fs::path target = aside;
        if (n > 1) {
            target += "-" + std::to_string(n);
        }
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system that cannot refuse to replace: a hard link can.
            if (::link(path.c_str(), target.c_str()) == 0) {
                ::unlink(path.c_str());
                return target;
            }
            err = errno;
        }
        if (err != EEXIST) {
            posix::FailFile("Dosya kenara alınamadı", path, err);
        }
    }
    posix::FailFile("Dosya kenara alınamadı", path, EEXIST);
}

void CreatePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        CreatePrivateFolders(folder.parent_path());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        posix::FailFile("Klasör oluşturulamadı", folder, errno);
    }
}

void CreatePrivateFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        posix::FailFile("Dosya oluşturulamadı", path, errno);
    }
    // An existing file keeps its mode through open.
    const int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0) {
        posix::FailFile("Dosya oluşturulamadı", path, err);
    }
}

void FlushFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("Dosya diske yazılamadı: " + path.string() + ": " + std::strerror(err));
    }
    ::close(fd);
}

void FlushFolderOf(const fs::path& path) {
    FlushFolder(path);
}

} // namespace platform
