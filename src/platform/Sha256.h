#pragma once
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The SHA-256 digest of the bytes. Throws std::runtime_error when the system's
// hash provider fails.
std::array<unsigned char, 32> Sha256(std::string_view bytes);

// A digest fed piece by piece, for bytes that pass through in blocks (a file
// being written or read) and are never held whole. Throws std::runtime_error
// when the system's hash provider fails.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Add(std::string_view bytes);
    // The digest of everything added; the stream takes nothing more after it.
    std::array<unsigned char, 32> Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The digest of a file's content, read once in blocks. Throws
// std::runtime_error naming the file when it cannot be read.
std::array<unsigned char, 32> Sha256OfFile(const std::filesystem::path& path);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::array<unsigned char, 32>& digest);

} // namespace platform
