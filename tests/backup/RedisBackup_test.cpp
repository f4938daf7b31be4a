// Redis backups against a real server of the test fixture: the snapshot of two
// logical databases is loaded by a fresh server and compared key by key.
#include "backup/RedisBackup.h"

#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Fixed so that the expected file name, "Gece Redis_20240305_140709.rdb", can be written down in
// advance.
const char* const kTimestamp = "20240305_140709";

// The server is static and filled once for the suite; folder and logger belong to the single test,
// so leftovers of one test cannot satisfy the checks of another.
class RedisBackupTest : public ::testing::Test {
protected:
    // Leaves the pointer null where the servers cannot run. SetUp skips the tests in that case, so
    // it is not used.
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        server = &SharedRedis();
        for (const char* db : {"0", "1"}) {
            server->CreateDatabase(db);
            // Sets the keys 100 to 3099 in a single command instead of 3000 round trips. Blanks
            // separate the parts, so keys and values contain none. Each value ends in its database
            // number, as in "şube-3099-1", so data landing in the wrong database would show.
            std::string mset = "MSET";
            for (int i = 100; i < 3100; ++i) {
                mset += " kestrivo:ek:" + std::to_string(i) + " şube-" + std::to_string(i) + "-" + db;
            }
            server->Execute(mset, db);
        }
    }

    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    // Sets no backup path, because the direct calls pass the target folder themselves; a test that
    // goes through the engine has to add one.
    TBackupTask Task(const std::string& APassword, int APort) const {
        TBackupTask task;
        task.SetTaskName("Gece Redis");
        task.SetDatabaseType(dtRedis);
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = APort;
        info.Password = APassword;
        task.SetConnectionInfo(info);
        // The task names the logical databases "db0" and "db1", while the test server is addressed
        // with the plain numbers.
        task.DatabaseList().Add("db0");
        task.DatabaseList().Add("db1");
        return task;
    }

    // Runs the engine's path into ATarget (the test's folder when empty); the error message, empty on
    // success.
    std::string Backup(const TBackupTask& ATask, TBackupResult& AResult, const std::string& ATarget = {}) {
        // The result comes back through the reference, and the fixed timestamp makes the file name
        // predictable.
        return ErrorText(
            [&] { BackupRedis(ATask, ATarget.empty() ? dir.Utf8() : ATarget, AResult, kTimestamp); });
    }

    // Compares by sample: the key count of each database, one key of the sample data and the last
    // key of the bulk load. Missing keys change the count, swapped databases change the values.
    static std::string Content(TTestServer& AServer) {
        std::string text;
        for (const char* db : {"0", "1"}) {
            text += AServer.Execute("DBSIZE", db) + AServer.Execute("GET kestrivo:item:2", db) +
                    AServer.Execute("GET kestrivo:ek:3099", db);
        }
        return text;
    }

    static inline TRedisServer* server = nullptr;
    TTempDir dir;
    TScopedGlobalLogger log;
};

TEST_F(RedisBackupTest, TheSnapshotLoadsIntoAFreshServer) {
    TBackupResult result;
    result.Clear();
    ASSERT_EQ(Backup(Task(server->AdminPassword(), server->Port()), result), "");
    // One file holds both databases, because a Redis snapshot covers the whole server; there is no
    // folder for the run.
    fs::path file = dir / ("Gece Redis_" + std::string(kTimestamp) + ".rdb");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(file));
    EXPECT_EQ(result.BackupSize, static_cast<int64_t>(fs::file_size(file)));

    // The snapshot must be in the data folder before Start, since Redis loads dump.rdb only while
    // starting up.
    TRedisServer fresh;
    fs::create_directories(fresh.DataDir());
    fs::copy_file(file, fresh.DataDir() / "dump.rdb");
    fresh.Start();
    std::string expected = Content(*server);
    // Guards the comparison below, which two empty answers would pass as well.
    EXPECT_NE(expected.find("3003"), std::string::npos); // 3 sample keys + 3000
    EXPECT_EQ(Content(fresh), expected);
    EXPECT_EQ(log.Contents().find(server->AdminPassword()), std::string::npos);
}

// The running redis-cli gets the password in REDISCLI_AUTH only, and no log line holds it.
TEST_F(RedisBackupTest, ThePasswordIsOnNoCommandLineAndInNoLogLine) {
    TTempDir bin;
    // Stands in front of the real redis-cli on PATH and records how it is called. The checks below
    // expect one argument per line and the name of the variable, but not its value.
    WriteRecordingWrapper(bin.Path(), "redis-cli", "/usr/bin/redis-cli", bin / "kayıt", {"REDISCLI_AUTH"});
    TScopedEnv path("PATH", bin.Utf8() + ":" + platform::GetEnv("PATH").value_or(""));
    TBackupTask task = Task(server->AdminPassword(), server->Port());
    task.SetBackupPath(dir.Utf8());
    TBackupResult result = RunBackupThroughEngine(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    std::string recorded = ReadFileBytes(bin / "kayıt");
    // Confirms that the recorded call is the one that fetches the snapshot; without it the missing
    // password would prove nothing.
    EXPECT_NE(recorded.find("--rdb\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("REDISCLI_AUTH"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(server->AdminPassword()), std::string::npos) << recorded;
    EXPECT_EQ(log.Contents().find(server->AdminPassword()), std::string::npos);
}

// A host, user name or target folder that looks like an option is taken as the value it is.
TEST_F(RedisBackupTest, OptionLookingNamesStayValues) {
    for (const char* name : {"--help", "-x"}) {
        SCOPED_TRACE(name);
        TBackupTask task = Task(server->AdminPassword(), server->Port());
        // Works on a copy, so a change takes effect only once it is set on the task again.
        TConnectionInfo info = task.ConnectionInfo();
        info.Host = name;
        task.SetConnectionInfo(info);
        TBackupResult result;
        result.Clear();
        std::string error = Backup(task, result);
        // redis-cli repeats the host it tried, so the message shows that the name was used as an
        // address and not read as an option.
        EXPECT_NE(error.find(std::string("Could not connect to Redis at ") + name), std::string::npos)
            << error;

        // The host is valid again, so this time the server is reached and refuses the login.
        // WRONGPASS is its own answer, which means the odd name arrived as a user.
        info.Host = "127.0.0.1";
        info.Username = name;
        task.SetConnectionInfo(info);
        error = Backup(task, result);
        EXPECT_NE(error.find("WRONGPASS"), std::string::npos) << error;
        // Neither failure may leave anything in the target folder, not even an empty or partial
        // file.
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
    // A relative target folder that begins with "-" holds the snapshot, checked and kept.
    TScopedCurrentFolder inFolder(dir.Path());
    fs::create_directories(dir / "-hedef");
    TBackupResult result;
    result.Clear();
    EXPECT_EQ(Backup(Task(server->AdminPassword(), server->Port()), result, "-hedef"), "");
    EXPECT_TRUE(fs::is_regular_file(dir / "-hedef" / ("Gece Redis_" + std::string(kTimestamp) + ".rdb")));
}

TEST_F(RedisBackupTest, ThePasswordStaysOffTheCommandLine) {
    TConnectionInfo info;
    info.Host = " localhost ";
    info.Port = 6380;
    info.Username = "yedek";
    info.Password = "gizli şifre";
    // Splits the login in two: host, port and user become quoted arguments, with the blanks around
    // the host removed, while the password goes unchanged into the environment, including its
    // blank and its letter outside ASCII.
    TToolLogon logon = BuildRedisLogon(info);
    EXPECT_EQ(logon.Arguments, " -h \"localhost\" -p 6380 --user \"yedek\"");
    EXPECT_EQ(logon.Environment, (TCommandEnvironment{{"REDISCLI_AUTH", "gizli şifre"}}));
    info.Password.clear();
    // Without a password the variable is not set at all, as opposed to being set to an empty
    // value.
    EXPECT_TRUE(BuildRedisLogon(info).Environment.empty());
}

} // namespace
