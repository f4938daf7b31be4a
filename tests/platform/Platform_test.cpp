// The platform facilities on the real OS: Linux natively, Windows under wine.
#include "platform/AtomicFile.h"
#include "platform/FileAppend.h"
#include "platform/Guid.h"
#include "platform/LocalTime.h"
#include "platform/Regional.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

TEST(Platform, GuidHasRegistryFormAndIsUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = platform::NewGuidString();
        ASSERT_EQ(g.size(), 38u);
        EXPECT_EQ(g[0], '{');
        EXPECT_EQ(g[37], '}');
        for (size_t k = 1; k < 37; ++k) {
            if (k == 9 || k == 14 || k == 19 || k == 24) {
                EXPECT_EQ(g[k], '-') << g;
            } else {
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[k])) &&
                            !std::islower(static_cast<unsigned char>(g[k])))
                    << g;
            }
        }
        EXPECT_TRUE(seen.insert(g).second);
    }
}

TEST(Platform, ExecutablePathNamesThisProgram) {
    auto exe = platform::ExecutablePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_NE(exe.filename().string().find("test_platform"), std::string::npos);
}

TEST(Platform, EnvironmentAndComputerName) {
    EXPECT_FALSE(platform::GetEnv("KESTRIVO_SURELY_UNSET_VARIABLE").has_value());
    auto path = platform::GetEnv("PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->empty());
    EXPECT_FALSE(platform::ComputerName().empty());
    EXPECT_EQ(platform::UserDataFolder().filename().string(), "Kestrivo");
}

TEST(Platform, SetEnvSetsAndRemoves) {
    const std::string name = "KESTRIVO_TEST_SETENV";
    platform::SetEnv(name, "Günlük değer");
    EXPECT_EQ(platform::GetEnv(name), std::optional<std::string>("Günlük değer"));
    platform::SetEnv(name, std::nullopt);
    EXPECT_FALSE(platform::GetEnv(name).has_value());
    platform::SetEnv(name, std::nullopt); // removing what is not there is no error
}

TEST(Platform, PathCharacters) {
    EXPECT_TRUE(platform::IsValidPathText("Yedekler/Günlük"));
    EXPECT_FALSE(platform::IsValidPathText(std::string("a\0b", 3)));
}

TEST(Platform, LocalNowIsPlausible) {
    auto now = platform::LocalNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.hour, 23);
}

TEST(Platform, LocaleComparisonIgnoresCase) {
    EXPECT_EQ(platform::CompareTextUserLocale("Sales", "sales"), 0);
    EXPECT_LT(platform::CompareTextUserLocale("master", "Sales"), 0);
    EXPECT_GT(platform::CompareTextUserLocale("model", "MASTER"), 0);
    EXPECT_EQ(platform::CompareTextUserLocale("ÇAĞŞÖÜ", "çağşöü"), 0);
    EXPECT_NE(platform::CompareTextUserLocale("a", "ab"), 0);
}

TEST(Platform, RegionalFormatsWhenPresentAreComplete) {
    if (auto r = platform::UserRegionalFormats()) {
        EXPECT_FALSE(r->shortDateFormat.empty());
        EXPECT_FALSE(r->longTimeFormat.empty());
        EXPECT_FALSE(r->decimalSeparator.empty());
    } else {
        SUCCEED() << "no user locale chosen";
    }
}

TEST(Platform, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kestrivo-atomic-" + platform::NewGuidString().substr(1, 8));
    std::filesystem::create_directories(dir);
    auto file = dir / "config.json";
    platform::WriteFileAtomically(file, "first", true);
    platform::WriteFileAtomically(file, std::string("second\0x", 8), true);
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(content, std::string("second\0x", 8));
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(platform::WriteFileAtomically(dir / "missing" / "x", "y", false), std::runtime_error);
    std::filesystem::remove_all(dir);
}

TEST(Platform, AppendUnlessOverChecksTheSizeBeforeWriting) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kestrivo-append-" + platform::NewGuidString().substr(1, 8));
    std::filesystem::create_directories(dir);
    auto file = dir / "x.log";
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(platform::AppendToFileExclusiveUnlessOver(file, "abc", 0)); // created: size 0 is not over 0
    EXPECT_TRUE(platform::AppendToFileExclusiveUnlessOver(file, "de", 3));  // exactly at the limit
    EXPECT_FALSE(platform::AppendToFileExclusiveUnlessOver(file, "f", 4));  // 5 bytes: over
    EXPECT_EQ(read(), "abcde");
    platform::AppendToFileExclusive(file, "f");
    EXPECT_EQ(read(), "abcdef");
    EXPECT_THROW(platform::AppendToFileExclusive(dir / "missing" / "x.log", "y"), std::runtime_error);
    std::filesystem::remove_all(dir);
}
