#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

namespace {
[[noreturn]] void Fail(const char* step, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-256 hesaplanamadı (") + step + "): " + code);
}
} // namespace

std::array<unsigned char, 32> Sha256(std::string_view bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("BCryptOpenAlgorithmProvider", status);
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        BCryptCloseAlgorithmProvider(alg, 0);
        Fail("BCryptCreateHash", status);
    }
    std::array<unsigned char, 32> digest{};
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (BCRYPT_SUCCESS(status) && left > 0) {
        ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), chunk, 0);
        data += chunk;
        left -= chunk;
    }
    const char* step = "BCryptHashData";
    if (BCRYPT_SUCCESS(status)) {
        step = "BCryptFinishHash";
        status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    }
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail(step, status);
    }
    return digest;
}

struct Sha256Stream::TImpl {
    BCRYPT_ALG_HANDLE Alg = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
};

Sha256Stream::Sha256Stream() : FImpl(std::make_unique<TImpl>()) {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&FImpl->Alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("BCryptOpenAlgorithmProvider", status);
    }
    status = BCryptCreateHash(FImpl->Alg, &FImpl->Hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        BCryptCloseAlgorithmProvider(FImpl->Alg, 0);
        Fail("BCryptCreateHash", status);
    }
}

Sha256Stream::~Sha256Stream() {
    BCryptDestroyHash(FImpl->Hash);
    BCryptCloseAlgorithmProvider(FImpl->Alg, 0);
}

void Sha256Stream::Add(std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
        NTSTATUS status =
            BCryptHashData(FImpl->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), chunk, 0);
        if (!BCRYPT_SUCCESS(status)) {
            Fail("BCryptHashData", status);
        }
        data += chunk;
        left -= chunk;
    }
}

std::array<unsigned char, 32> Sha256Stream::Finish() {
    std::array<unsigned char, 32> digest{};
    NTSTATUS status = BCryptFinishHash(FImpl->Hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("BCryptFinishHash", status);
    }
    return digest;
}

} // namespace platform
