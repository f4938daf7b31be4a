/*
 * Checks the string helpers by plain input and expected result; the tests share no fixture or
 * state and can run in any order. Many inputs mix ASCII with Turkish letters, the euro sign or
 * emoji, so a helper that took one byte for one character would fail. Byte escapes are used where
 * the exact encoding is the point.
 */
#include "core/StrUtils.h"

#include <gtest/gtest.h>

TEST(StrUtils, TrimRemovesControlCharactersAndBlanksOnly) {
    EXPECT_EQ(Trim(" \t\r\n abc \x01"), "abc");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x"); // a no-break space is above U+0020
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
}

TEST(StrUtils, AsciiFoldingLeavesTurkishLettersAlone) {
    EXPECT_TRUE(SameTextAscii("Admin", "aDMIN"));
    EXPECT_FALSE(SameTextAscii("Ü", "ü"));
    EXPECT_FALSE(SameTextAscii("İ", "i"));
    EXPECT_EQ(AsciiUpperCase("abcçı"), "ABCçı");
    EXPECT_EQ(AsciiLowerCase("ABCÇİ"), "abcÇİ");
    // Case must be ignored for this to hold: by raw bytes "a" (0x61) would come after "B" (0x42).
    EXPECT_LT(CompareTextAscii("a", "B"), 0);
    EXPECT_GT(CompareTextAscii("ab", "A"), 0);
}

TEST(StrUtils, Utf16LengthCountsSurrogatePairsTwice) {
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16Length("şifre"), 5u);
    EXPECT_EQ(Utf16Length("€"), 1u);
    EXPECT_EQ(Utf16Length("✅"), 1u);
    EXPECT_EQ(Utf16Length("💾"), 2u);
}

TEST(StrUtils, SplitKeepsEmptyPieces) {
    EXPECT_EQ(SplitString("a||b|", "|"), (std::vector<std::string>{"a", "", "b", ""}));
    // The result has one piece more than there are separators, so empty input still gives one
    // empty piece.
    EXPECT_EQ(SplitString("", "|"), (std::vector<std::string>{""}));
    EXPECT_EQ(StringReplaceAll("a'b'c", "'", "''"), "a''b''c");
}

TEST(StrUtils, TryStrToIntAcceptsWholeNumbersOnly) {
    int32_t v = 7;
    EXPECT_TRUE(TryStrToInt("1433", v));
    EXPECT_EQ(v, 1433);
    EXPECT_TRUE(TryStrToInt("-5", v));
    EXPECT_EQ(v, -5);
    EXPECT_TRUE(TryStrToInt("+5", v));
    // 99999999999 is all digits but exceeds the int32_t maximum of 2147483647.
    for (const char* bad : {"", " 1", "1 ", "1.5", "abc", "99999999999", "+-1"}) {
        EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    }
}

TEST(StrUtils, PathsKeepTurkishNames) {
    std::string name = "Yedekler/Günlük Şirket";
    EXPECT_EQ(PathToUtf8(PathFromUtf8(name)), name);
}

TEST(StrUtils, ReplaceInvalidUtf8KeepsWellFormedText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Günlük € 😀", "Günlük € 😀"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                 // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {std::string("\0", 1), std::string("\0", 1)},
    };
    // In these cases a malformed sequence costs one U+FFFD per byte, and the "x" after four bad
    // bytes survives.
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out);
    }
}

TEST(StrUtils, HtmlEscape) {
    EXPECT_EQ(HtmlEscape("a<b>&\"c\"'d' Çağrı"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39; Çağrı");
    EXPECT_EQ(HtmlEscape(""), "");
}
