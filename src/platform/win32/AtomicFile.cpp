#include "platform/AtomicFile.h"

#include "platform/Guid.h"
#include "platform/win32/FileIo.h"

#include <sddl.h>

#include <chrono>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr const wchar_t* kTemporaryInfix = L".tmp-";

// Writes a temporary file beside the target (shared with no one while it is
// written, so a cleanup cannot take it) and moves it into place, replacing
// an old file or not; false when it may not replace and a file is there.
bool WriteAndPlace(const fs::path& path, std::string_view bytes, bool replace) {
    fs::path tmp = path;
    tmp += kTemporaryInfix + win::Widen(NewGuidString().substr(1, 8));
    HANDLE h =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::FailFile("Geçici dosya oluşturulamadı", path, GetLastError());
    }
    DWORD err = win::WriteAll(h, bytes);
    if (err == 0 && !FlushFileBuffers(h)) {
        err = GetLastError();
    }
    CloseHandle(h);
    if (err != 0) {
        DeleteFileW(tmp.c_str());
        win::FailFile("Dosyaya yazılamadı", path, err);
    }
    // Write-through: the move is on the disk when the call returns.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(tmp.c_str(), path.c_str(), flags)) {
        err = GetLastError();
        DeleteFileW(tmp.c_str());
        if (!replace && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)) {
            return false;
        }
        win::FailFile(replace ? "Dosya değiştirilemedi" : "Dosya oluşturulamadı", path, err);
    }
    return true;
}

// A protected access list that lets in the user running the program alone,
// with full control, inherited by files and folders made inside. nullptr
// (the folder's inherited list) when it cannot be built.
class TOwnerOnly {
public:
    TOwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<BYTE[]> buffer(new BYTE[size > 0 ? size : 1]);
        LPWSTR sid = nullptr;
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
            const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
            LocalFree(sid);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &FDescriptor,
                                                                 nullptr);
        }
        CloseHandle(token);
        FAttributes.lpSecurityDescriptor = FDescriptor;
    }
    ~TOwnerOnly() {
        if (FDescriptor != nullptr) {
            LocalFree(FDescriptor);
        }
    }
    TOwnerOnly(const TOwnerOnly&) = delete;
    TOwnerOnly& operator=(const TOwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* Attributes() { return FDescriptor != nullptr ? &FAttributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    SECURITY_ATTRIBUTES FAttributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

void CreateFoldersUnder(const fs::path& folder, TOwnerOnly& AOwnerOnly) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        CreateFoldersUnder(folder.parent_path(), AOwnerOnly);
    }
    if (!CreateDirectoryW(folder.c_str(), AOwnerOnly.Attributes())) {
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS) {
            win::FailFile("Klasör oluşturulamadı", folder, err);
        }
    }
}

} // namespace

void WriteFileAtomically(const fs::path& path, std::string_view bytes, bool /*ownerOnly*/) {
    WriteAndPlace(path, bytes, true);
}

bool CreateFileAtomically(const fs::path& path, std::string_view bytes, bool /*ownerOnly*/) {
    return WriteAndPlace(path, bytes, false);
}

void RemoveStaleTemporaryFiles(const fs::path& path) {
    fs::path folder = path.parent_path();
    const std::wstring prefix = path.filename().wstring() + kTemporaryInfix;
    const auto minute = std::chrono::minutes(1);
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder.empty() ? fs::path(L".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::error_code timeError;
        auto written = fs::last_write_time(it->path(), timeError);
        // A writer's own file is shared with no one, so deleting it fails.
        if (!timeError && now - written >= minute) {
            DeleteFileW(it->path().c_str());
        }
    }
}

fs::path MoveFileAside(const fs::path& path, const fs::path& aside) {
    DWORD err = ERROR_ALREADY_EXISTS;
    for (int n = 1; n <= 1000; ++n) {
        fs::path target = aside;
        if (n > 1) {
            target += L"-" + std::to_wstring(n);
        }
        // Without MOVEFILE_REPLACE_EXISTING an existing copy is never replaced.
        if (MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return target;
        }
        err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) {
            break;
        }
    }
    win::FailFile("Dosya kenara alınamadı", path, err);
}

void CreatePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return;
    }
    TOwnerOnly ownerOnly;
    CreateFoldersUnder(folder, ownerOnly);
}

void CreatePrivateFile(const fs::path& path) {
    TOwnerOnly ownerOnly;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, ownerOnly.Attributes(), CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::FailFile("Dosya oluşturulamadı", path, GetLastError());
    }
    CloseHandle(h);
}

void FlushFile(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::FailFile("Dosya diske yazılamadı", path, GetLastError());
    }
    if (!FlushFileBuffers(h)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        win::FailFile("Dosya diske yazılamadı", path, err);
    }
    CloseHandle(h);
}

void FlushFolderOf(const fs::path&) {
    // NTFS puts a rename on the disk with the file's own flush; there is no
    // folder handle to flush without backup rights.
}

} // namespace platform
