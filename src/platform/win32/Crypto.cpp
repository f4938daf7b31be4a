#include "platform/Crypto.h"

#include <windows.h>

#include <stdexcept>

// The Windows build has no cryptographic library for these primitives yet:
// every call says so, and nothing is sealed or opened half way.

namespace platform {

namespace {
[[noreturn]] void Unavailable() {
    throw std::runtime_error(kNoCryptoText);
}
} // namespace

bool CryptoAvailable() {
    return false;
}

void RandomBytes(unsigned char*, size_t) {
    Unavailable();
}

TKey32 X25519NewSecret() {
    Unavailable();
}

TKey32 X25519PublicOf(const TKey32&) {
    Unavailable();
}

TKey32 X25519Shared(const TKey32&, const TKey32&) {
    Unavailable();
}

std::string HkdfSha256(std::string_view, std::string_view, std::string_view, size_t) {
    Unavailable();
}

TKey32 HmacSha256(std::string_view, std::string_view) {
    Unavailable();
}

TKey32 Scrypt(std::string_view, std::string_view, int) {
    Unavailable();
}

struct TChaChaPoly::TImpl {};

TChaChaPoly::TChaChaPoly(const TKey32&) {
    Unavailable();
}

TChaChaPoly::~TChaChaPoly() = default;

void TChaChaPoly::Seal(const unsigned char*, const unsigned char*, size_t, unsigned char*) {
    Unavailable();
}

bool TChaChaPoly::Open(const unsigned char*, const unsigned char*, size_t, unsigned char*) {
    Unavailable();
}

void WipeBytes(void* AData, size_t ASize) {
    SecureZeroMemory(AData, ASize);
}

} // namespace platform
