// The primitives of sealed files against their standards' published values
// (OpenSSL on Linux); the Windows build has none and says so on every call.
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares key agreement, key derivation, message authentication and authenticated encryption with
// known answers. The helpers turn the hexadecimal text of the vectors into bytes or keys and
// results back into lower-case hexadecimal, so an expectation is a plain string comparison.
// CryptoAvailable splits the tests: three need the library and skip without it, the last one runs
// only where it is absent.
std::string Hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xd3 is negative and would index outside the table.
        // As unsigned it gives 13 and 3, hence "d3".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string Hex(const platform::TKey32& key) {
    return Hex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// Takes two digits at a time, so "0b0c" gives the bytes 11 and 12. An odd last digit is dropped,
// and a pair that does not start with a hexadecimal digit makes stoi throw.
std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

platform::TKey32 Key(const std::string& hex) {
    const std::string bytes = Bytes(hex);
    // Zeroed first, so a shorter text leaves zeros at the end. The copy below does not check the
    // length: hex must not hold more than 64 digits.
    platform::TKey32 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

} // namespace

TEST(Crypto, X25519OfRfc7748) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    // The secrets are given unclamped: the first byte 0x77 has its low three bits set. The
    // expected values come out only if the functions clamp the scalar themselves.
    const auto alice = Key("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = Key("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(Hex(platform::X25519PublicOf(alice)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(Hex(platform::X25519PublicOf(bob)),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own secret with the other's public key, and both must reach the same
    // value.
    EXPECT_EQ(Hex(platform::X25519Shared(alice, platform::X25519PublicOf(bob))), shared);
    EXPECT_EQ(Hex(platform::X25519Shared(bob, platform::X25519PublicOf(alice))), shared);
    // A low-order point gives the all-zero secret, which is refused.
    EXPECT_THROW(platform::X25519Shared(alice, platform::TKey32{}), std::runtime_error);
    // New secrets differ and are clamped.
    const auto a = platform::X25519NewSecret();
    const auto b = platform::X25519NewSecret();
    EXPECT_NE(a, b);
    EXPECT_EQ(a[0] & 7, 0);
    // Clamping clears the top bit and sets the one below: 0xFF would become 0x7F, and 0x7F & 0xC0
    // is 0x40. The secret is thus returned already clamped.
    EXPECT_EQ(a[31] & 0xC0, 0x40);
}

// The 42 bytes asked of HKDF are more than one SHA-256 output of 32, so the expansion has to run a
// second round for the last 10. Scrypt takes its cost as the exponent, 14 for N = 16384. Its first
// 32 bytes can be compared alone because the final PBKDF2 step makes each 32-byte block
// independently of the total length.
TEST(Crypto, HkdfHmacAndScryptOfTheirStandards) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    // RFC 5869, test case 1.
    EXPECT_EQ(
        Hex(platform::HkdfSha256(Bytes("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                                 Bytes("000102030405060708090a0b0c"), Bytes("f0f1f2f3f4f5f6f7f8f9"), 42)),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // RFC 5869, test case 3: no salt is the zero salt.
    EXPECT_EQ(Hex(platform::HkdfSha256(Bytes("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // RFC 4231, test case 2.
    EXPECT_EQ(Hex(platform::HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 7914, the third vector (N = 2^14, r = 8, p = 1), its first 32 bytes.
    EXPECT_EQ(Hex(platform::Scrypt("pleaseletmein", "SodiumChloride", 14)),
              "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(Crypto, ChaChaPolySealsAndRefusesAnyChange) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    platform::TChaChaPoly aead(Key("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"));
    const unsigned char nonce[12] = {7, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
    const std::string plain = "Ladies and Gentlemen of the class of '99";
    // The 16-byte tag follows the cipher text, so 40 bytes of text need a buffer of 56. Seal gets
    // no size for the output; the caller has to provide the room.
    std::vector<unsigned char> sealed(plain.size() + 16);
    aead.Seal(nonce, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), sealed.data());
    // RFC 8439 2.8.2's key, nonce and text without its additional data: the
    // cipher text is the same keystream's, the tag our own.
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(sealed.data()), 16)),
              "d31a8d34648e60db7b86afbc53ef7ec2");
    std::vector<unsigned char> opened(plain.size());
    ASSERT_TRUE(aead.Open(nonce, sealed.data(), sealed.size(), opened.data()));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plain);
    // Offsets 0 and 39 are the first and last bytes of the cipher text, 55 is the last byte of the
    // tag.
    for (size_t at : {size_t{0}, plain.size() - 1, sealed.size() - 1}) {
        // A fresh copy each round, so exactly one bit differs from the valid message.
        std::vector<unsigned char> changed = sealed;
        changed[at] ^= 1;
        EXPECT_FALSE(aead.Open(nonce, changed.data(), changed.size(), opened.data())) << at;
    }
    unsigned char otherNonce[12] = {};
    EXPECT_FALSE(aead.Open(otherNonce, sealed.data(), sealed.size(), opened.data()));
    // One byte less than a tag. It has to be refused by its length, as 15 - 16 in size_t would
    // wrap round to a huge text length.
    EXPECT_FALSE(aead.Open(nonce, sealed.data(), 15, opened.data()));
}

TEST(Crypto, BuildWithoutLibrarySaysSo) {
    if (platform::CryptoAvailable()) {
        GTEST_SKIP() << "this build has the library";
    }
    unsigned char bytes[4];
    // Gives the text of the error, or an empty string if the call returned normally, so a call
    // that wrongly succeeds fails the comparison. Other exception types are not caught here and
    // fail the test.
    const auto message = [](auto&& AWork) {
        try {
            AWork();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { platform::RandomBytes(bytes, sizeof(bytes)); }), platform::kNoCryptoText);
    EXPECT_EQ(message([] { platform::X25519NewSecret(); }), platform::kNoCryptoText);
    EXPECT_EQ(message([] { platform::Scrypt("a", "b", 10); }), platform::kNoCryptoText);
    // The constructor itself throws, so no cipher object can exist in such a build.
    EXPECT_EQ(message([] { platform::TChaChaPoly aead(platform::TKey32{}); }), platform::kNoCryptoText);
}
