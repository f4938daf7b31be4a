#include "platform/FileAppend.h"

#include "platform/win32/WinText.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace platform {

namespace {
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, DWORD err) {
    throw std::runtime_error(std::string(what) + ": " + win::Narrow(path.wstring()) + ": " +
                             win::SystemErrorText(err));
}
} // namespace

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    AppendToFileExclusiveUnlessOver(path, bytes, std::numeric_limits<int64_t>::max());
}

bool AppendToFileExclusiveUnlessOver(const std::filesystem::path& path, std::string_view bytes,
                                     int64_t maxSizeBefore) {
    // Readers may share the file; other writers may not.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail("Dosya açılamadı", path, GetLastError());
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        Fail("Dosya bilgisi okunamadı", path, err);
    }
    if (size.QuadPart > maxSizeBefore) {
        CloseHandle(h);
        return false;
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            Fail("Dosyaya yazılamadı", path, err);
        }
        data += written;
        left -= written;
    }
    CloseHandle(h);
    return true;
}

} // namespace platform
