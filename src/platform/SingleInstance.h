#pragma once
// The guard that keeps a second copy of the program (the window or a
// headless run) from working on the same files at the same time.

#include <string>

namespace platform {

// The name every copy of the program uses for its guard.
inline constexpr const char* kSingleInstanceName = "Kestrivo_SingleInstance_Mutex";

// Takes the named guard for as long as the object lives; the system frees it
// when the process ends, however it ends. Windows: a named mutex owned by the
// creating thread. POSIX: an exclusive flock on "<name>.lock" in
// $XDG_RUNTIME_DIR, else in the session folder /run/user/<uid> (a program
// started by cron has no XDG_RUNTIME_DIR but must meet the window's guard),
// else in the temporary folder, the file name carrying the user id so another
// user cannot take it from us.
class TSingleInstance {
public:
    explicit TSingleInstance(const std::string& AName = kSingleInstanceName);
    ~TSingleInstance();

    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another copy holds the guard. When the guard cannot be made at
    // all (no handle, no lock file), the program goes on as the only copy.
    bool Acquired() const { return FAcquired; }

private:
    bool FAcquired = false;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFile = -1;
#endif
};

} // namespace platform
