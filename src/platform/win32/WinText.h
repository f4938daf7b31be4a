/*
 * Converts strings between the program's UTF-8 and the UTF-16 that wide Windows calls take, and
 * turns error codes into readable text. Both conversions call the system twice, first for the
 * length and then to fill a buffer of that size.
 */
#pragma once
// UTF-8 <-> UTF-16 at the edge of the Win32 API.

#include <windows.h>

#include <string>

namespace platform::win {

inline std::wstring Widen(const std::string& utf8) {
    // A zero length makes MultiByteToWideChar fail, so empty text returns early.
    if (utf8.empty()) {
        return std::wstring();
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

inline std::string Narrow(const std::wstring& wide) {
    // WideCharToMultiByte also refuses a zero length.
    if (wide.empty()) {
        return std::string();
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The system's text for a Win32 error code, without the trailing line break.
inline std::string SystemErrorText(DWORD code) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here; it must be
    // released with LocalFree.
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    // An unknown code still yields a non-empty message, which callers that treat an empty reason
    // as success depend on.
    if (text.empty()) {
        return "Sistem hatası " + std::to_string(code);
    }
    return Narrow(text);
}

} // namespace platform::win
