/*
 * Appends bytes to a file while holding it against other writers, retrying until a deadline when
 * someone else has it. The first successful open also checks the size and may call overSize, after
 * which the file is opened anew. Only then is a missing line end added, if asked for, and the
 * bytes written. Failures throw, with the handle closed first.
 */
#include "platform/FileAppend.h"

#include "platform/win32/FileIo.h"

#include <thread>

namespace platform {

void AppendToFileLocked(const std::filesystem::path& path, std::string_view bytes, int64_t maxSizeBefore,
                        const std::function<void()>& overSize, std::chrono::milliseconds wait,
                        bool freshLine) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool sizeChecked = false;
    for (;;) {
        // Readers may share the file; other writers may not. Sharing delete
        // lets the holder itself move the file away while it holds it.
        HANDLE h =
            CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            // Only a sharing violation is worth waiting for; other errors fail at once. With a
            // wait of zero the first violation already fails.
            if (err == ERROR_SHARING_VIOLATION && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            win::FailFile(err == ERROR_SHARING_VIOLATION ? "Dosya başka bir yazıcı tarafından kilitli"
                                                         : "Dosya açılamadı",
                          path, err);
        }
        auto closeAndFail = [&](const char* what, DWORD err) {
            CloseHandle(h);
            win::FailFile(what, path, err);
        };
        if (!sizeChecked) {
            // Set before the check, so overSize runs at most once per call, even if the reopened
            // file is still too large.
            sizeChecked = true;
            LARGE_INTEGER size{};
            if (!GetFileSizeEx(h, &size)) {
                closeAndFail("Dosya bilgisi okunamadı", GetLastError());
            }
            // The size before this append counts, not the new bytes: with a limit of 1000, a file
            // of 1000 is appended to and one of 1001 calls overSize.
            if (size.QuadPart > maxSizeBefore) {
                try {
                    overSize();
                } catch (...) {
                    CloseHandle(h);
                    throw;
                }
                CloseHandle(h);
                // overSize may have moved the file away, so the path is opened again, creating a
                // new file if needed; the old handle would follow the moved one.
                continue;
            }
        }
        if (freshLine) {
            LARGE_INTEGER size{};
            if (!GetFileSizeEx(h, &size)) {
                closeAndFail("Dosya bilgisi okunamadı", GetLastError());
            }
            if (size.QuadPart > 0) {
                OVERLAPPED at{};
                const long long lastByte = size.QuadPart - 1;
                // The offset is split into 32-bit halves: last byte 4294967296 gives Offset 0 and
                // OffsetHigh 1.
                at.Offset = static_cast<DWORD>(lastByte & 0xFFFFFFFF);
                at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
                char last = '\n';
                DWORD got = 0;
                // Reading here does not disturb the writes: a handle with append but not write
                // access puts its data at the end of the file. A failed read adds no line end.
                if (ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n') {
                    if (DWORD err = win::WriteAll(h, "\n"); err != 0) {
                        closeAndFail("Dosyaya yazılamadı", err);
                    }
                }
            }
        }
        if (DWORD err = win::WriteAll(h, bytes); err != 0) {
            closeAndFail("Dosyaya yazılamadı", err);
        }
        CloseHandle(h);
        return;
    }
}

} // namespace platform
