/*
 * Hashes a file's content block by block through Sha256Stream, so memory use stays at one block
 * whatever the file's size, and writes a finished digest as text.
 */
#include "platform/Sha256.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace platform {

std::array<unsigned char, 32> Sha256OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Dosya okunamadı: " +
                                 std::string(reinterpret_cast<const char*>(path.u8string().c_str())));
    }
    Sha256Stream stream;
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and fails the stream, yet its bytes still count; an
        // empty file adds nothing.
        const std::streamsize got = in.gcount();
        if (got > 0) {
            stream.Add(std::string_view(block.data(), static_cast<size_t>(got)));
        }
    }
    // A normal end of file sets failbit too, so only badbit marks a real read error.
    if (in.bad()) {
        throw std::runtime_error("Dosya okunamadı: " +
                                 std::string(reinterpret_cast<const char*>(path.u8string().c_str())));
    }
    return stream.Finish();
}

std::string Sha256Hex(const std::array<unsigned char, 32>& digest) {
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned char b : digest) {
        // High half first: 0x0A gives "0a".
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

} // namespace platform
