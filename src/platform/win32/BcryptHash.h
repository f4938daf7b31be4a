/*
 * The constructor opens an algorithm provider and a hash object on it, Add feeds that object as
 * often as needed, and Finish takes the digest out. Finish ends the object's use, so another
 * message needs a new instance. A BCrypt call that fails while opening, feeding or finishing
 * throws a std::runtime_error with the digest's name, the step and the status code.
 */
#pragma once
// A digest from the system's BCrypt provider, fed piece by piece: the one
// implementation behind the program's SHA-256 and MD5 on Windows.

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::win {

class BcryptHash {
public:
    // AWhat names the digest in errors ("SHA-256", "MD5").
    BcryptHash(LPCWSTR algorithm, const char* what) : FWhat(what) {
        NTSTATUS status = BCryptOpenAlgorithmProvider(&FAlg, algorithm, nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) {
            Fail("BCryptOpenAlgorithmProvider", status);
        }
        // The null buffer leaves the hash object's memory to BCrypt, and the null secret makes
        // this a plain digest, not an HMAC.
        status = BCryptCreateHash(FAlg, &FHash, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) {
            // A constructor that throws runs no destructor, so the provider opened above is closed
            // by hand.
            BCryptCloseAlgorithmProvider(FAlg, 0);
            Fail("BCryptCreateHash", status);
        }
    }
    ~BcryptHash() {
        BCryptDestroyHash(FHash);
        BCryptCloseAlgorithmProvider(FAlg, 0);
    }
    BcryptHash(const BcryptHash&) = delete;
    BcryptHash& operator=(const BcryptHash&) = delete;

    void Add(std::string_view bytes) {
        const char* data = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            // BCryptHashData takes a 32-bit length, so long input goes in pieces of at most 1 GiB:
            // 2.5 GiB is fed as 1, 1 and 0.5.
            ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
            NTSTATUS status =
                BCryptHashData(FHash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), chunk, 0);
            if (!BCRYPT_SUCCESS(status)) {
                Fail("BCryptHashData", status);
            }
            data += chunk;
            left -= chunk;
        }
    }

    void Finish(unsigned char* digest, ULONG size) {
        // size must be the algorithm's exact digest length, such as 16 for MD5; BCrypt refuses
        // another value.
        NTSTATUS status = BCryptFinishHash(FHash, digest, size, 0);
        if (!BCRYPT_SUCCESS(status)) {
            Fail("BCryptFinishHash", status);
        }
    }

private:
    [[noreturn]] void Fail(const char* step, NTSTATUS status) const {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string(FWhat) + " hesaplanamadı (" + step + "): " + code);
    }

    const char* FWhat;
    BCRYPT_ALG_HANDLE FAlg = nullptr;
    BCRYPT_HASH_HANDLE FHash = nullptr;
};

} // namespace platform::win
