#pragma once
// The guard that keeps a second copy of the program (the window or a
// headless run) from working on the same files at the same time.

#include <string>

namespace platform {

// Takes the guard kept in the lock file ALockFile for as long as the object
// lives; the system frees it when the process ends, however it ends. The
// guard belongs to the files it protects, not to a session: every caller of
// the same base folder meets the same lock file, whatever its environment
// (sudo, another login, cron). The file's folder is made (owner-only) when
// missing; the file stays for the next copy. POSIX: an exclusive flock;
// Windows: an exclusive LockFileEx on a byte far past the file's text.
class TSingleInstance {
public:
    // AHolder is written into the file once the guard is taken, so a caller
    // refused can tell who holds it (HolderText).
    explicit TSingleInstance(const std::string& ALockFile, const std::string& AHolder = {});
    ~TSingleInstance();

    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another copy holds the guard. When the lock file cannot be
    // made at all, the program goes on as the only copy.
    bool Acquired() const { return FAcquired; }

    // What the holder wrote (at most a few hundred bytes); empty when the file
    // is missing or unreadable. Meaningful only while the guard is held.
    static std::string HolderText(const std::string& ALockFile);

private:
    bool FAcquired = false;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFile = -1;
#endif
};

} // namespace platform
