// The registry on the real system: Windows' registry under wine, the per-user
// JSON store on Linux (in a temporary configuration folder).
#include "platform/Registry.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The key sits two levels below SOFTWARE, so creating it also brings its parent into being. That
// is why the cleanup has two keys to delete.
const char* const kTestKey = "SOFTWARE\\KestrivoTest\\Registry";

// Starts and ends each test without the test key. Members are built before SetUp and destroyed
// after TearDown, so both cleanups run while the configuration folder is redirected and never
// touch the user's own store on Linux.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // Deletes the child before its parent, because Windows' plain key deletion refuses a key that
    // still has subkeys. The results are ignored: DeleteKey answers false for a key that is not
    // there, which is the usual case in SetUp.
    static void Remove() {
        RegistryKey::DeleteKey(RegistryHive::CurrentUser, kTestKey);
        RegistryKey::DeleteKey(RegistryHive::CurrentUser, "SOFTWARE\\KestrivoTest");
    }

    // Must stay declared before FXdg, whose initializer reads this folder's path. Members are
    // destroyed in reverse order, so the environment override ends before the folder object does.
    testing_support::TTempDir FConfig;
    testing_support::TScopedEnv FXdg{"XDG_CONFIG_HOME", FConfig.Utf8()};
};

TEST_F(RegistryTest, MissingKeyOpensOnlyForWriting) {
    // Neither reading mode may create the key as a side effect. If one did, it would return a key
    // here instead of null.
    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Read), nullptr);
    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::ReadDelete), nullptr);
    auto created = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->ValueNames().empty());
    // Closes the writing handle first, so the reads below go through a key opened afresh and prove
    // that an empty key outlives the handle that made it.
    created.reset();
    auto read = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Read);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->ValueExists("x"));
    // A missing value is answered with nullopt, not with an exception; the exception is kept for a
    // value of the wrong type.
    EXPECT_EQ(read->ReadString("x"), std::nullopt);
    // The first deletion finds the key and the second does not, so the return value tells whether
    // something was deleted. The handle in read is still open at this point and must not prevent
    // the deletion.
    EXPECT_TRUE(RegistryKey::DeleteKey(RegistryHive::CurrentUser, kTestKey));
    EXPECT_FALSE(RegistryKey::DeleteKey(RegistryHive::CurrentUser, kTestKey));
}

TEST_F(RegistryTest, ValuesKeepOrderTextAndCaseInsensitiveNames) {
    {
        // The inner scope closes the writer, so everything checked below is read through a second
        // handle.
        auto key = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write);
        ASSERT_NE(key, nullptr);
        key->WriteString("MSSQL_SALES", "first");
        // Mixes letters outside ASCII with a quote and a backslash, which JSON has to escape, so a
        // slip in encoding or escaping shows up in the comparison further down.
        key->WriteString("Zeta", "Türkçe ğüşıöç İ \"quoted\" \\ /");
        key->WriteString("alpha", "");
        // Five writes leave four values: this one lands on MSSQL_SALES, replaces its text, and
        // keeps both the spelling and the place of the first write.
        key->WriteString("mssql_sales", "replaced"); // same value, other case
        key->WriteInteger("Number", 42);
    }
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Read);
    ASSERT_NE(key, nullptr);
    // The file store keeps the order of first writing; Windows enumerates in its
    // own order (wine sorts), so there only the names are compared.
    std::vector<std::string> names = key->ValueNames();
    std::vector<std::string> expected{"MSSQL_SALES", "Zeta", "alpha", "Number"};
    // StoreFile gives a path only where keys live in files, so an empty answer means the system
    // registry. Both lists are then sorted by byte value, capitals first: MSSQL_SALES, Number,
    // Zeta, alpha.
    if (!RegistryKey::StoreFile(RegistryHive::CurrentUser, kTestKey)) {
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(names, expected);
    // A third spelling, used by neither write, must still find the value.
    EXPECT_EQ(key->ReadString("MSSQL_sales"), "replaced");
    EXPECT_EQ(key->ReadString("Zeta"), "Türkçe ğüşıöç İ \"quoted\" \\ /");
    EXPECT_EQ(key->ReadString("alpha"), "");
    EXPECT_TRUE(key->ValueExists("ALPHA"));
    // Reading an integer as text throws instead of converting it or answering nullopt. FAIL covers
    // the case where nothing is thrown, and the exact message is compared because it names the
    // value.
    try {
        key->ReadString("Number");
        FAIL() << "a number read as text must fail";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "'Number' değeri için geçersiz veri türü");
    }
}

TEST_F(RegistryTest, DeleteValueNeedsTheKey) {
    {
        auto key = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write);
        ASSERT_NE(key, nullptr);
        key->WriteString("a", "1");
        key->WriteString("b", "2");
    }
    // ReadDelete opens the key only because the block above created it; it does not create one
    // itself.
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::ReadDelete);
    ASSERT_NE(key, nullptr);
    // Deleting "A" removes the value written as "a", so the second deletion finds nothing and
    // answers false. Only "b" is left.
    EXPECT_TRUE(key->DeleteValue("A"));
    EXPECT_FALSE(key->DeleteValue("a"));
    EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"b"}));
}

TEST_F(RegistryTest, MachineHiveReadsAnswerMissingWhereThereIsNone) {
    // Force64 asks for the 64-bit view, so a 32-bit build on 64-bit Windows is not redirected to
    // the 32-bit copy of the SOFTWARE branch.
    auto machine =
        RegistryKey::Open(RegistryHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                          RegistryAccess::Read, RegistryView::Force64);
    // The current user's store file serves as the sign of which backend is in use. The file store
    // has no machine hive: opening it gives null even for writing, where a user key would have
    // been created.
    if (RegistryKey::StoreFile(RegistryHive::CurrentUser, kTestKey)) {
        EXPECT_EQ(machine, nullptr);
        EXPECT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, "SOFTWARE\\X", RegistryAccess::Write),
                  nullptr);
    } else {
        ASSERT_NE(machine, nullptr);
        // The fallback turns a missing ProductName into a failed expectation instead of an access
        // to an empty optional.
        EXPECT_FALSE(machine->ReadString("ProductName").value_or("").empty());
    }
}

// The JSON store's own promises: owner-only files, atomic replacement, and a
// damaged file kept aside rather than overwritten.
TEST_F(RegistryTest, FileStoreIsPrivateAndKeepsDamagedFiles) {
    auto file = RegistryKey::StoreFile(RegistryHive::CurrentUser, kTestKey);
    if (!file) {
        GTEST_SKIP() << "the system registry holds the keys here";
    }
    // The last part of the key names the JSON file and the parts before it become folders, all
    // below the redirected configuration folder.
    EXPECT_EQ(*file,
              FConfig.Path() / "Kestrivo" / "Registry" / "SOFTWARE" / "KestrivoTest" / "Registry.json");
    // A key part of ".." would climb out of the store's folder, so no path is given for it.
    EXPECT_EQ(RegistryKey::StoreFile(RegistryHive::CurrentUser, "SOFTWARE\\..\\x"), std::nullopt);
    EXPECT_EQ(RegistryKey::StoreFile(RegistryHive::LocalMachine, kTestKey), std::nullopt);
    {
        auto key = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write);
        ASSERT_NE(key, nullptr);
        key->WriteString("secret", "x");
    }
    // The mask drops the set-user, set-group and sticky bits, leaving exactly 0600 to compare. The
    // folder below needs 0700, as its owner must be able to enter it.
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Damaged files, one after the other (within the same second, most
    // likely): each is kept under a name of its own. Deep nesting is damage
    // too, refused before it can exhaust the stack.
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The first text lacks its closing brace. The second is balanced, so only its 100000 levels of
    // nesting can get it refused.
    const std::string damaged[] = {"{\"secret\": \"x\"", deep};
    for (const std::string& content : damaged) {
        testing_support::WriteFileBytes(*file, content);
        // A damaged file looks like a missing key to both reading modes. Only the opening for
        // writing below gives a key again, and an empty one.
        EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Read), nullptr);
        EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::ReadDelete),
                  nullptr);
        auto fresh = RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->ValueNames().empty());
    }
    // Directory order is unspecified, so contents are compared without order. A multiset also
    // counts copies, so a file kept twice fails the test just as a lost one does.
    std::multiset<std::string> aside;
    for (const auto& entry : fs::directory_iterator(file->parent_path())) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (entry.path().filename().string().rfind("Registry.json.bad-", 0) == 0) {
            aside.insert(testing_support::ReadFileBytes(entry.path()));
        }
    }
    EXPECT_EQ(aside, std::multiset<std::string>(std::begin(damaged), std::end(damaged)));

    // What an interrupted save left behind goes when the key opens for writing.
    fs::path leftover = fs::path(file->string() + ".tmp-1a2b3c4d");
    testing_support::WriteFileBytes(leftover, "yarım");
    // Backdating by two minutes makes the leftover look abandoned rather than part of a save still
    // under way. Only this aged case is checked here.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    ASSERT_NE(RegistryKey::Open(RegistryHive::CurrentUser, kTestKey, RegistryAccess::Write), nullptr);
    EXPECT_FALSE(fs::exists(leftover));
}

} // namespace
