#pragma once
// Shared test helpers: temporary folders, whole-file reads and writes, a
// clock set for the length of a test, and a logger on a temporary file.

#include "core/CommonTypes.h"
#include "core/DateTimeUtils.h"
#include "logging/Logger.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temp folder, removed at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string Utf8() const; // with no trailing delimiter
    std::filesystem::path operator/(const std::string& relativeUtf8) const;

private:
    std::filesystem::path FPath;
};

// The message of what AWork raised; empty when it returned normally.
std::string ErrorText(const std::function<void()>& AWork);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The folder of the running test program (helper programs are built there).
std::filesystem::path TestProgramFolder();

// The tests' source folder (tests/), where data files for the tests live.
std::filesystem::path TestSourceFolder();

// Sets (or, with nullopt, removes) an environment variable for its lifetime,
// then restores the old value.
class TScopedEnv {
public:
    TScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FPrevious;
};

// Makes the folder this process's current folder for its lifetime.
class TScopedCurrentFolder {
public:
    explicit TScopedCurrentFolder(const std::filesystem::path& folder)
        : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~TScopedCurrentFolder() { std::filesystem::current_path(FPrevious); }
    TScopedCurrentFolder(const TScopedCurrentFolder&) = delete;
    TScopedCurrentFolder& operator=(const TScopedCurrentFolder&) = delete;

private:
    std::filesystem::path FPrevious;
};

// Installs a fixed clock for its lifetime.
class TScopedClock {
public:
    explicit TScopedClock(TDateTime now) : FClock(now) { SetClock(&FClock); }
    ~TScopedClock() { SetClock(nullptr); }
    void Set(TDateTime now) { FClock.Set(now); }

private:
    TFixedClock FClock;
};

// Keeps the data-protection key in a temporary folder for its lifetime, so
// tests never touch the user's real key (where the platform keeps keys in a
// file; on Windows the account's own keys are used).
class TScopedKeyFolder {
public:
    TScopedKeyFolder();
    ~TScopedKeyFolder();
    const TTempDir& Dir() const { return FDir; }

private:
    TTempDir FDir;
};

// Mail settings, enabled, for a server on 127.0.0.1 where nothing listens:
// every send fails at once, without waiting for a time-out.
TMailSettings UnreachableMailSettings();

// A logger on a file in a temporary folder, installed as GlobalLogger.
class TScopedGlobalLogger {
public:
    TScopedGlobalLogger();
    ~TScopedGlobalLogger();
    TLogger& Logger() { return *FLogger; }
    std::string LogFile() const;
    std::string Contents() const; // the live log file's bytes

private:
    TTempDir FDir;
    std::unique_ptr<TLogger> FLogger;
    TLogger* FPrevious = nullptr;
};

// Holds a file's write lock on a descriptor of its own, as another process
// appending to the file would, until Release or the end of its life (or ten
// seconds at most, so a writer that never gives up fails its test instead of
// hanging it).
class TFileLockHolder {
public:
    explicit TFileLockHolder(const std::filesystem::path& file);
    ~TFileLockHolder();
    TFileLockHolder(const TFileLockHolder&) = delete;
    TFileLockHolder& operator=(const TFileLockHolder&) = delete;
    void Release();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
    std::thread FThread;
};

// Runs the task through a backup engine of its own (this thread standing for
// the user-interface thread) and returns the run's result.
TBackupResult RunBackupThroughEngine(const TBackupTask& task);

// Runs this test program again with only the named test (a DISABLED_ one, so
// ordinary runs skip it) and the environment additions; returns its exit code.
uint32_t RunThisProgramTest(const std::string& testName,
                            const std::vector<std::pair<std::string, std::string>>& environment);

} // namespace testing_support
