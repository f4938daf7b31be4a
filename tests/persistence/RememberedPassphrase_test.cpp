// The remembered sealing passphrase: kept in config.json in protected form
// only, read back by a later start of the program, gone when forgotten.
#include "persistence/RememberedPassphrase.h"

#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "security/ProtectedString.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Follows a passphrase through Store, Recall and Forget, with a real configuration file between
// the steps. Each new TConfigManager on the same path plays a fresh start of the program, so what
// it sees must have come from disk. Recall depends on two settings together:
// RememberPasswordForScheduledTasks must be "true" and SealPassphrase must hold text that can be
// unprotected here.
const std::string kPassphrase = "Çok gizli mühür parolası";

class RememberedPassphraseTest : public ::testing::Test {
protected:
    std::string ConfigFile() const { return PathToUtf8(FDir / "Config/config.json"); }
    std::string ReadConfig() const { return ReadFileBytes(FDir / "Config/config.json"); }

    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TTempDir FDir;
    // Built from FDir, so it has to stay declared after it.
    TAuthManager FAuth{PathToUtf8(FDir / "Config/auth.json")};
};

} // namespace

TEST_F(RememberedPassphraseTest, KeptProtectedReadByTheNextStartAndForgotten) {
    {
        // The inner scope ends this manager before the file is read, so nothing held in memory can
        // help the second one.
        TConfigManager config(ConfigFile(), FAuth);
        config.SetSetting("ShowNotifications", "false");
        TRememberedPassphrase remembered(config, FAuth);
        EXPECT_EQ(remembered.Recall(), std::nullopt);
        remembered.Store(kPassphrase);
    }
    // Never in the clear: neither the whole passphrase nor a word of it.
    const std::string file = ReadConfig();
    EXPECT_EQ(file.find(kPassphrase), std::string::npos);
    EXPECT_EQ(file.find("mühür"), std::string::npos);
    // Without this, a file that never received the passphrase would pass the two checks above.
    EXPECT_NE(file.find("\"SealPassphrase\""), std::string::npos);

    TConfigManager config(ConfigFile(), FAuth);
    // The test never set this itself: Store switched it on.
    EXPECT_EQ(config.GetSetting("RememberPasswordForScheduledTasks", "?"), "true");
    EXPECT_EQ(config.GetSetting("ShowNotifications", "?"), "false"); // the others are kept
    TRememberedPassphrase remembered(config, FAuth);
    EXPECT_EQ(remembered.Recall(), kPassphrase);

    remembered.Forget();
    EXPECT_EQ(remembered.Recall(), std::nullopt);
    EXPECT_EQ(ReadConfig().find("SealPassphrase"), std::string::npos);
    // A third manager shows that Forget changed the file and not just the settings in memory.
    TConfigManager reread(ConfigFile(), FAuth);
    EXPECT_EQ(reread.GetSetting("RememberPasswordForScheduledTasks", "?"), "false");
    EXPECT_EQ(TRememberedPassphrase(reread, FAuth).Recall(), std::nullopt);
}

// Only a passphrase this user kept here, with the setting on, is given back.
TEST_F(RememberedPassphraseTest, NothingUsableIsNone) {
    struct TCase {
        const char* Name;
        // nullptr leaves the setting out altogether, which must count as off.
        const char* Remember;
        // Written to the file exactly as given, so the "hand-edited" case holds plain text that
        // was never protected.
        std::string Kept;
    } cases[] = {
        {"setting off", "false", ProtectString(kPassphrase)},
        {"setting missing", nullptr, ProtectString(kPassphrase)},
        {"nothing kept", "true", ""},
        {"hand-edited", "true", kPassphrase},
        {"another machine's", "true", "AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA"},
    };
    for (const TCase& c : cases) {
        TConfigManager config(ConfigFile(), FAuth);
        // The cases share one config.json. Without this, "setting missing" would still find the
        // "false" of the case before it.
        config.RemoveSetting("RememberPasswordForScheduledTasks");
        if (c.Remember != nullptr) {
            config.SetSetting("RememberPasswordForScheduledTasks", c.Remember);
        }
        config.SetSetting("SealPassphrase", c.Kept);
        EXPECT_EQ(TRememberedPassphrase(config, FAuth).Recall(), std::nullopt) << c.Name;
    }
}
