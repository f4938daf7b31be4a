/*
 * Computes SHA-256 digests on top of win::BcryptHash, either piece by piece through the stream or
 * in one call that runs a stream through a single Add and Finish.
 */
#include "platform/Sha256.h"

#include "platform/win32/BcryptHash.h"

namespace platform {

std::array<unsigned char, 32> Sha256(std::string_view bytes) {
    Sha256Stream stream;
    stream.Add(bytes);
    return stream.Finish();
}

struct Sha256Stream::TImpl {
    win::BcryptHash Hash{BCRYPT_SHA256_ALGORITHM, "SHA-256"};
};

Sha256Stream::Sha256Stream() : FImpl(std::make_unique<TImpl>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(std::string_view bytes) {
    FImpl->Hash.Add(bytes);
}

std::array<unsigned char, 32> Sha256Stream::Finish() {
    std::array<unsigned char, 32> digest{};
    // The array's size tells the hash how many bytes to write.
    FImpl->Hash.Finish(digest.data(), static_cast<ULONG>(digest.size()));
    return digest;
}

} // namespace platform
