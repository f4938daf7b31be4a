/*
 * Converts between raw bytes and Base64 text. Both directions share kAlphabet: the encoder indexes
 * it directly, while the decoder uses a table that the compiler builds from it, so the two cannot
 * disagree. Neither function keeps state between calls.
 */
#include "core/Base64.h"

#include <array>
#include <cstdint>

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

constexpr std::array<signed char, 256> MakeDecodeTable() {
    // -1 marks a byte outside the alphabet; zero cannot serve, because it is the value of 'A'.
    std::array<signed char, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}
constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();
} // namespace

std::string EncodeBase64Lines(std::string_view bytes) {
    size_t chars = (bytes.size() + 2) / 3 * 4;
    std::string out;
    // Room for the line breaks too: 57 bytes give 76 characters and one CR LF, 78 in all.
    out.reserve(chars + chars / kLineLength * 2);
    size_t lineFill = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (++lineFill == kLineLength) {
            out.append("\r\n");
            lineFill = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left. The missing low bits stay zero and "=" fills the group to
        // four: "M" becomes "TQ==".
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        put('=');
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        signed char v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) {
            continue;
        }
        // Older bits shift out at the top harmlessly, since fewer than 8 are still pending. "TQ"
        // gives 12 bits: one byte goes out and 4 bits are dropped.
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return out;
}
