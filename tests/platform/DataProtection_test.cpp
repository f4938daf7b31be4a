// Per-user data protection on the real system: the Windows data-protection
// service under wine, AES-256-GCM with the key file elsewhere.
#include "platform/DataProtection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {
// The key kept in a temporary folder where the platform keeps it in a file.
class DataProtection : public ::testing::Test {
protected:
    // The return value tells whether this platform keeps its key in a file; tests about that file
    // skip when it is false. The folder need not exist yet, as the first ProtectData creates it.
    DataProtection() { FKeyInFile = platform::SetDataProtectionKeyFolder(FKeyDir / "Kestrivo"); }
    // The folder setting outlives the fixture. This body runs before FKeyDir is destroyed, so the
    // setting is withdrawn while the folder still exists.
    ~DataProtection() override { platform::SetDataProtectionKeyFolder(fs::path()); }
    TTempDir FKeyDir;
    bool FKeyInFile = false;
};
} // namespace

TEST_F(DataProtection, RoundTripsAnyBytes) {
    std::string binary;
    for (int i = 0; i < 256; ++i) {
        binary.push_back(static_cast<char>(i));
    }
    // The binary text includes a zero byte, so lengths must be carried along and not found by a
    // terminator. Empty input must also give a blob, and come back as an empty text rather than as
    // no value.
    for (const std::string& plain : {std::string("x"), std::string("Şifre: ğüşıöç İ"), binary,
                                     std::string(100000, 'q'), std::string()}) {
        auto blob = platform::ProtectData(plain);
        ASSERT_TRUE(blob.has_value());
        // A single letter could turn up in the blob by chance, so only longer texts are searched
        // for. substr stops at the end if there are fewer than 20 bytes.
        if (plain.size() >= 8) {
            EXPECT_EQ(blob->find(plain.substr(0, 20)), std::string::npos);
        }
        auto back = platform::UnprotectData(*blob);
        ASSERT_TRUE(back.has_value()) << plain.size();
        EXPECT_EQ(*back, plain);
    }
}

TEST_F(DataProtection, SameTextTwiceGivesDifferentBlobs) {
    auto a = platform::ProtectData("parola");
    auto b = platform::ProtectData("parola");
    ASSERT_TRUE(a && b);
    // Each call must use fresh randomness; with AES-GCM, repeating a nonce under one key would
    // break the protection.
    EXPECT_NE(*a, *b);
}

TEST_F(DataProtection, DamagedOrForeignBlobsGiveNothing) {
    auto blob = platform::ProtectData("gizli veri");
    ASSERT_TRUE(blob);
    // The cipher text and the integrity tag at the end are both checked.
    for (size_t back : {1, 25}) {
        std::string flipped = *blob;
        flipped[flipped.size() - back] = static_cast<char>(flipped[flipped.size() - back] ^ 0x01);
        EXPECT_FALSE(platform::UnprotectData(flipped)) << back;
    }
    EXPECT_FALSE(platform::UnprotectData(blob->substr(0, blob->size() - 1)));
    EXPECT_FALSE(platform::UnprotectData("elle yazılmış parola"));
    EXPECT_FALSE(platform::UnprotectData(""));
}

TEST_F(DataProtection, AnotherUsersKeyGivesNothing) {
    if (!FKeyInFile) {
        GTEST_SKIP() << "the keys belong to the Windows account";
    }
    auto blob = platform::ProtectData("başka kullanıcının parolası");
    ASSERT_TRUE(blob);
    TTempDir other;
    // Changing the folder plays a second user. The first key must not stay in use after this, or
    // the next check would succeed.
    platform::SetDataProtectionKeyFolder(other / "Kestrivo");
    EXPECT_FALSE(platform::UnprotectData(*blob));
    // Asking to decrypt creates no key; protecting does.
    EXPECT_FALSE(fs::exists(other / "Kestrivo"));
    auto mine = platform::ProtectData("benim");
    ASSERT_TRUE(mine);
    EXPECT_EQ(*platform::UnprotectData(*mine), "benim");
    // Going back must pick up the first key from its file again: the old blob opens and the other
    // user's does not.
    platform::SetDataProtectionKeyFolder(FKeyDir / "Kestrivo");
    EXPECT_FALSE(platform::UnprotectData(*mine));
    EXPECT_EQ(*platform::UnprotectData(*blob), "başka kullanıcının parolası");
}

TEST_F(DataProtection, KeyFileIsPrivateAndNeverReplaced) {
    if (!FKeyInFile) {
        GTEST_SKIP() << "the keys belong to the Windows account";
    }
    ASSERT_TRUE(platform::ProtectData("a"));
    fs::path keyFile = FKeyDir / "Kestrivo/DataProtection.key";
    ASSERT_TRUE(fs::is_regular_file(keyFile));
    // The 256-bit key and nothing else, with no header.
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    // Compared for equality, so a missing owner right fails as well as an extra one for others.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(FKeyDir / "Kestrivo").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // The key file must be the only entry: creating it may leave no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(FKeyDir / "Kestrivo"), fs::directory_iterator()), 1);

    // A damaged key file: protection refuses rather than replacing the key
    // that older secrets need.
    TTempDir damaged;
    // Five bytes where 32 are needed.
    WriteFileBytes(damaged / "Kestrivo/DataProtection.key", "short");
    platform::SetDataProtectionKeyFolder(damaged / "Kestrivo");
    EXPECT_THROW(platform::ProtectData("a"), std::runtime_error);
    // Unprotecting reports the unusable key as no value, whereas protecting throws.
    EXPECT_FALSE(platform::UnprotectData("\x01 anything at all, long enough to be a blob"));
    EXPECT_EQ(ReadFileBytes(damaged / "Kestrivo/DataProtection.key"), "short");
}
