// MD5 through the system's provider (CNG on Windows, OpenSSL elsewhere).
#include "platform/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Two lower-case digits for each byte, high half first and zeros kept, so the byte 0x0c gives "0c"
// and 16 bytes give the 32 characters that the table's digests have.
std::string Hex(const std::array<unsigned char, 16>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

struct Case {
    // A string with its own length, since one input has a zero byte in the middle and a plain C
    // string would end there.
    std::string input;
    const char* digest;
};

// RFC 1321's suite, a million bytes, and bytes that are not text.
const Case kCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
};
} // namespace

TEST(Md5, KnownDigests) {
    // A failure prints the input's size and not its text, as one input is a million characters
    // long.
    for (const auto& c : kCases) {
        EXPECT_EQ(Hex(platform::Md5(c.input)), c.digest) << c.input.size();
    }
}

TEST(Md5, StreamInUnevenPiecesMatchesTheWhole) {
    for (const auto& c : kCases) {
        platform::Md5Stream stream;
        size_t at = 0;
        // Pieces of 1, 2, 3, ... bytes: block edges fall everywhere.
        for (size_t piece = 1; at < c.input.size(); ++piece) {
            // The last piece is cut to what is left: 80 bytes go as 1 to 12, which makes 78, then
            // 2. The empty input never enters the loop, so Finish is also tried without a single
            // Add.
            const size_t n = std::min(piece, c.input.size() - at);
            stream.Add(std::string_view(c.input).substr(at, n));
            at += n;
        }
        EXPECT_EQ(Hex(stream.Finish()), c.digest) << c.input.size();
    }
}
