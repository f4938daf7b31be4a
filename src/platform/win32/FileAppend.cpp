#include "platform/FileAppend.h"

#include "platform/win32/FileIo.h"

#include <limits>

namespace platform {

void AppendToFileExclusive(const std::filesystem::path& path, std::string_view bytes) {
    AppendToFileExclusiveUnlessOver(path, bytes, std::numeric_limits<int64_t>::max());
}

bool AppendToFileExclusiveUnlessOver(const std::filesystem::path& path, std::string_view bytes,
                                     int64_t maxSizeBefore) {
    // Readers may share the file; other writers may not.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::FailFile("Dosya açılamadı", path, GetLastError());
    }
    auto closeAndFail = [&](const char* what, DWORD err) {
        CloseHandle(h);
        win::FailFile(what, path, err);
    };
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        closeAndFail("Dosya bilgisi okunamadı", GetLastError());
    }
    if (size.QuadPart > maxSizeBefore) {
        CloseHandle(h);
        return false;
    }
    if (DWORD err = win::WriteAll(h, bytes); err != 0) {
        closeAndFail("Dosyaya yazılamadı", err);
    }
    CloseHandle(h);
    return true;
}

} // namespace platform
