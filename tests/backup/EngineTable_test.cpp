// The engine table: one row per engine with its own key, file endings the
// history knows, services named the engine's way.
#include "backup/EngineTable.h"

#include "backup/BackupFiles.h"
#include "backup/ServerCatalog.h"
#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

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
        // The name config.json stores (kept in the core) is the one the windows show.
        EXPECT_EQ(DatabaseTypeToString(row.Type), row.DisplayName) << row.Key;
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

// Where the check before a run knocks: only where the client goes over TCP.
TEST(EngineTable, TheServerIsCheckedWhereItsClientConnectsOverTcp) {
    struct Case {
        TDatabaseType Type;
        std::string Host;
        int32_t Port;
        std::optional<std::pair<std::string, int32_t>> Expected;
    } cases[] = {
        {dtPostgreSQL, "127.0.0.1", 15433, {{"127.0.0.1", 15433}}},
        {dtPostgreSQL, " db.local ", 0, {{"db.local", 5432}}},
        {dtPostgreSQL, "", 5432, std::nullopt},                 // the local socket
        {dtPostgreSQL, "/var/run/postgresql", 0, std::nullopt}, // a socket folder
        {dtMySQL, "localhost", 0, std::nullopt},                // the local socket
        {dtMySQL, "localhost", 13307, {{"localhost", 13307}}},  // a port means TCP
        {dtMySQL, "10.0.0.5", 0, {{"10.0.0.5", 3306}}},
        {dtRedis, "127.0.0.1", 0, {{"127.0.0.1", 6379}}},
        {dtFirebird, "", 0, std::nullopt}, // a local database file
        {dtFirebird, "sunucu", 3051, {{"sunucu", 3051}}},
        {dtMSSQL, "SUNUCU\\SQLEXPRESS", 0, std::nullopt}, // named instances are found by the browser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(EngineRow(c.Type).Key) + " " + c.Host);
        TBackupTask task;
        task.SetDatabaseType(c.Type);
        TConnectionInfo info;
        info.Host = c.Host;
        info.Port = c.Port;
        task.SetConnectionInfo(info);
        const std::optional<TServerEndpoint> endpoint = ServerTcpEndpoint(task);
        ASSERT_EQ(endpoint.has_value(), c.Expected.has_value());
        if (endpoint) {
            EXPECT_EQ(endpoint->Host, c.Expected->first);
            EXPECT_EQ(endpoint->Port, c.Expected->second);
        }
    }
}

TEST(EngineTable, EveryEnginesFilesAreKnownToTheHistory) {
    struct Case {
        const char* name;
        bool known;
    } cases[] = {
        {"Gece_Sales_20240305_140709.bak", true},
        {"Gece_20240305_140709.dmp", true},
        {"SAMPLE.0.DB2INST1.DBPART000.20240305140709.001", true},
        {"Gece_20240305_140709.zip", false},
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

// --- the contract every engine with a client keeps, over the real servers

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// One engine's server and what its failures say.
struct TEngineCase {
    TDatabaseType Type;
    std::string Host;
    int Port = 0;
    std::string User, Password;
    std::string Database; // one that exists on the server
    std::string MissingDatabase;
    std::string FailurePrefix; // the run's error begins with it
    const char* WrongPassword; // the server's words; nullptr: signs in without one (a local file)
    const char* Refused;       // nullptr: no port to be refused at
    const char* Missing;       // nullptr: a run backs up every database at once
};

class EngineContractTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        // A few thousand rows each, more than a full 8 KiB target takes.
        TPostgresServer& pg = SharedPostgres();
        pg.CreateDatabase("sözleşme");
        pg.Execute("INSERT INTO kestrivo_items SELECT g, 'Şube ' || g || ' çay ığdır' FROM "
                   "generate_series(100, 3099) g",
                   "sözleşme");
        TMariaDbServer& my = SharedMariaDb();
        my.CreateDatabase("sozlesme");
        my.Execute("SET SESSION max_recursive_iterations = 10000; INSERT INTO kestrivo_items "
                   "WITH RECURSIVE g(n) AS (SELECT 100 UNION ALL SELECT n + 1 FROM g WHERE n < 3099) "
                   "SELECT n, CONCAT('Şube ', n, ' çay ığdır') FROM g",
                   "sozlesme");
        TRedisServer& redis = SharedRedis();
        redis.CreateDatabase("0");
        std::string mset = "MSET";
        for (int i = 100; i < 3100; ++i) {
            mset += " kestrivo:sozlesme:" + std::to_string(i) + " şube-" + std::to_string(i);
        }
        redis.Execute(mset, "0");
        firebird = new TFirebirdFiles();
        const fs::path fdbFile = firebird->CreateDatabase("sozlesme");
        firebird->Execute(fdbFile,
                          "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = 100; BEGIN WHILE (i < 3100) DO "
                          "BEGIN INSERT INTO kestrivo_items VALUES (:i, 'Şube ' || :i || ' çay ığdır'); "
                          "i = i + 1; END END^\nSET TERM ; ^\nCOMMIT;\n");
        const std::string fdb = PathToUtf8(fdbFile);
        const std::string missingFdb = PathToUtf8(firebird->Folder() / "yok.fdb");
        cases = {
            {dtPostgreSQL, "127.0.0.1", pg.Port(), pg.AdminUser(), pg.AdminPassword(), "sözleşme",
             "yok_böyle", "PostgreSQL yedekleme komutu başarısız oldu (pg_dump çıkış kodu: ",
             "password authentication failed", "Connection refused", "does not exist"},
            {dtMySQL, "127.0.0.1", my.Port(), my.AdminUser(), my.AdminPassword(), "sozlesme", "--yok",
             "MySQL yedekleme komutu başarısız oldu (mariadb-dump çıkış kodu: ", "Access denied",
             "Can't connect", "Unknown database '--yok'"},
            {dtRedis, "127.0.0.1", redis.Port(), "", redis.AdminPassword(), "db0", "",
             "Redis yedekleme komutu başarısız oldu (redis-cli çıkış kodu: ", "WRONGPASS",
             "Connection refused", nullptr},
            {dtFirebird, "", 0, firebird->AdminUser(), "", fdb, missingFdb,
             "Firebird yedekleme komutu başarısız oldu (gbak çıkış kodu: ", nullptr, nullptr, "yok.fdb"},
        };
    }
    static void TearDownTestSuite() {
        delete firebird;
        firebird = nullptr;
    }
    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    TBackupTask Task(const TEngineCase& ACase, const fs::path& ATarget, bool ACompress = true) const {
        TBackupTask task;
        task.SetTaskName("Sözleşme");
        task.SetDatabaseType(ACase.Type);
        TConnectionInfo info;
        info.Host = ACase.Host;
        info.Port = ACase.Port;
        info.Username = ACase.User;
        info.Password = ACase.Password;
        task.SetConnectionInfo(info);
        task.DatabaseList().Add(ACase.Database);
        task.SetBackupPath(PathToUtf8(ATarget));
        task.SetCompressBackup(ACompress);
        return task;
    }
    static TDatabaseConnection Connection(const TEngineCase& ACase) {
        TDatabaseConnection connection;
        connection.Clear();
        connection.DBType = ACase.Type;
        connection.Server = ACase.Host;
        connection.Port = ACase.Port;
        connection.Username = ACase.User;
        connection.Password = ACase.Password;
        connection.Database = ACase.Type == dtFirebird ? ACase.Database : std::string();
        return connection;
    }
    static std::vector<fs::path> FilesUnder(const fs::path& AFolder) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) {
                files.push_back(it->path());
            }
        }
        return files;
    }
    // A run that must fail: its error begins with the engine's prefix, holds
    // AReason, and no file is left behind.
    void ExpectFailure(const TEngineCase& ACase, const TBackupTask& ATask, const std::string& AReason,
                       bool APrefix = true) {
        TBackupResult result = RunBackupThroughEngine(ATask);
        EXPECT_FALSE(result.Success);
        if (APrefix) {
            EXPECT_TRUE(StartsWith(result.ErrorMessage, ACase.FailurePrefix)) << result.ErrorMessage;
        }
        EXPECT_NE(result.ErrorMessage.find(AReason), std::string::npos) << result.ErrorMessage;
        EXPECT_TRUE(FilesUnder(PathFromUtf8(ATask.BackupPath())).empty());
    }

    static inline TFirebirdFiles* firebird = nullptr;
    static inline std::vector<TEngineCase> cases;
    TScopedGlobalLogger log;
};

} // namespace

TEST_F(EngineContractTest, EachEngineBacksUpListsAndChecksThroughItsRow) {
    for (const TEngineCase& c : cases) {
        const TEngineRow& row = EngineRow(c.Type);
        SCOPED_TRACE(row.Key);
        TTempDir target;
        TBackupResult result = RunBackupThroughEngine(Task(c, target.Path()));
        ASSERT_TRUE(result.Success) << result.ErrorMessage;
        std::vector<fs::path> files = FilesUnder(target.Path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(PathToUtf8(files[0]), result.BackupFilePath);
        EXPECT_TRUE(IsBackupFileName(PathToUtf8(files[0].filename())));
        EXPECT_TRUE(
            std::any_of(row.FileEndings.begin(), row.FileEndings.end(), [&](const std::string& AEnding) {
                return EndsWith(PathToUtf8(files[0].filename()), "." + AEnding);
            }));
        EXPECT_EQ(result.BackupSize, static_cast<int64_t>(fs::file_size(files[0])));
        EXPECT_GT(result.BackupSize, 0);

        const std::vector<std::string> names = row.ListDatabases(Connection(c));
        EXPECT_NE(std::find(names.begin(), names.end(), c.Database), names.end());
        EXPECT_NO_THROW(row.CheckConnection(Connection(c)));
    }
}

TEST_F(EngineContractTest, EachEnginesFailuresCarryTheReasonAndLeaveNoFile) {
    for (const TEngineCase& c : cases) {
        const TEngineRow& row = EngineRow(c.Type);
        SCOPED_TRACE(row.Key);
        TTempDir target;
        if (c.WrongPassword != nullptr) {
            TEngineCase wrong = c;
            wrong.Password = "yanlış\"şifre\\";
            ExpectFailure(c, Task(wrong, target.Path()), c.WrongPassword);
            EXPECT_NE(ErrorText([&] { row.CheckConnection(Connection(wrong)); }).find(c.WrongPassword),
                      std::string::npos);
        }
        if (c.Refused != nullptr) {
            // Refused before the client starts, with the system's reason; the
            // editor's check asks the client and gives its words.
            TEngineCase away = c;
            away.Port = FreeLocalPort();
            ExpectFailure(c, Task(away, target.Path()),
                          "Veritabanı sunucusuna bağlanılamadı (127.0.0.1:" + std::to_string(away.Port) +
                              ", 5 saniye beklendi): Connection refused",
                          false);
            EXPECT_NE(ErrorText([&] { row.CheckConnection(Connection(away)); }).find(c.Refused),
                      std::string::npos);
        }
        if (c.Missing != nullptr) {
            TEngineCase missing = c;
            missing.Database = c.MissingDatabase;
            ExpectFailure(c, Task(missing, target.Path()), c.Missing);
        }
        {
            // Without the engine's client on PATH (PostgreSQL also looks in its
            // installed versions' folders, so it is found there anyway).
            TTempDir emptyPath;
            TScopedEnv path("PATH", emptyPath.Utf8());
            if (c.Type != dtPostgreSQL || platform::PostgresBinFolders().empty()) {
                ExpectFailure(c, Task(c, target.Path()), row.Tools.front() + " bulunamadı. ", false);
            }
        }
    }
}

// A target on a full (8 KiB) or read-only tmpfs, mounted as root: every
// engine's run fails with the reason and leaves no half file, plain or gzip.
TEST_F(EngineContractTest, AFullOrReadOnlyTargetFailsCleanly) {
    TTempDir dir;
    for (const char* options : {"size=8k", "ro,size=1m"}) {
        TScopedTmpfs mount(dir / "hedef", options);
        if (!mount.Mounted()) {
            GTEST_SKIP() << mount.Reason();
        }
        const std::string reason = options[0] == 'r' ? "Read-only file system" : "No space left on device";
        for (const TEngineCase& c : cases) {
            const TEngineRow& row = EngineRow(c.Type);
            for (bool compress : {true, false}) {
                if (!compress && row.FileEndings.size() < 2) {
                    continue; // the engine writes one form only
                }
                SCOPED_TRACE(std::string(row.Key) + " " + options + (compress ? " gzip" : " plain"));
                TBackupResult result = RunBackupThroughEngine(Task(c, dir / "hedef", compress));
                EXPECT_FALSE(result.Success);
                // Where our own writer writes (gzip) the system's reason is ours to give;
                // a client writing its own file says what it says, under its exit code.
                const bool ours = compress && row.FileEndings.size() > 1;
                const bool clientSaysWhy =
                    c.Type == dtPostgreSQL || c.Type == dtRedis || (c.Type == dtMySQL && options[0] == 'r');
                // The program makes the (empty, private) file before the client
                // writes: on a read-only target that is where the run fails.
                const bool madeFirst = options[0] == 'r' && !row.ServerWritesFiles;
                if (ours || clientSaysWhy || madeFirst) {
                    EXPECT_NE(result.ErrorMessage.find(reason), std::string::npos) << result.ErrorMessage;
                } else {
                    EXPECT_TRUE(StartsWith(result.ErrorMessage, c.FailurePrefix)) << result.ErrorMessage;
                }
                EXPECT_TRUE(FilesUnder(dir / "hedef").empty());
            }
        }
    }
}
