/*
 * Makes a new GUID and formats it as upper-case hexadecimal in braces, throwing when the system
 * cannot supply one.
 */
#include "platform/Guid.h"

#include "platform/win32/WinText.h"

#include <objbase.h>

#include <cstdio>
#include <stdexcept>

namespace platform {

std::string NewGuidString() {
    GUID g;
    HRESULT hr = CoCreateGuid(&g);
    if (FAILED(hr)) {
        throw std::runtime_error("GUID oluşturulamadı: " + win::SystemErrorText(static_cast<DWORD>(hr)));
    }
    // 32 digits, 4 hyphens and 2 braces make 38 characters; the 39th place is for the terminating
    // zero.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(text, 38);
}

} // namespace platform
