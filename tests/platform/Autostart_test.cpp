// Starting the program at log-on, on the real system: the XDG autostart file
// in a temporary configuration folder on Linux, the current user's Run key
// of Windows' registry under wine.
#include "platform/Autostart.h"

#include "platform/Registry.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace platform;
namespace fs = std::filesystem;

namespace {

const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The keys of the file's [Desktop Entry] group; a line outside it, or one
// that is no key, fails the test.
std::map<std::string, std::string> DesktopEntry(const std::string& AText) {
    std::map<std::string, std::string> keys;
    size_t start = 0;
    bool group = false;
    while (start < AText.size()) {
        size_t end = AText.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line ends in a line feed";
        const std::string line = AText.substr(start, end - start);
        start = end == std::string::npos ? AText.size() : end + 1;
        if (!group) {
            EXPECT_EQ(line, "[Desktop Entry]");
            group = true;
            continue;
        }
        const size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

// Exec= read back as a desktop does: first the value's escapes (\\ \s \n \t
// \r), then one argument in double quotes, in which a backslash takes the
// next character of " ` $ \ as it is and %% is a percent sign. nullopt for
// anything else.
std::optional<std::string> ExecArgument(const std::string& AValue) {
    std::string text;
    for (size_t i = 0; i < AValue.size(); ++i) {
        if (AValue[i] != '\\') {
            text += AValue[i];
            continue;
        }
        if (++i == AValue.size()) {
            return std::nullopt;
        }
        const std::map<char, char> escapes{{'\\', '\\'}, {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}};
        auto found = escapes.find(AValue[i]);
        if (found == escapes.end()) {
            return std::nullopt;
        }
        text += found->second;
    }
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::nullopt;
    }
    std::string argument;
    const size_t close = text.size() - 1;
    for (size_t i = 1; i < close; ++i) {
        const char c = text[i];
        if (c == '\\' || c == '%') {
            if (i + 1 >= close) {
                return std::nullopt;
            }
            const char next = text[++i];
            if (c == '\\' ? std::string("\"`$\\").find(next) == std::string::npos : next != '%') {
                return std::nullopt;
            }
            argument += next;
        } else if (c == '"' || c == '`' || c == '$') {
            return std::nullopt; // must have had a backslash
        } else {
            argument += c;
        }
    }
    return argument;
}

class AutostartTest : public ::testing::Test {
protected:
    // A value Windows' registry already had is put back afterwards.
    void SetUp() override {
        if (CurrentAutostartKind() == AutostartKind::WindowsStartup) {
            if (auto key = RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Read)) {
                FSavedRunValue = key->ReadString("Kestrivo");
            }
        }
    }
    void TearDown() override {
        if (CurrentAutostartKind() != AutostartKind::WindowsStartup) {
            return;
        }
        DisableAutostart();
        if (FSavedRunValue) {
            RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Write)
                ->WriteString("Kestrivo", *FSavedRunValue);
        }
    }

    testing_support::TTempDir FConfig;
    testing_support::TScopedEnv FXdg{"XDG_CONFIG_HOME", FConfig.Utf8()};
    std::optional<std::string> FSavedRunValue;
};

} // namespace

TEST_F(AutostartTest, DesktopEntryIsWrittenReadBackAndRemoved) {
    if (CurrentAutostartKind() != AutostartKind::SessionLogin) {
        GTEST_SKIP() << "the registry holds the entry here";
    }
    const fs::path file = FConfig.Path() / "autostart" / "kestrivo.desktop";
    ASSERT_EQ(AutostartFile(), file);
    EXPECT_FALSE(AutostartEnabled());
    const struct {
        const char* Program;
        const char* Exec; // as written; nullptr: only read back
    } cases[] = {
        {"/opt/kestrivo/kestrivo", "\"/opt/kestrivo/kestrivo\""},
        {"/home/ali/Yedek Programı/kestrivo", "\"/home/ali/Yedek Programı/kestrivo\""},
        {"/opt/a\\b/$HOME/%f 100%/\"x\"/`id`/kestrivo",
         "\"/opt/a\\\\\\\\b/\\\\$HOME/%%f 100%%/\\\\\"x\\\\\"/\\\\`id\\\\`/kestrivo\""},
        {"/tmp/satır\nsonu\tve 'tırnak' ; & | < > * ? # ( ) ~/kestrivo", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program);
        EnableAutostart(PathFromUtf8(c.Program));
        EXPECT_TRUE(AutostartEnabled());
        std::map<std::string, std::string> keys = DesktopEntry(testing_support::ReadFileBytes(file));
        EXPECT_EQ(keys.size(), 4u);
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], "Kestrivo");
        EXPECT_EQ(keys["Hidden"], "false");
        if (c.Exec != nullptr) {
            EXPECT_EQ(keys["Exec"], c.Exec);
        }
        EXPECT_EQ(ExecArgument(keys["Exec"]), std::string(c.Program));
    }
    // No temporary file of the atomic write stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    DisableAutostart();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(AutostartEnabled());
    DisableAutostart(); // nothing there: nothing to do
}

TEST_F(AutostartTest, AnEntryHiddenByTheDesktopCountsAsOff) {
    if (CurrentAutostartKind() != AutostartKind::SessionLogin) {
        GTEST_SKIP() << "the registry holds the entry here";
    }
    EnableAutostart("/opt/kestrivo/kestrivo");
    const fs::path file = *AutostartFile();
    const std::string entry = testing_support::ReadFileBytes(file);
    std::string hidden = entry;
    hidden.replace(hidden.find("Hidden=false"), 12, "Hidden = true");
    testing_support::WriteFileBytes(file, hidden);
    EXPECT_FALSE(AutostartEnabled());
    // Hidden in another group is not the entry's.
    testing_support::WriteFileBytes(file, entry + "[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(AutostartEnabled());
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeFailsWithTheReasonAndLeavesItOff) {
    if (CurrentAutostartKind() != AutostartKind::SessionLogin) {
        GTEST_SKIP() << "the registry holds the entry here";
    }
    // The configuration folder is a file: nothing can be made below it, not even by root.
    const fs::path blocker = FConfig.Path() / "config";
    testing_support::WriteFileBytes(blocker, "");
    testing_support::TScopedEnv xdg("XDG_CONFIG_HOME", PathToUtf8(blocker));
    const std::string error = testing_support::ErrorText([] { EnableAutostart("/opt/kestrivo/kestrivo"); });
    EXPECT_EQ(error.rfind("Klasör oluşturulamadı: " + PathToUtf8(blocker / "autostart") + ": ", 0), 0u)
        << error;
    EXPECT_FALSE(AutostartEnabled());
}

TEST_F(AutostartTest, RunValueHoldsTheQuotedProgramAndIsRemoved) {
    if (CurrentAutostartKind() != AutostartKind::WindowsStartup) {
        GTEST_SKIP() << "no registry here";
    }
    EXPECT_EQ(AutostartFile(), std::nullopt);
    DisableAutostart();
    EXPECT_FALSE(AutostartEnabled());
    // An earlier "off" in Windows' own start-up list would keep the program from starting.
    RegistryKey::Open(RegistryHive::CurrentUser, kApprovedKey, RegistryAccess::Write)
        ->WriteInteger("Kestrivo", 3);

    EnableAutostart(PathFromUtf8("C:\\Program Files\\Kestrivo Yedekleme Ğİ\\kestrivo.exe"));
    EXPECT_TRUE(AutostartEnabled());
    auto run = RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Read);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->ReadString("Kestrivo"), "\"C:\\Program Files\\Kestrivo Yedekleme Ğİ\\kestrivo.exe\"");
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, kApprovedKey, RegistryAccess::Read)
                     ->ValueExists("Kestrivo"));

    DisableAutostart();
    EXPECT_FALSE(AutostartEnabled());
    EXPECT_FALSE(
        RegistryKey::Open(RegistryHive::CurrentUser, kRunKey, RegistryAccess::Read)->ValueExists("Kestrivo"));
    DisableAutostart();
}
