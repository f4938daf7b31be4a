/*
 * Computes MD5 by passing the bytes to a BcryptHash kept in TImpl; the one-shot Md5 runs a whole
 * buffer through the same stream.
 */
#include "platform/Md5.h"

#include "platform/win32/BcryptHash.h"

namespace platform {

struct Md5Stream::TImpl {
    win::BcryptHash Hash{BCRYPT_MD5_ALGORITHM, "MD5"};
};

Md5Stream::Md5Stream() : FImpl(std::make_unique<TImpl>()) {}

Md5Stream::~Md5Stream() = default;

void Md5Stream::Add(std::string_view bytes) {
    FImpl->Hash.Add(bytes);
}

// Ends the stream: its hash object takes no more data afterwards.
std::array<unsigned char, 16> Md5Stream::Finish() {
    std::array<unsigned char, 16> digest{};
    FImpl->Hash.Finish(digest.data(), static_cast<ULONG>(digest.size()));
    return digest;
}

std::array<unsigned char, 16> Md5(std::string_view bytes) {
    Md5Stream stream;
    stream.Add(bytes);
    return stream.Finish();
}

} // namespace platform
