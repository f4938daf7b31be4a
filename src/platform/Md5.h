#pragma once
// MD5, only where a protocol asks for it (S3's Content-MD5 of an upload's
// parts); never for anything that must resist tampering.
#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A digest fed piece by piece, for bytes read in blocks and never held
// whole. Throws std::runtime_error when the system's hash provider fails.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Add(std::string_view bytes);
    // The digest of everything added; the stream takes nothing more after it.
    std::array<unsigned char, 16> Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The MD5 digest of the bytes.
std::array<unsigned char, 16> Md5(std::string_view bytes);

} // namespace platform
