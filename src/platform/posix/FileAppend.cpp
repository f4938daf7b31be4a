#include "platform/FileAppend.h"

#include "platform/posix/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// True when the opened file is still the one at the path: a writer that
// waited for the lock may find its file moved away by a rotation meanwhile.
bool StillAtPath(const struct stat& opened, const std::filesystem::path& path) {
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

void AppendToFileLocked(const std::filesystem::path& path, std::string_view bytes, int64_t maxSizeBefore,
                        const std::function<void()>& overSize, std::chrono::milliseconds wait,
                        bool freshLine) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool sizeChecked = false;
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            posix::FailFile("Dosya açılamadı", path, errno);
        }
        auto closeAndFail = [&](const char* what, int err) {
            ::close(fd);
            posix::FailFile(what, path, err);
        };
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            if (err != EWOULDBLOCK && err != EINTR) {
                closeAndFail("Dosya kilitlenemedi", err);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                closeAndFail("Dosya başka bir yazıcı tarafından kilitli", err);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            closeAndFail("Dosya bilgisi okunamadı", errno);
        }
        // A file moved away by a rotation was over the size when it was
        // moved (every writer of a file uses the same size), and files only
        // grow: a file within the size needs no look at the path, so the
        // common append costs no extra call.
        // A line-keeping file may also be rewritten within the size (a line
        // taken out): such writers always look.
        bool over = static_cast<int64_t>(opened.st_size) > maxSizeBefore;
        if ((over || sizeChecked || freshLine) && !StillAtPath(opened, path)) {
            ::close(fd);
            continue;
        }
        if (!sizeChecked) {
            sizeChecked = true;
            if (over) {
                try {
                    overSize();
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                ::close(fd);
                continue;
            }
        }
        if (freshLine && opened.st_size > 0) {
            // A read descriptor of its own: the appending one cannot read.
            int readFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char last = '\n';
            if (readFd >= 0) {
                if (::pread(readFd, &last, 1, opened.st_size - 1) != 1) {
                    last = '\n';
                }
                ::close(readFd);
            }
            if (last != '\n') {
                if (int err = posix::WriteAll(fd, "\n"); err != 0) {
                    closeAndFail("Dosyaya yazılamadı", err);
                }
            }
        }
        if (int err = posix::WriteAll(fd, bytes); err != 0) {
            closeAndFail("Dosyaya yazılamadı", err);
        }
        ::close(fd);
        return;
    }
}

} // namespace platform
