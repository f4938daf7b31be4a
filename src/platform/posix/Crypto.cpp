/*
 * Wraps OpenSSL for random bytes, X25519 key agreement, HKDF and HMAC over SHA-256, scrypt, and
 * ChaCha20-Poly1305 message encryption. The free functions keep no state between calls, while a
 * TChaChaPoly object holds its key and one cipher context for each direction. Library failures are
 * thrown as std::runtime_error through Fail; a message that does not authenticate is an expected
 * outcome instead, and Open reports it as false.
 */
#include "platform/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& AWhat) {
    throw std::runtime_error("Şifreleme kitaplığı hatası: " + AWhat);
}

struct TPkeyFree {
    void operator()(EVP_PKEY* AKey) const { EVP_PKEY_free(AKey); }
};
struct TPkeyCtxFree {
    void operator()(EVP_PKEY_CTX* AContext) const { EVP_PKEY_CTX_free(AContext); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree>;

TPkey PrivateKey(const TKey32& ASecret) {
    TPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ASecret.data(), ASecret.size()));
    if (!key) {
        Fail("X25519 gizli anahtarı");
    }
    return key;
}

} // namespace

bool CryptoAvailable() {
    return true;
}

void RandomBytes(unsigned char* AOut, size_t ACount) {
    while (ACount > 0) {
        // RAND_bytes takes an int count, so large requests go in pieces: 3000000000 bytes become
        // 2147483647 and then 852516353. A count of 0 asks for nothing.
        const int piece = ACount > INT_MAX ? INT_MAX : static_cast<int>(ACount);
        if (RAND_bytes(AOut, piece) != 1) {
            Fail("rastgele sayı üretilemedi");
        }
        AOut += piece;
        ACount -= static_cast<size_t>(piece);
    }
}

TKey32 X25519NewSecret() {
    TKey32 secret{};
    RandomBytes(secret.data(), secret.size());
    // The curve function clamps anyway; stored clamped, the key reads the same
    // in every tool.
    secret[0] &= 248;
    // Together with the next line this clears the top bit and sets the one below it: a last byte
    // of 0xFF becomes 0x7F, and 0x00 becomes 0x40.
    secret[31] &= 127;
    secret[31] |= 64;
    return secret;
}

TKey32 X25519PublicOf(const TKey32& ASecret) {
    TPkey key = PrivateKey(ASecret);
    TKey32 pub{};
    // Goes in as the room in pub and comes back as the bytes written, so anything but a full
    // 32-byte key counts as a failure.
    size_t length = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &length) != 1 || length != pub.size()) {
        Fail("X25519 açık anahtarı");
    }
    return pub;
}

// Both sides reach the same 32 bytes, each from its own secret and the other's public key. The
// peer key has to be set between derive_init and derive.
TKey32 X25519Shared(const TKey32& ASecret, const TKey32& APeerPublic) {
    TPkey key = PrivateKey(ASecret);
    TPkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, APeerPublic.data(), APeerPublic.size()));
    if (!peer) {
        Fail("X25519 açık anahtarı");
    }
    TPkeyCtx context(EVP_PKEY_CTX_new(key.get(), nullptr));
    TKey32 shared{};
    size_t length = shared.size();
    // The library refuses a peer key that gives the all-zero secret.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), shared.data(), &length) != 1 || length != shared.size()) {
        Fail("X25519 anahtar değişimi");
    }
    return shared;
}

std::string HkdfSha256(std::string_view AKey, std::string_view ASalt, std::string_view AInfo,
                       size_t ALength) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* context = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context keeps its own reference to the algorithm, so this one can go at once, also when
    // making the context failed.
    EVP_KDF_free(kdf);
    if (context == nullptr) {
        Fail("HKDF");
    }
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end mark; without a salt only four are used. The
    // entries point into the caller's buffers, which must live until the derive call.
    OSSL_PARAM params[5];
    size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(AKey.data()), AKey.size());
    // No salt is HKDF's zero salt, which is what an empty one means.
    if (!ASalt.empty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                            const_cast<char*>(ASalt.data()), ASalt.size());
    }
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(AInfo.data()), AInfo.size());
    params[count] = OSSL_PARAM_construct_end();
    std::string out(ALength, '\0');
    const int ok = EVP_KDF_derive(context, reinterpret_cast<unsigned char*>(out.data()), out.size(), params);
    EVP_KDF_CTX_free(context);
    if (ok != 1) {
        Fail("HKDF");
    }
    return out;
}

TKey32 HmacSha256(std::string_view AKey, std::string_view AMessage) {
    TKey32 mac{};
    unsigned int length = 0;
    static const unsigned char kEmpty = 0;
    // An empty view may carry a null pointer, so an empty key is passed as a valid address with
    // length 0.
    const unsigned char* key = AKey.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(AKey.data());
    if (HMAC(EVP_sha256(), key, static_cast<int>(AKey.size()),
             reinterpret_cast<const unsigned char*>(AMessage.data()), AMessage.size(), mac.data(),
             &length) == nullptr ||
        length != mac.size()) {
        Fail("HMAC-SHA256");
    }
    return mac;
}

TKey32 Scrypt(std::string_view APassphrase, std::string_view ASalt, int ALogN) {
    if (ALogN < 1 || ALogN > 30) {
        Fail("scrypt");
    }
    // N is a power of two, and the range check keeps it from 2 to 2^30, where V alone takes 1 TiB.
    // For ALogN 15, maxMemory is 128·8·32770 + 1048576 = 34605056 bytes; the library refuses work
    // that needs more than the limit.
    const uint64_t n = uint64_t{1} << ALogN;
    const uint64_t r = 8;
    // The library's own need (128·r·N for V, a little for B) and some room.
    const uint64_t maxMemory = 128 * r * (n + 2) + (uint64_t{1} << 20);
    TKey32 key{};
    if (EVP_PBE_scrypt(APassphrase.data(), APassphrase.size(),
                       reinterpret_cast<const unsigned char*>(ASalt.data()), ASalt.size(), n, r, 1, maxMemory,
                       key.data(), key.size()) != 1) {
        Fail("scrypt (bellek yetersiz olabilir)");
    }
    return key;
}

// The contexts stay null until the first call in their direction, and freeing a null one does
// nothing. Each call changes its context without a lock, so calls in the same direction on one
// object must not overlap.
struct TChaChaPoly::TImpl {
    EVP_CIPHER_CTX* Seal = nullptr;
    EVP_CIPHER_CTX* Open = nullptr;
    TKey32 Key{};
};

TChaChaPoly::TChaChaPoly(const TKey32& AKey) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Key = AKey;
}

TChaChaPoly::~TChaChaPoly() {
    EVP_CIPHER_CTX_free(FImpl->Seal);
    EVP_CIPHER_CTX_free(FImpl->Open);
    OPENSSL_cleanse(FImpl->Key.data(), FImpl->Key.size());
}

namespace {
// A context keyed once; each message then only sets its nonce.
EVP_CIPHER_CTX* Keyed(EVP_CIPHER_CTX*& AContext, const TKey32& AKey, int AEncrypt) {
    if (AContext == nullptr) {
        AContext = EVP_CIPHER_CTX_new();
        if (AContext == nullptr || EVP_CipherInit_ex(AContext, EVP_chacha20_poly1305(), nullptr, AKey.data(),
                                                     nullptr, AEncrypt) != 1) {
            Fail("ChaCha20-Poly1305");
        }
    }
    return AContext;
}
} // namespace

void TChaChaPoly::Seal(const unsigned char* ANonce, const unsigned char* AIn, size_t ASize,
                       unsigned char* AOut) {
    EVP_CIPHER_CTX* context = Keyed(FImpl->Seal, FImpl->Key, 1);
    int length = 0;
    int last = 0;
    // The tag goes right behind the ciphertext, so AOut needs room for ASize + kTagSize bytes, and
    // it can be fetched only after the final step. A nonce must not be used twice with the same
    // key. Sizes above INT_MAX throw, since the library takes an int.
    if (ASize > INT_MAX || EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, ANonce, 1) != 1 ||
        (ASize > 0 && EVP_EncryptUpdate(context, AOut, &length, AIn, static_cast<int>(ASize)) != 1) ||
        EVP_EncryptFinal_ex(context, AOut + length, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), AOut + ASize) != 1) {
        Fail("ChaCha20-Poly1305");
    }
}

bool TChaChaPoly::Open(const unsigned char* ANonce, const unsigned char* AIn, size_t ASize,
                       unsigned char* AOut) {
    if (ASize < kTagSize || ASize > INT_MAX) {
        return false;
    }
    EVP_CIPHER_CTX* context = Keyed(FImpl->Open, FImpl->Key, 0);
    const size_t textSize = ASize - kTagSize;
    int length = 0;
    int last = 0;
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, ANonce, 0) != 1 ||
        (textSize > 0 && EVP_DecryptUpdate(context, AOut, &length, AIn, static_cast<int>(textSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<unsigned char*>(AIn + textSize)) != 1) {
        Fail("ChaCha20-Poly1305");
    }
    // The tag set above is compared here, after the text has already been written to AOut. On
    // false the caller must not use those bytes.
    return EVP_DecryptFinal_ex(context, AOut + length, &last) == 1;
}

void WipeBytes(void* AData, size_t ASize) {
    OPENSSL_cleanse(AData, ASize);
}

} // namespace platform
