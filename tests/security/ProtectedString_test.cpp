// The protected-string form on the real platform protection (the Windows
// data-protection service under wine).
#include "core/Base64.h"
#include "core/StrUtils.h"
#include "platform/DataProtection.h"
#include "security/ProtectedString.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

// Covers a single byte, multi-byte letters and a text long enough to fill several lines.
TEST(ProtectedString, RoundTripAndEmptyForms) {
    TScopedKeyFolder keys;
    for (const std::string& text :
         {std::string("p"), std::string("Çok gizli şifre: İıĞğÜüŞşÖöÇç €"), std::string(1000, 'x')}) {
        std::string form = ProtectString(text);
        EXPECT_FALSE(form.empty());
        // A single letter may turn up in Base64 by chance, so only longer texts are searched for.
        if (text.size() > 1) {
            EXPECT_EQ(form.find(text), std::string::npos);
        }
        for (const std::string& line : SplitString(form, "\r\n")) {
            EXPECT_LE(line.size(), 76u);
        }
        EXPECT_EQ(UnprotectString(form), text);
        EXPECT_NE(ProtectString(text), form); // a new form every time
    }
    EXPECT_EQ(ProtectString(""), "");
    EXPECT_EQ(UnprotectString(""), "");
}

// 57 bytes make 76 Base64 characters, exactly one line. A blob that is a multiple of 57 therefore
// ends on a full line, which must still get its line break.
TEST(ProtectedString, BlobOfWholeLinesEndsWithLineBreak) {
    TScopedKeyFolder keys;
    bool found = false;
    // The blob is longer than the text by an amount the test does not assume, so it tries lengths
    // until one fits. Even if blobs grew in steps of 16 bytes, 57 steps or 912 lengths would reach
    // every remainder.
    for (size_t length = 1; length < 1200 && !found; ++length) {
        std::string text(length, 'k');
        std::string form = ProtectString(text);
        if (DecodeBase64(form).size() % 57 != 0) {
            continue;
        }
        found = true;
        ASSERT_GE(form.size(), 78u);
        EXPECT_EQ(form.substr(form.size() - 2), "\r\n");
        // 57 divides by 3, so the last character before the line break cannot be padding.
        EXPECT_NE(form[form.size() - 3], '=');
        EXPECT_EQ(UnprotectString(form), text);
    }
    // Without this the test would pass when no length fitted and nothing was checked.
    EXPECT_TRUE(found);
}

TEST(ProtectedString, ForeignOrEditedTextsGiveEmpty) {
    TScopedKeyFolder keys;
    std::string form = ProtectString("parola");
    EXPECT_EQ(UnprotectString("parola"), "");       // typed in by hand
    EXPECT_EQ(UnprotectString("!!!\r\n"), "");      // nothing of the alphabet
    // Eight characters are two whole Base64 groups, so the rest still decodes but lacks its first
    // six bytes.
    EXPECT_EQ(UnprotectString(form.substr(8)), ""); // cut short
    EXPECT_EQ(UnprotectString(EncodeBase64Lines(std::string(200, 'z'))), "");

    // Another user's key (the key file of another account).
    TScopedKeyFolder otherUser;
    // False means that the key folder cannot be switched, so the last check would still run with
    // the same key.
    if (!platform::SetDataProtectionKeyFolder(otherUser.Dir() / "Kestrivo")) {
        GTEST_SKIP() << "the keys belong to the Windows account";
    }
    EXPECT_EQ(UnprotectString(form), "");
}
