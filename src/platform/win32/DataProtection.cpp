/*
 * Encrypts and decrypts byte strings with Windows DPAPI under the current user's account. Both
 * directions point a blob at the caller's bytes without copying them, and hand the system's result
 * to TakeBlob. A refused call gives nullopt instead of an exception.
 */
#include "platform/DataProtection.h"

#include <windows.h>

#include <dpapi.h>

namespace platform {

namespace {
// Both directions: no description, no additional entropy, no prompt, flags 0.
std::optional<std::string> TakeBlob(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // DPAPI allocates the output and leaves it to the caller to free with LocalFree, after the
    // bytes are copied out.
    LocalFree(out.pbData);
    return bytes;
}
} // namespace

std::optional<std::string> ProtectData(std::string_view plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        return std::nullopt;
    }
    return TakeBlob(out);
}

std::optional<std::string> UnprotectData(std::string_view blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    // This also fails when the blob was altered, since DPAPI checks its integrity.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        return std::nullopt;
    }
    return TakeBlob(out);
}

bool SetDataProtectionKeyFolder(const std::filesystem::path& /*folder*/) {
    return false; // the keys belong to the Windows account
}

} // namespace platform
