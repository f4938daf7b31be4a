/*
 * Encrypts small secrets with AES-256-GCM under one random key that lives in a file in the user's
 * data folder or in an override folder. ProtectData makes the key file when there is none;
 * UnprotectData only reads it and gives nullopt for whatever it cannot turn back. The key is
 * cached after its first use, and gLock covers the cache and the folder choice. ProtectData throws
 * when the key cannot be read or made, but gives nullopt when the encryption itself fails.
 */
#include "platform/DataProtection.h"

#include "platform/AtomicFile.h"
#include "platform/SystemInfo.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Blob: version byte, nonce, ciphertext, tag. The version byte is also bound
// to the ciphertext as additional data.
constexpr unsigned char kBlobVersion = 1;
// These sizes fix the key file's length and the blob layout, so changing one makes existing files
// or blobs unusable.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFileName = "DataProtection.key";

using TKey = std::array<unsigned char, kKeySize>;

std::mutex gLock;
std::filesystem::path gFolderOverride; // empty: the user's data folder
std::filesystem::path gCachedFolder;
TKey gCachedKey{};
bool gHaveCachedKey = false;

std::filesystem::path KeyFolder() {
    return gFolderOverride.empty() ? UserDataFolder() : gFolderOverride;
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + ": " + path.string() + ": " + std::strerror(err));
}

// The key in the file; nullopt when there is no key file. Throws when a key
// file exists but cannot be used: replacing it would lose every secret it
// protects.
std::optional<TKey> ReadKey(const std::filesystem::path& file) {
    // A missing file or folder gives ENOENT and so nullopt. A symbolic link in the file's place
    // fails to open because of O_NOFOLLOW, and that throws.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        Fail("Anahtar dosyası açılamadı", file, errno);
    }
    TKey key{};
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    size_t got = 0;
    // A read may give less than asked, say 20 bytes and then 12. A signal only repeats the read,
    // while an end of file before 32 bytes makes the key invalid.
    while (ok && got < key.size()) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        got += ok ? static_cast<size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        throw std::runtime_error("Anahtar dosyası geçersiz: " + file.string());
    }
    return key;
}

// Makes a new key file without ever replacing one that another process made
// meanwhile: then that key is the one to use.
TKey CreateKey(const std::filesystem::path& folder, const std::filesystem::path& file) {
    CreatePrivateFolders(folder);
    RemoveStaleTemporaryFiles(file);
    TKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw std::runtime_error("Rastgele anahtar üretilemedi");
    }
    if (!CreateFileAtomically(file, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                              true)) {
        // False means a key file is already at the path. Its key is used and the new one dropped,
        // so that all processes encrypt under the key that is on the disk.
        if (auto existing = ReadKey(file)) {
            return *existing;
        }
        Fail("Anahtar dosyası oluşturulamadı", file, EEXIST);
    }
    return key;
}

// The current key, made when missing and create is set; nullopt when there is
// none. Called with gLock held.
std::optional<TKey> CurrentKey(bool create) {
    std::filesystem::path folder = KeyFolder();
    // The folder is compared as well, so a key cached for one folder is not used after KeyFolder
    // starts to give another.
    if (gHaveCachedKey && gCachedFolder == folder) {
        return gCachedKey;
    }
    std::filesystem::path file = folder / kKeyFileName;
    std::optional<TKey> key = ReadKey(file);
    if (!key && create) {
        key = CreateKey(folder, file);
    }
    if (key) {
        gCachedFolder = folder;
        gCachedKey = *key;
        gHaveCachedKey = true;
    }
    return key;
}

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

} // namespace

std::optional<std::string> ProtectData(std::string_view plain) {
    TKey key;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // With create set, CurrentKey returns a key or throws, so there is a value to take. The
        // copy lets the encryption run outside the lock.
        key = *CurrentKey(true);
    }
    // A text of 5 bytes gives 1 + 12 + 5 + 16 = 34 bytes: nonce at offset 1, ciphertext at 13, tag
    // at 18.
    std::string blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kBlobVersion;
    unsigned char* nonce = out + 1;
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return std::nullopt;
    }
    TCipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int finalLength = 0;
    // The update with a null output feeds the version byte as additional data, covered by the tag
    // but not encrypted. The tag exists only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, out, 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + n, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
        return std::nullopt;
    }
    return blob;
}

std::optional<std::string> UnprotectData(std::string_view blob) {
    // The shortest blob, that of an empty text, has 29 bytes. This check keeps the subtraction for
    // cipherLength from wrapping below zero.
    if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kBlobVersion) {
        return std::nullopt;
    }
    TKey key;
    try {
        std::lock_guard<std::mutex> guard(gLock);
        // No key is made here: a new one could not decrypt a blob that already exists.
        std::optional<TKey> current = CurrentKey(false);
        if (!current) {
            return std::nullopt;
        }
        key = *current;
    } catch (const std::exception&) {
        return std::nullopt; // no usable key: nothing can be turned back
    }
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    const unsigned char* nonce = in + 1;
    const unsigned char* cipher = nonce + kNonceSize;
    size_t cipherLength = blob.size() - 1 - kNonceSize - kTagSize;
    const unsigned char* tag = cipher + cipherLength;
    std::string plain(cipherLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    TCipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int finalLength = 0;
    // The version byte must be fed exactly as in ProtectData, or the tag does not match. The final
    // step checks the tag, and plain is returned only when it passes.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, in, 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, cipher, static_cast<int>(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<unsigned char*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &finalLength) != 1) {
        return std::nullopt;
    }
    return plain;
}

bool SetDataProtectionKeyFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(gLock);
    gFolderOverride = folder;
    // Makes the next call read the key from the folder now in force; an empty folder means the
    // user's data folder again.
    gHaveCachedKey = false;
    return true;
}

} // namespace platform
