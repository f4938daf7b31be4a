/*
 * Gives tests scoped changes to process-wide state and small helpers for files, child runs and
 * backups. The scoped types make their change in the constructor and take it back in the
 * destructor, so nested ones must end in reverse order. The key folder and logger scopes put their
 * files in a temporary folder of their own. The lock holder keeps a second thread inside a locked
 * append, and a mutex and condition variable hand its state back and forth.
 */
#include "support/TestSupport.h"

#include "backup/BackupEngine.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "platform/DataProtection.h"
#include "platform/FileAppend.h"
#include "platform/Guid.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TTempDir::TTempDir() {
    std::string guid = platform::NewGuidString();
    // Skips the character at position 0 and keeps the 36 characters of a hyphenated GUID
    // (8-4-4-4-12).
    FPath = fs::temp_directory_path() / ("kestrivo-test-" + guid.substr(1, 36));
    fs::create_directories(FPath);
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor; the
    // folder then stays behind.
    fs::remove_all(FPath, ec);
}

std::string TTempDir::Utf8() const {
    return PathToUtf8(FPath);
}

fs::path TTempDir::operator/(const std::string& relativeUtf8) const {
    return FPath / PathFromUtf8(relativeUtf8);
}

// An empty result means that nothing was thrown; exceptions not derived from std::exception pass
// through to the caller.
std::string ErrorText(const std::function<void()>& AWork) {
    try {
        AWork();
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + PathToUtf8(path));
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    // A bare file name has an empty parent path, which must not reach create_directories.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + PathToUtf8(path));
    }
}

// The old value is read before the new one is set; an unset variable is kept as an empty optional.
TScopedEnv::TScopedEnv(const std::string& name, const std::optional<std::string>& value)
    : FName(name), FPrevious(platform::GetEnv(name)) {
    platform::SetEnv(name, value);
}

TScopedEnv::~TScopedEnv() {
    platform::SetEnv(FName, FPrevious);
}

fs::path TestProgramFolder() {
    return platform::ExecutablePath().parent_path();
}

fs::path TestSourceFolder() {
    if (auto dir = platform::GetEnv("KESTRIVO_TEST_SOURCE_DIR"); dir && !dir->empty()) {
        return PathFromUtf8(*dir);
    }
    // Two steps up from this source: tests/support/TestSupport.cpp gives tests/support, then
    // tests.
    return PathFromUtf8(__FILE__).parent_path().parent_path();
}

TScopedKeyFolder::TScopedKeyFolder() {
    platform::SetDataProtectionKeyFolder(FDir.Path() / "Kestrivo");
}

TScopedKeyFolder::~TScopedKeyFolder() {
    platform::SetDataProtectionKeyFolder(fs::path());
}

TMailSettings UnreachableMailSettings() {
    TMailSettings mail;
    mail.SMTPHost = "127.0.0.1";
    // Loopback port 1 normally has no listener, so a connection fails without leaving the machine.
    mail.SMTPPort = 1;
    mail.UseTLS = false;
    mail.FromAddress = "kestrivo@example.com";
    mail.ToAddress = "yonetici@example.com";
    mail.Enabled = true;
    return mail;
}

TScopedGlobalLogger::TScopedGlobalLogger()
    : FLogger(std::make_unique<TLogger>(PathToUtf8(FDir.Path() / "Logs" / "Kestrivo.log"), llInfo)),
      FPrevious(GlobalLogger) {
    GlobalLogger = FLogger.get();
}

TScopedGlobalLogger::~TScopedGlobalLogger() {
    // The global pointer goes back first, so it never points to a destroyed logger.
    GlobalLogger = FPrevious;
    FLogger.reset();
}

std::string TScopedGlobalLogger::LogFile() const {
    return FLogger->LogFile();
}

std::string TScopedGlobalLogger::Contents() const {
    std::error_code ec;
    // A log not yet written reads as empty, where ReadFileBytes would throw.
    if (!fs::exists(PathFromUtf8(LogFile()), ec)) {
        return std::string();
    }
    return ReadFileBytes(PathFromUtf8(LogFile()));
}

TFileLockHolder::TFileLockHolder(const fs::path& file) {
    FThread = std::thread([this, file] {
        try {
            // Over any size, so the callback runs with the lock held.
            platform::AppendToFileLocked(
                file, "", -1,
                [this] {
                    std::unique_lock<std::mutex> lock(FMutex);
                    FHeld = true;
                    FChanged.notify_all();
                    // Waiting releases FMutex, which lets the constructor see FHeld and Release
                    // set FReleased. The file lock lasts until this callback returns, at most
                    // about ten seconds without a Release.
                    FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FReleased; });
                },
                std::chrono::milliseconds(0));
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> lock(FMutex);
            FHeld = true; // not held after all: the test will see its writer succeed
            FChanged.notify_all();
        }
    });
    std::unique_lock<std::mutex> lock(FMutex);
    // Returns only once the thread has reported; the predicate also covers a notification sent
    // before this wait began.
    FChanged.wait(lock, [this] { return FHeld; });
}

TFileLockHolder::~TFileLockHolder() {
    Release();
}

void TFileLockHolder::Release() {
    {
        // The inner block frees FMutex before the join, because the thread must take it again to
        // leave its wait. A second call, such as the destructor's after an explicit Release, finds
        // nothing to join.
        std::lock_guard<std::mutex> lock(FMutex);
        FReleased = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

uint32_t RunThisProgramTest(const std::string& testName,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
    std::string exe = PathToUtf8(platform::ExecutablePath());
    return platform::RunHiddenProcess(
        "\"" + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=" + testName, environment);
}

TBackupResult RunBackupThroughEngine(const TBackupTask& task) {
    TPlainSyncContext ui;
    struct TSink {
        std::vector<TBackupResult> Results;
        void OnComplete(const TBackupResult& result) { Results.push_back(result); }
    } sink;
    // Declared after ui and sink, so the engine is destroyed before the objects it points to.
    TBackupEngine engine(&ui);
    engine.SetOnComplete(TBackupCompleteCallback(&sink, &TSink::OnComplete));
    engine.StartBackup(task);
    // Ten minutes only so that a tool that hangs fails the test instead of the whole program.
    EXPECT_TRUE(ui.ProcessUntil([&] { return !engine.IsRunning(); }, 600000));
    EXPECT_EQ(sink.Results.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty list still needs a default result here.
    return sink.Results.empty() ? TBackupResult{} : sink.Results.back();
}

} // namespace testing_support
