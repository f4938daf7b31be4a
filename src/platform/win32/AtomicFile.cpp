#include "platform/AtomicFile.h"

#include "platform/Guid.h"
#include "platform/win32/WinText.h"

#include <stdexcept>
#include <string>

namespace platform {

namespace {
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, DWORD err) {
    throw std::runtime_error(what + ": " + win::Narrow(path.wstring()) + ": " + win::SystemErrorText(err));
}
} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool /*ownerOnly*/) {
    std::filesystem::path tmp = path;
    tmp += L".tmp-" + win::Widen(NewGuidString().substr(1, 8));
    HANDLE h =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail("Geçici dosya oluşturulamadı", path, GetLastError());
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            DeleteFileW(tmp.c_str());
            Fail("Dosyaya yazılamadı", path, err);
        }
        data += written;
        left -= written;
    }
    FlushFileBuffers(h);
    CloseHandle(h);
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        DeleteFileW(tmp.c_str());
        Fail("Dosya değiştirilemedi", path, err);
    }
}

} // namespace platform
