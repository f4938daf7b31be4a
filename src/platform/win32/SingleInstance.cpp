#include "platform/SingleInstance.h"

#include "platform/win32/WinText.h"

#include <windows.h>

#include <filesystem>

namespace platform {

namespace {

// The locked byte lies far past the holder's text, which stays readable.
constexpr DWORD kLockOffsetHigh = 0x40000000;

std::filesystem::path LockPath(const std::string& AFile) {
    return std::filesystem::path(win::Widen(AFile));
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& ALockFile, const std::string& AHolder) {
    const std::filesystem::path path = LockPath(ALockFile);
    std::error_code ec;
    if (!path.parent_path().empty()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FAcquired = true; // no guard can be made: go on as the only copy
        return;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        // Only a lock held elsewhere refuses; anything else goes on as the only copy.
        FAcquired = error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
        return;
    }
    FHandle = file;
    FAcquired = true;
    // Who holds it, for those refused; a failure here costs only that text.
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file);
    if (!AHolder.empty()) {
        DWORD written = 0;
        ::WriteFile(file, AHolder.data(), static_cast<DWORD>(AHolder.size()), &written, nullptr);
    }
}

TSingleInstance::~TSingleInstance() {
    // Closing the handle (or ending the process) frees the lock.
    if (FHandle != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(FHandle));
    }
}

std::string TSingleInstance::HolderText(const std::string& ALockFile) {
    HANDLE file = ::CreateFileW(LockPath(ALockFile).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    char buffer[512];
    DWORD got = 0;
    BOOL ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    ::CloseHandle(file);
    return ok && got > 0 ? std::string(buffer, got) : std::string();
}

} // namespace platform
