#pragma once
// The primitives sealed backups are made of: X25519, ChaCha20-Poly1305,
// HKDF-SHA256, HMAC-SHA256, scrypt and the system's random bytes. The file
// format built from them lives in the core; this layer only reaches the
// library that has them. A build without such a library says so on every
// call (CryptoAvailable() tells beforehand).

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using TKey32 = std::array<unsigned char, 32>;

// Whether this build can seal and open files at all.
bool CryptoAvailable();

// The text every primitive throws where the build has none.
inline constexpr const char* kNoCryptoText = "Bu derlemede şifreleme yok";

// Bytes from the system's random source. Throws std::runtime_error.
void RandomBytes(unsigned char* AOut, size_t ACount);

// A new X25519 secret (clamped as the curve's function uses it).
TKey32 X25519NewSecret();
// The public key of a secret.
TKey32 X25519PublicOf(const TKey32& ASecret);
// The shared secret of one side's secret and the other's public key. Throws
// std::runtime_error when the library refuses the key.
TKey32 X25519Shared(const TKey32& ASecret, const TKey32& APeerPublic);

// HKDF-SHA256 (extract and expand) of ALength bytes.
std::string HkdfSha256(std::string_view AKey, std::string_view ASalt, std::string_view AInfo, size_t ALength);
// HMAC-SHA256 of the message.
TKey32 HmacSha256(std::string_view AKey, std::string_view AMessage);
// scrypt with r = 8, p = 1 and N = 2^ALogN, 32 bytes out. Throws
// std::runtime_error when the library cannot (too little memory).
TKey32 Scrypt(std::string_view APassphrase, std::string_view ASalt, int ALogN);

// ChaCha20-Poly1305 (RFC 8439) under one key, for many messages with their
// own 12-byte nonces and no additional data; the tag follows the text.
class TChaChaPoly {
public:
    explicit TChaChaPoly(const TKey32& AKey);
    ~TChaChaPoly();
    TChaChaPoly(const TChaChaPoly&) = delete;
    TChaChaPoly& operator=(const TChaChaPoly&) = delete;

    static constexpr size_t kTagSize = 16;
    static constexpr size_t kNonceSize = 12;

    // Writes ASize + kTagSize bytes to AOut.
    void Seal(const unsigned char* ANonce, const unsigned char* AIn, size_t ASize, unsigned char* AOut);
    // Opens ASize bytes (text and tag) into ASize - kTagSize bytes at AOut;
    // false when the tag does not match (AOut then holds nothing of use).
    bool Open(const unsigned char* ANonce, const unsigned char* AIn, size_t ASize, unsigned char* AOut);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Overwrites the bytes so a secret does not linger in memory.
void WipeBytes(void* AData, size_t ASize);

} // namespace platform
