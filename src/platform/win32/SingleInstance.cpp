#include "platform/SingleInstance.h"

#include "platform/win32/WinText.h"

#include <windows.h>

namespace platform {

TSingleInstance::TSingleInstance(const std::string& AName) {
    HANDLE handle = ::CreateMutexW(nullptr, TRUE, win::Widen(AName).c_str());
    if (handle == nullptr) {
        FAcquired = true; // no handle at all: go on as the only copy
        return;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return;
    }
    FHandle = handle;
    FAcquired = true;
}

TSingleInstance::~TSingleInstance() {
    // Closing the handle (or ending the process) frees the mutex.
    if (FHandle != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(FHandle));
    }
}

} // namespace platform
