#pragma once
// Small file helpers shared by the Windows file facilities.

#include "platform/win32/WinText.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::win {

[[noreturn]] inline void FailFile(const std::string& what, const std::filesystem::path& path, DWORD err) {
    throw std::runtime_error(what + ": " + Narrow(path.wstring()) + ": " + SystemErrorText(err));
}

// Writes every byte in chunks WriteFile accepts; 0 or the system error code.
inline DWORD WriteAll(HANDLE h, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) {
            return GetLastError();
        }
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace platform::win
