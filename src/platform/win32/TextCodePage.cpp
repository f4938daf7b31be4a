/*
 * Converts text from the system's ANSI code page to UTF-8 by way of UTF-16, since Windows offers
 * no direct conversion; empty text returns unchanged.
 */
#include "platform/TextCodePage.h"

#include "platform/win32/WinText.h"

namespace platform {

std::string SystemCodePageToUtf8(const std::string& AText) {
    if (AText.empty()) {
        return AText;
    }
    int n = MultiByteToWideChar(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()), wide.data(), n);
    return win::Narrow(wide);
}

} // namespace platform
