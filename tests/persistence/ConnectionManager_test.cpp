// Saved connections on the real store: the Windows registry of the current
// user under wine, the per-user JSON store on Linux (in a temporary folder).
#include "persistence/ConnectionManager.h"

#include "core/JsonText.h"
#include "platform/Registry.h"
#include "security/ProtectedString.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

// Drives a connection manager through saving, listing, loading and deleting, and looks beneath it
// at the values it leaves under this key. A save travels from a TDatabaseConnection to JSON to one
// protected text value; RawValue with UnprotectString walks that path back, so tests can compare
// the stored form itself. The parameterised tests go the other way: they plant hand-made records
// and check what LoadConnection makes of them. The key is shared by the tests, so the fixture
// deletes it before and after each one.
const char* const kKey = "SOFTWARE\\OrvelBackup\\Connections";

class ConnectionManagerTest : public ::testing::Test {
protected:
    // Needed although TearDown cleans up too: a run that was aborted midway leaves values that
    // would turn up in GetSavedConnections and make NoKeyYet fail.
    void SetUp() override { RemoveKey(); }
    void TearDown() override { RemoveKey(); }
    static void RemoveKey() {
        // The inner key goes before the key that contains it. No result is looked at, because
        // SetUp normally runs this when neither key exists.
        RegistryKey::DeleteKey(RegistryHive::CurrentUser, kKey);
        RegistryKey::DeleteKey(RegistryHive::CurrentUser, "SOFTWARE\\OrvelBackup");
    }
    // The stored value, and its record with the outer protection removed.
    static std::string RawValue(const std::string& name) {
        // The two placeholders differ so that a failed comparison tells a missing value from a
        // missing key.
        auto key = RegistryKey::Open(RegistryHive::CurrentUser, kKey, RegistryAccess::Read);
        return key ? key->ReadString(name).value_or("<missing>") : "<no key>";
    }
    // The name is used as given, without the manager's replacement of characters, so pass one that
    // already has its stored form, such as "svc". Only the outer protection is added; a password
    // inside the JSON stays as the caller wrote it.
    static void WriteRecord(const std::string& name, const std::string& json) {
        // The result is dereferenced unchecked, so this relies on opening for writing to create
        // the key, which SetUp has just deleted.
        RegistryKey::Open(RegistryHive::CurrentUser, kKey, RegistryAccess::Write)
            ->WriteString(name, ProtectString(json));
    }
    // Works on its own copy. Used where two names are expected, so that the order in which they
    // are listed does not matter.
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::TTempDir FConfig;
    // FConfig must be declared above this member, whose initialiser reads its path. TearDown runs
    // before any member is destroyed, so the last RemoveKey still works on the temporary folder.
    testing_support::TScopedEnv FXdg{"XDG_CONFIG_HOME", FConfig.Utf8()};
    testing_support::TScopedKeyFolder FKeys;
    TConnectionManager FManager{nullptr};
};

TDatabaseConnection Connection(TDatabaseType type, const std::string& server, int32_t port,
                               const std::string& database, const std::string& user,
                               const std::string& password, bool windowsAuth) {
    // ConnectionString is not a parameter; a test that needs one sets it on the result.
    TDatabaseConnection c;
    c.DBType = type;
    c.Server = server;
    c.Port = port;
    c.Database = database;
    c.Username = user;
    c.Password = password;
    c.UseWindowsAuth = windowsAuth;
    return c;
}

// A record with the database and user every test uses.
TDatabaseConnection Connection(TDatabaseType type, const std::string& server, int32_t port,
                               const std::string& password, bool windowsAuth) {
    // Chosen by the number of arguments, five instead of seven. The slash in the database name
    // makes the JSON escaping visible in the test that compares the stored text.
    return Connection(type, server, port, "Muhasebe/2024", "sa", password, windowsAuth);
}

TEST_F(ConnectionManagerTest, NoKeyYet) {
    EXPECT_EQ(FManager.RegistryPath(), kKey);
    EXPECT_TRUE(FManager.GetSavedConnections().empty());
    EXPECT_FALSE(FManager.ConnectionExists("MSSQLSERVER"));
    // Every field passed here differs from its default, so the comparison below can tell a cleared
    // record from one left untouched.
    TDatabaseConnection loaded = Connection(dtOracle, "x", 1, "p", true);
    EXPECT_FALSE(FManager.LoadConnection("MSSQLSERVER", loaded));
    EXPECT_EQ(loaded, TDatabaseConnection()); // cleared: MySQL, port 0, empty texts
    FManager.DeleteConnection("MSSQLSERVER"); // no error
    // Shows that none of the calls above, the delete included, created the key as a side effect.
    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kKey, RegistryAccess::Read), nullptr);
}

TEST_F(ConnectionManagerTest, NamedInstanceIsStoredUnderSanitisedNameAndFoundByBoth) {
    // The backslash in the server has to survive JSON escaping; the password's quote, slash,
    // backslash and non-ASCII letters have to survive both protections.
    TDatabaseConnection saved = Connection(dtMSSQL, "SUNUCU\\SALES", 1433, "Gizli şifre \"/\\", false);
    saved.ConnectionString = "never stored";
    FManager.SaveConnection("MSSQL$SALES", saved);
    // The list returns the stored name: '$' has become '_' and the original spelling cannot be
    // recovered. Looking up either spelling works because a name that is already sanitised maps to
    // itself.
    EXPECT_EQ(FManager.GetSavedConnections(), (std::vector<std::string>{"MSSQL_SALES"}));
    // The text set before saving is not part of the record, so the expected value must have it
    // empty again.
    saved.ConnectionString.clear();
    for (const std::string name : {"MSSQL$SALES", "MSSQL_SALES"}) {
        TDatabaseConnection loaded;
        EXPECT_TRUE(FManager.ConnectionExists(name));
        ASSERT_TRUE(FManager.LoadConnection(name, loaded)) << name;
        EXPECT_EQ(loaded, saved);
    }
    // The record is protected as a whole, the password a second time.
    std::string raw = RawValue("MSSQL_SALES");
    // A placeholder from RawValue would pass this check as well; the parse that follows shows that
    // a real record was read.
    EXPECT_EQ(raw.find("SUNUCU"), std::string::npos);
    std::optional<TJson> record = ParseJsonText(UnprotectString(raw));
    ASSERT_TRUE(record.has_value());
    std::string innerPassword = (*record)["Password"].get<std::string>();
    EXPECT_FALSE(innerPassword.empty());
    EXPECT_EQ(innerPassword.find("Gizli"), std::string::npos);
    EXPECT_EQ(UnprotectString(innerPassword), "Gizli şifre \"/\\");
}

TEST_F(ConnectionManagerTest, CompactRecordWithEmptyPassword) {
    FManager.SaveConnection("PostgreSQL 16", Connection(dtPostgreSQL, "db/host", 5432, "", true));
    // Comparing the whole text pins the member order, the lack of spaces, the "\/" escape and that
    // number, type and flag are all written as strings. An empty password is stored as an empty
    // string, not as a protected blob.
    EXPECT_EQ(UnprotectString(RawValue("PostgreSQL_16")),
              "{\"DBType\":\"3\",\"Server\":\"db\\/host\",\"Port\":\"5432\",\"Database\":\"Muhasebe\\/2024\","
              "\"Username\":\"sa\",\"Password\":\"\",\"UseWindowsAuth\":\"true\"}");
    TDatabaseConnection loaded;
    ASSERT_TRUE(FManager.LoadConnection("PostgreSQL 16", loaded));
    EXPECT_EQ(loaded.Password, "");
    EXPECT_TRUE(loaded.UseWindowsAuth);
}

TEST_F(ConnectionManagerTest, NamesDifferingOnlyInSanitisedCharactersShareOneValue) {
    // Backslash, '$' and space each turn into '_', so this name becomes A_B_C_D and the next save
    // overwrites it.
    FManager.SaveConnection("A\\B$C D", Connection(dtMySQL, "first", 3306, "1", false));
    FManager.SaveConnection("A_B_C_D", Connection(dtMySQL, "second", 3307, "2", false));
    FManager.SaveConnection("MySQL80", Connection(dtMySQL, "third", 3308, "3", false));
    EXPECT_EQ(Sorted(FManager.GetSavedConnections()), (std::vector<std::string>{"A_B_C_D", "MySQL80"}));
    TDatabaseConnection loaded;
    // A third spelling that was never saved still finds the value, and it holds the second record.
    ASSERT_TRUE(FManager.LoadConnection("A B$C\\D", loaded));
    EXPECT_EQ(loaded.Server, "second");
    EXPECT_EQ(loaded.Port, 3307);
    EXPECT_EQ(loaded.Password, "2");
}

TEST_F(ConnectionManagerTest, DeleteRemovesOnlyThatValue) {
    FManager.SaveConnection("Redis", Connection(dtRedis, "localhost", 6379, "r", false));
    FManager.SaveConnection("MSSQL$SALES", Connection(dtMSSQL, "s", 1433, "s", false));
    // Deleting an unknown name while the key exists must neither raise an error nor touch the
    // other values.
    FManager.DeleteConnection("NeverSaved");
    FManager.DeleteConnection("MSSQL$SALES");
    EXPECT_FALSE(FManager.ConnectionExists("MSSQL_SALES"));
    TDatabaseConnection loaded;
    EXPECT_FALSE(FManager.LoadConnection("MSSQL$SALES", loaded));
    EXPECT_EQ(FManager.GetSavedConnections(), (std::vector<std::string>{"Redis"}));
    EXPECT_TRUE(FManager.LoadConnection("Redis", loaded));
}

// Records written by hand (or by another program version) and how they load.
struct TRecordCase {
    // Becomes the suffix of the test's name, so it must be unique and made only of characters
    // GoogleTest accepts there, such as letters and digits.
    std::string Name;
    std::string Json; // protected before it is stored; "<raw>" prefix stores the rest as is
    bool Result;
    // Compared even when Result is false, because a failed load can leave a partly filled record:
    // without "Username", the type, server, port 6379 and database read before it remain.
    TDatabaseConnection Expected;
};

class ConnectionManagerRecords : public ConnectionManagerTest,
                                 public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(ConnectionManagerRecords, Loads) {
    const TRecordCase& c = GetParam();
    // True only if the text starts with the prefix; substr(5) then drops its five characters.
    // "<raw>" alone therefore stores an empty value.
    if (c.Json.rfind("<raw>", 0) == 0) {
        RegistryKey::Open(RegistryHive::CurrentUser, kKey, RegistryAccess::Write)
            ->WriteString("svc", c.Json.substr(5));
    } else {
        WriteRecord("svc", c.Json);
    }
    // Old contents that no case expects, so a field the load forgot to reset would show.
    TDatabaseConnection loaded = Connection(dtRedis, "old", 99, "old", true);
    // A true result does not mean that every member was readable: port "x" loads as 0, the types
    // "MySQL" and "300" as dtOracle, and "True" as false because only lower-case "true" counts.
    EXPECT_EQ(FManager.LoadConnection("svc", loaded), c.Result);
    EXPECT_EQ(loaded, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionManagerRecords,
    ::testing::Values(
        TRecordCase{"CapitalTrueIsFalse",
                    R"({"DBType":"1","Server":"s","Port":"1433","Database":"d","Username":"u","Password":"",)"
                    R"("UseWindowsAuth":"True"})",
                    true, Connection(dtMSSQL, "s", 1433, "d", "u", "", false)},
        TRecordCase{
            "TypeThatIsNoNumberIsOracle",
            R"({"DBType":"MySQL","Server":"s","Port":"x","Database":"d","Username":"u","Password":"",)"
            R"("UseWindowsAuth":"true"})",
            true, Connection(dtOracle, "s", 0, "d", "u", "", true)},
        TRecordCase{"LastTypeIsInterBase",
                    R"({"DBType":"7","Server":"s","Port":"3050","Database":"d","Username":"u","Password":"",)"
                    R"("UseWindowsAuth":"false"})",
                    true, Connection(dtInterbase, "s", 3050, "d", "u", "", false)},
        TRecordCase{"TypeOutsideTheEnumerationIsOracle",
                    R"({"DBType":"300","Server":"s","Port":"1","Database":"d","Username":"u","Password":"",)"
                    R"("UseWindowsAuth":"false"})",
                    true, Connection(dtOracle, "s", 1, "d", "u", "", false)},
        TRecordCase{"MissingMemberKeepsWhatWasRead",
                    R"({"DBType":"4","Server":"s","Port":"6379","Database":"d","Password":"",)"
                    R"("UseWindowsAuth":"false"})",
                    false, Connection(dtRedis, "s", 6379, "d", "", "", false)},
        TRecordCase{"InnerPasswordThatCannotBeUnprotectedIsEmpty",
                    R"({"DBType":"2","Server":"s","Port":"3306","Database":"d","Username":"u",)"
                    R"("Password":"bm90IGEgYmxvYg==","UseWindowsAuth":"false"})",
                    true, Connection(dtMySQL, "s", 3306, "d", "u", "", false)},
        TRecordCase{"ArrayIsNoRecord", R"(["DBType","1"])", false, TDatabaseConnection()},
        TRecordCase{"TextIsNoJson", "DBType=1", false, TDatabaseConnection()},
        TRecordCase{"OuterFormNotProtectedForThisUser", "<raw>bm90IGEgYmxvYg==", false,
                    TDatabaseConnection()},
        TRecordCase{"EmptyValue", "<raw>", false, TDatabaseConnection()}),
    [](const auto& info) { return info.param.Name; });

TEST_F(ConnectionManagerTest, ValueThatHoldsNoTextRaisesTheRegistryError) {
    // Bypasses the manager, so it has to use the sanitised name. A value of the wrong kind is an
    // error and not a false result, while ConnectionExists still reports it, since it does not
    // need the value to be text.
    RegistryKey::Open(RegistryHive::CurrentUser, kKey, RegistryAccess::Write)->WriteInteger("MSSQL_SALES", 7);
    TDatabaseConnection loaded;
    EXPECT_THROW(FManager.LoadConnection("MSSQL$SALES", loaded), platform::ERegistryError);
    EXPECT_TRUE(FManager.ConnectionExists("MSSQL$SALES"));
}

} // namespace
