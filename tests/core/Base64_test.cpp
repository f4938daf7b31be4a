/*
 * Checks Base64 in both directions: encoding with CRLF after each full line of 76 characters, and
 * decoding that passes over foreign characters.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesWithLineBreaksEvery76Characters) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xFB\xFF", "+/8="},
        // 57 bytes fill exactly one line of 76 characters: the break follows it.
        {std::string(57, '\0'), std::string(76, 'A') + "\r\n"},
        {std::string(58, '\0'), std::string(76, 'A') + "\r\nAA=="},
        {std::string(114, '\0'), std::string(76, 'A') + "\r\n" + std::string(76, 'A') + "\r\n"},
    };
    for (const auto& c : cases) {
        // Running each row both ways also proves that the decoder copes with the line breaks the
        // encoder inserts.
        EXPECT_EQ(EncodeBase64Lines(c.bytes), c.text) << c.bytes.size();
        EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.bytes.size();
    }
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
    EXPECT_EQ(DecodeBase64("Zm9v\r\nYm Fy\n"), "foobar");
    EXPECT_EQ(DecodeBase64("Z*m:9v-Y!g=="), "foob");
    EXPECT_EQ(DecodeBase64("Zm9vYg"), "foob"); // missing padding
    // The UTF-8 bytes of these letters lie outside the alphabet too, so nothing is left to decode.
    EXPECT_EQ(DecodeBase64("şğ\r\n"), "");
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    // 256 bytes become 344 characters, so this round trip crosses four line breaks and ends in
    // padding.
    EXPECT_EQ(DecodeBase64(EncodeBase64Lines(all)), all);
}
