/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, in one call for bytes already in
 * memory or piece by piece through a stream object. The stream's context is made ready in its
 * constructor, takes data in order through Add and gives the digest in Finish. Each OpenSSL
 * failure becomes a std::runtime_error.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform {

std::array<unsigned char, 32> Sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 hesaplanamadı");
    }
    return digest;
}

struct Sha256Stream::TImpl {
    EVP_MD_CTX* Context = nullptr;
};

Sha256Stream::Sha256Stream() : FImpl(std::make_unique<TImpl>()) {
    FImpl->Context = EVP_MD_CTX_new();
    // A constructor that throws gets no destructor call, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    if (FImpl->Context == nullptr || EVP_DigestInit_ex(FImpl->Context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(FImpl->Context);
        throw std::runtime_error("SHA-256 hesaplanamadı");
    }
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(FImpl->Context);
}

void Sha256Stream::Add(std::string_view bytes) {
    if (EVP_DigestUpdate(FImpl->Context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 hesaplanamadı");
    }
}

// Finalizing ends the context and nothing here initializes it again, so this must be the last call
// on the stream.
std::array<unsigned char, 32> Sha256Stream::Finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(FImpl->Context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 hesaplanamadı");
    }
    return digest;
}

} // namespace platform
