/*
 * Checks the JSON layer from writing text to replacing files on disk. The first tests fix the
 * exact bytes of the file and compact layouts, the string escapes and the number notation. Parsing
 * is then tested for what it refuses, for member order and for its nesting limit. The member
 * readers turn parsed values into strings, integers and booleans, and separate a missing member
 * from one of the wrong type. The last test writes, reads and renames real files in a temporary
 * folder under a fixed clock.
 */
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(JsonText, FileLayout) {
    TJson root = TJson::object();
    root["tasks"] = TJson::array();
    TJson item = TJson::object();
    item["name"] = "Günlük / yedek";
    item["port"] = 1433;
    item["on"] = true;
    item["list"] = TJson::array({"a", "b"});
    item["empty"] = TJson::object();
    root["tasks"].push_back(item);
    root["settings"] = TJson::object();
    root["time"] = 46371.5;
    root["none"] = nullptr;
    // The file form starts with a byte order mark, breaks lines with CRLF, indents by two spaces,
    // escapes "/" and keeps members in the order they were added. An empty object still takes two
    // lines.
    EXPECT_EQ(FormatJsonFile(root), "\xEF\xBB\xBF{\r\n"
                                    "  \"tasks\": [\r\n"
                                    "    {\r\n"
                                    "      \"name\": \"Günlük \\/ yedek\",\r\n"
                                    "      \"port\": 1433,\r\n"
                                    "      \"on\": true,\r\n"
                                    "      \"list\": [\r\n"
                                    "        \"a\",\r\n"
                                    "        \"b\"\r\n"
                                    "      ],\r\n"
                                    "      \"empty\": {\r\n"
                                    "      }\r\n"
                                    "    }\r\n"
                                    "  ],\r\n"
                                    "  \"settings\": {\r\n"
                                    "  },\r\n"
                                    "  \"time\": 46371.5,\r\n"
                                    "  \"none\": null\r\n"
                                    "}");
    EXPECT_EQ(FormatJsonFile(TJson::object()), "\xEF\xBB\xBF{\r\n}");
    // The compact form of the same tree has no byte order mark and writes an empty object as {},
    // but escapes "/" just the same.
    EXPECT_EQ(FormatJsonCompact(root), "{\"tasks\":[{\"name\":\"Günlük \\/ yedek\",\"port\":1433,\"on\":true,"
                                       "\"list\":[\"a\",\"b\"],\"empty\":{}}],\"settings\":{},"
                                       "\"time\":46371.5,\"none\":null}");
}

TEST(JsonText, StringEscapesAndTheTextReadsBack) {
    // 23 is the byte count of the first part: eleven single characters, a blank, two letters of 2
    // bytes, one sign of 3 and one of 4. The second part needs its length because it starts with a
    // NUL.
    std::string text = std::string("\"\\/\b\f\n\r\t\x01\x1F\x7F ğİ€😀", 23) + std::string("\0z", 2);
    std::string quoted = QuoteJsonString(text);
    // Only control characters below 0x20 are escaped; 0x7F and the non-ASCII letters are written
    // as they are.
    EXPECT_EQ(quoted, std::string("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001F\x7F ğİ€😀\\u0000z\""));
    auto back = ParseJsonText(quoted);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<std::string>(), text);
    // Bytes that are no UTF-8 would make the file unreadable: they become U+FFFD.
    EXPECT_EQ(QuoteJsonString("a\xFF"
                              "b\xC3"),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

TEST(JsonText, NumbersInGeneralNotation) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {46371.5, "46371.5"},
        {46371.123456789012345, "46371.123456789"},
        {0.1, "0.1"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20, "1E20"},
    };
    // Values carry at most 15 significant digits, without trailing zeros. 123456789012345 just
    // fits; one digit more rounds to 1.23456789012346 and needs the exponent E15. On the small
    // side 0.00001 stays plain and 0.000001 becomes 1E-6.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatJsonNumber(c.value), c.text);
    }
}

TEST(JsonText, ParsingSkipsTheByteOrderMarkAndRejectsNonJson) {
    auto v = ParseJsonText("\xEF\xBB\xBF{\"a\": 1}");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"], 1);
    // Blank input, a byte order mark alone, text after the value and single quotes are all
    // refused.
    for (const char* bad : {"", "   ", "{", "{\"a\":1} x", "\xEF\xBB\xBF", "{'a':1}"}) {
        EXPECT_FALSE(ParseJsonText(bad)) << bad;
    }
    auto order = ParseJsonText("{\"z\":1,\"a\":2,\"m\":3}");
    ASSERT_TRUE(order);
    std::string keys;
    for (auto it = order->begin(); it != order->end(); ++it) {
        keys += it.key();
    }
    // Members keep the order of the text; a parser that sorts them would give "amz".
    EXPECT_EQ(keys, "zam");

    // Nesting: 256 levels read, one more is unreadable; brackets and escaped
    // quotes inside strings do not count.
    auto nested = [](int levels, const std::string& inner) {
        return std::string(static_cast<size_t>(levels), '[') + inner +
               std::string(static_cast<size_t>(levels), ']');
    };
    // As JSON this is a string holding six opening brackets, an escaped quote and an escaped
    // backslash. Counting those brackets, or taking the escaped quote for the end of the string,
    // would push the 256-level case over the limit.
    const std::string brackets = R"("[[[{{\"\\[")";
    EXPECT_TRUE(ParseJsonText(nested(256, "")));
    EXPECT_TRUE(ParseJsonText(nested(256, brackets)));
    auto one = ParseJsonText(nested(1, brackets));
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[0], "[[[{{\"\\[");
    EXPECT_FALSE(ParseJsonText(nested(257, "")));
    EXPECT_FALSE(ParseJsonText(nested(257, brackets)));
    // Extremely deep input must also come back as a refusal and not exhaust the stack.
    EXPECT_FALSE(ParseJsonText("{\"a\":" + nested(100000, "") + "}"));
}

TEST(JsonText, MemberConversions) {
    TJson o = *ParseJsonText(R"({"s":"metin","n":42,"f":1.5,"si":"1433","sb":"x12","b":true,"nul":null,
        "big":3000000000,"o":{},"a":[]})");
    EXPECT_EQ(JsonReadString(o, "s"), "metin");
    // Numbers are accepted where text is asked for, and digits in a string where an integer is
    // asked for.
    EXPECT_EQ(JsonReadString(o, "n"), "42");
    EXPECT_EQ(JsonReadString(o, "f"), "1.5");
    // A null member counts as absent, so the default applies just as for a name that is not there.
    EXPECT_EQ(JsonReadString(o, "nul", "varsayılan"), "varsayılan");
    EXPECT_EQ(JsonReadString(o, "yok", "varsayılan"), "varsayılan");
    EXPECT_EQ(JsonReadInt(o, "n"), 42);
    EXPECT_EQ(JsonReadInt(o, "si"), 1433);
    EXPECT_EQ(JsonReadInt(o, "nul", 587), 587);
    EXPECT_TRUE(JsonReadBool(o, "b", false));
    EXPECT_TRUE(JsonReadBool(o, "nul", true));
    EXPECT_TRUE(JsonMemberAbsent(o, "nul"));
    EXPECT_FALSE(JsonMemberAbsent(o, "s"));
    EXPECT_EQ(JsonValueText(o["b"]), "true");
    EXPECT_EQ(JsonValueText(o["n"]), "42");
    EXPECT_EQ(JsonValueText(o["s"]), "metin");

    // Without a default a missing member is an error. A default covers absence only: "b" read as a
    // string and "s" read as a boolean still throw. 1.5 is not rounded, and 3000000000 lies beyond
    // a 32-bit int.
    struct Bad {
        std::function<void()> read;
        const char* message;
    } bad[] = {
        {[&] { JsonReadString(o, "yok"); }, "\"yok\" alanı eksik"},
        {[&] { JsonReadString(o, "nul"); }, "\"nul\" alanı eksik"},
        {[&] { JsonReadString(o, "o"); }, "\"o\" alanının değeri geçersiz"},
        {[&] { JsonReadString(o, "b", ""); }, "\"b\" alanının değeri geçersiz"},
        {[&] { JsonReadInt(o, "sb"); }, "\"sb\" alanının değeri geçersiz"},
        {[&] { JsonReadInt(o, "f"); }, "\"f\" alanının değeri geçersiz"},
        {[&] { JsonReadInt(o, "big"); }, "\"big\" alanının değeri geçersiz"},
        {[&] { JsonReadBool(o, "s", true); }, "\"s\" alanının değeri geçersiz"},
        {[&] { JsonReadArray(o, "o"); }, "\"o\" alanının değeri geçersiz"},
        {[&] { JsonReadObject(o, "a"); }, "\"a\" alanının değeri geçersiz"},
        {[&] { JsonReadArray(o, "yok"); }, "\"yok\" alanı eksik"},
    };
    for (const auto& b : bad) {
        try {
            b.read();
            // Without this line a read that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no error for " << b.message;
        } catch (const EKestrivoError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

TEST(JsonText, FilesAreReplacedWholeAndUnreadableOnesSetAside) {
    TTempDir dir;
    std::string file = PathToUtf8(dir / "Alt Klasör/ayar.json");
    // The folder does not exist yet and is created on the way. Reading strips the byte order mark.
    ReplaceFileContent(file, "\xEF\xBB\xBFilk");
    EXPECT_EQ(ReadTextFile(file), "ilk");
    ReplaceFileContent(file, "ikinci \xFE");
    EXPECT_EQ(ReadTextFile(file), "ikinci \xEF\xBF\xBD");
    // One entry in the folder means that replacing the content left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Alt Klasör"), fs::directory_iterator()), 1);
    EXPECT_THROW(ReadTextFile(PathToUtf8(dir / "yok.json")), EKestrivoError);

    // The new name contains the current time, so the clock is fixed to make it predictable.
    TScopedClock clock(EncodeDateTime(2026, 3, 4, 5, 6, 7));
    std::string aside = SetAsideUnreadableFile(file);
    EXPECT_EQ(aside, file + ".bad-20260304_050607");
    EXPECT_FALSE(fs::exists(PathFromUtf8(file)));
    // The stray byte is still on disk: ReadTextFile replaces it only in the text it returns, and
    // setting the file aside keeps its bytes.
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), "ikinci \xFE");
    ReplaceFileContent(file, "üçüncü");
    // The clock stands still, so the first name is taken and the second file gets "-2" instead of
    // overwriting it.
    EXPECT_EQ(SetAsideUnreadableFile(file), file + ".bad-20260304_050607-2");
    // The call before moved the file away, so there is nothing left to rename.
    EXPECT_THROW(SetAsideUnreadableFile(file), EKestrivoError);
}
