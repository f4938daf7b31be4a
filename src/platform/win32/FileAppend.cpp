#include "platform/FileAppend.h"

#include "platform/win32/WinText.h"

#include <stdexcept>
#include <string>

namespace platform {

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("Dosya açılamadı: " + win::Narrow(path.wstring()) + ": " +
                                 win::SystemErrorText(GetLastError()));
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            throw std::runtime_error("Dosyaya yazılamadı: " + win::Narrow(path.wstring()) + ": " +
                                     win::SystemErrorText(err));
        }
        data += written;
        left -= written;
    }
    CloseHandle(h);
}

} // namespace platform
