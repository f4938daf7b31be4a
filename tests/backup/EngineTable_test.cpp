// The engine table: one row per engine with its own key, file endings the
// history knows, services named the engine's way.
#include "backup/EngineTable.h"

#include "backup/ServerCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

TEST(EngineTable, EveryTypeHasOneRowAndEveryKeyFindsIt) {
    std::set<TDatabaseType> types;
    std::set<std::string> keys;
    for (const TEngineRow& row : EngineRows()) {
        types.insert(row.Type);
        keys.insert(row.Key);
        EXPECT_EQ(&EngineRow(row.Type), &row);
        EXPECT_EQ(EngineRowByKey(row.Key), &row);
        EXPECT_FALSE(row.FileEndings.empty()) << row.Key;
        EXPECT_NE(row.Backup, nullptr) << row.Key;
        EXPECT_EQ(row.ListDatabases == nullptr, row.CheckConnection == nullptr) << row.Key;
        EXPECT_EQ(ServerCanBeAsked(row.Type), row.ListDatabases != nullptr) << row.Key;
    }
    EXPECT_EQ(types.size(), 8u);
    EXPECT_EQ(keys.size(), EngineRows().size());
    EXPECT_EQ(EngineRowByKey("PostgreSQL"), &EngineRow(dtPostgreSQL)); // letter case does not count
    EXPECT_EQ(EngineRowByKey("postgres"), nullptr);
    EXPECT_EQ(EngineKeys(), "mssql|mysql|postgresql|oracle|firebird|interbase|redis|db2");
    // Only SQL Server signs in with the Windows account; Redis has no user.
    EXPECT_EQ(EngineRow(dtMSSQL).SignIn, TSignInStyle::WindowsOrUser);
    EXPECT_EQ(EngineRow(dtRedis).SignIn, TSignInStyle::PasswordOnly);
    EXPECT_FALSE(ServerCanBeAsked(dtOracle));
    EXPECT_FALSE(ServerCanBeAsked(dtDB2));
}

TEST(EngineTable, ServerToServiceName) {
    struct Case {
        TDatabaseType type;
        std::string server, service;
    } cases[] = {
        {dtMSSQL, " localhost ", "MSSQLSERVER"},
        {dtMSSQL, "localhost\\SQLEXPRESS", "MSSQL$SQLEXPRESS"},
        {dtMSSQL, "localhost\\MSSQLSERVER", "MSSQL$MSSQLSERVER"},
        {dtMSSQL, "a\\b\\C ", "MSSQL$C"},
        {dtPostgreSQL, "  db.local ", "db.local"},
        {dtMySQL, "x\\y", "x\\y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerToServiceName(c.type, c.server), c.service) << c.server;
    }
}

TEST(EngineTable, EveryEnginesFilesAreKnownToTheHistory) {
    struct Case {
        const char* name;
        bool known;
    } cases[] = {
        {"Gece_Sales_20240305_140709.bak", true},
        {"Gece_20240305_140709.zip", true},
        {"Gece_satış_20240305_140709.dump", true},
        {"Gece_a_20240305_140709.SQL", true},
        {"Gece_a_20240305_140709.sql.gz", true},
        {"Gece_20240305_140709.rdb", true},
        {"Gece_a_20240305_140709.fbk", true},
        {"Gece_a_20240305_140709.fbk.gz", true},
        {"Gece_a_20240305_140709.gz", false},
        {"notlar.txt", false},
        {".bak", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBackupFileName(c.name), c.known) << c.name;
    }
    // A longer ending comes before the one it ends with.
    const auto& list = BackupFileExtensions();
    auto at = [&](const char* AEnding) {
        return std::find(list.begin(), list.end(), AEnding) - list.begin();
    };
    EXPECT_LT(at(".sql.gz"), at(".sql"));
    EXPECT_LT(at(".fbk.gz"), at(".fbk"));
    EXPECT_EQ(static_cast<size_t>(at(".dump")) < list.size(), true);
}
