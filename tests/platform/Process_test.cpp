// Splitting a command line by the Microsoft C runtime's rules. (Starting
// processes is exercised with the stand-in client in the backup tests.)
#include "platform/Process.h"

#include <gtest/gtest.h>

TEST(Process, SplitsByTheCRuntimeRules) {
    using Args = std::vector<std::string>;
    struct Case {
        std::string line;
        Args args;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"\"with blank\" x", {"with blank", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"\" \"\"", {"", ""}},
        {"C:\\dir\\x.exe \\\\server\\share\\", {"C:\\dir\\x.exe", "\\\\server\\share\\"}},
        {"a\\\\\\\"b", {"a\\\"b"}},             // 3 backslashes + quote: 1 backslash, literal quote
        {"\"a\\\\\" b", {"a\\", "b"}},          // 2 backslashes + quote: 1 backslash, quote closes
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}}, // escaped quotes inside quotes
        {"\"a\"\"b c\" d", {"a\"b c", "d"}},    // two quotes inside quotes give one and stay quoted
        {"\"open to the end", {"open to the end"}},
        {"Günlük \"Yedek Şubat\"", {"Günlük", "Yedek Şubat"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
    }
}
