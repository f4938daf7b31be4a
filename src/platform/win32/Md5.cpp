#include "platform/Md5.h"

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
    throw std::runtime_error(std::string("MD5 hesaplanamadı (") + step + "): " + code);
}
} // namespace

struct Md5Stream::TImpl {
    BCRYPT_ALG_HANDLE Alg = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
};

Md5Stream::Md5Stream() : FImpl(std::make_unique<TImpl>()) {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&FImpl->Alg, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("BCryptOpenAlgorithmProvider", status);
    }
    status = BCryptCreateHash(FImpl->Alg, &FImpl->Hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        BCryptCloseAlgorithmProvider(FImpl->Alg, 0);
        Fail("BCryptCreateHash", status);
    }
}

Md5Stream::~Md5Stream() {
    BCryptDestroyHash(FImpl->Hash);
    BCryptCloseAlgorithmProvider(FImpl->Alg, 0);
}

void Md5Stream::Add(std::string_view bytes) {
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

std::array<unsigned char, 16> Md5Stream::Finish() {
    std::array<unsigned char, 16> digest{};
    NTSTATUS status = BCryptFinishHash(FImpl->Hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("BCryptFinishHash", status);
    }
    return digest;
}

std::array<unsigned char, 16> Md5(std::string_view bytes) {
    Md5Stream stream;
    stream.Add(bytes);
    return stream.Finish();
}

} // namespace platform
