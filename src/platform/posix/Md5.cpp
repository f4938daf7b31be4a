/*
 * Computes MD5 digests through OpenSSL's EVP interface, piece by piece or in one call, and turns a
 * failed OpenSSL step into a runtime_error.
 */
#include "platform/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform {

struct Md5Stream::TImpl {
    EVP_MD_CTX* Context = nullptr;
};

Md5Stream::Md5Stream() : FImpl(std::make_unique<TImpl>()) {
    FImpl->Context = EVP_MD_CTX_new();
    if (FImpl->Context == nullptr || EVP_DigestInit_ex(FImpl->Context, EVP_md5(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here;
        // EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(FImpl->Context);
        throw std::runtime_error("MD5 hesaplanamadı");
    }
}

Md5Stream::~Md5Stream() {
    EVP_MD_CTX_free(FImpl->Context);
}

void Md5Stream::Add(std::string_view bytes) {
    if (EVP_DigestUpdate(FImpl->Context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("MD5 hesaplanamadı");
    }
}

// Finalizing uses up the context and nothing here initializes it again, so Finish is the last call
// on a stream.
std::array<unsigned char, 16> Md5Stream::Finish() {
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(FImpl->Context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("MD5 hesaplanamadı");
    }
    return digest;
}

std::array<unsigned char, 16> Md5(std::string_view bytes) {
    Md5Stream stream;
    stream.Add(bytes);
    return stream.Finish();
}

} // namespace platform
