#include "platform/AtomicFile.h"

#include "platform/Guid.h"
#include "platform/win32/FileIo.h"

namespace platform {

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool /*ownerOnly*/) {
    std::filesystem::path tmp = path;
    tmp += L".tmp-" + win::Widen(NewGuidString().substr(1, 8));
    HANDLE h =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::FailFile("Geçici dosya oluşturulamadı", path, GetLastError());
    }
    if (DWORD err = win::WriteAll(h, bytes); err != 0) {
        CloseHandle(h);
        DeleteFileW(tmp.c_str());
        win::FailFile("Dosyaya yazılamadı", path, err);
    }
    FlushFileBuffers(h);
    CloseHandle(h);
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        DeleteFileW(tmp.c_str());
        win::FailFile("Dosya değiştirilemedi", path, err);
    }
}

} // namespace platform
