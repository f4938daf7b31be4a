// MySQL/MariaDB backups against a real MariaDB of the test fixture: dump two
// databases, plain and gzip, load each into a fresh database and compare.
#include "backup/MySqlBackup.h"

#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const char* const kTimestamp = "20240305_140709";
const char* const kContentQuery = "SELECT CONCAT(COUNT(*), ':', MD5(GROUP_CONCAT(id, '=', name ORDER BY id "
                                  "SEPARATOR ','))) FROM kestrivo_items";

class MySqlBackupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        server = &SharedMariaDb();
        for (const char* db : {"satış", "stok"}) {
            server->CreateDatabase(db);
            server->Execute(
                "SET SESSION max_recursive_iterations = 10000; INSERT INTO kestrivo_items "
                "WITH RECURSIVE g(n) AS (SELECT 100 UNION ALL SELECT n + 1 FROM g WHERE n < 3099) "
                "SELECT n, CONCAT('Şube ', n, ' çay ığdır') FROM g",
                db);
        }
    }

    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    TBackupTask Task(const std::vector<std::string>& ADatabases, bool ACompress) const {
        TBackupTask task;
        task.SetTaskName("Gece My");
        task.SetDatabaseType(dtMySQL);
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = server->Port();
        info.Username = server->AdminUser();
        info.Password = server->AdminPassword();
        task.SetConnectionInfo(info);
        for (const std::string& db : ADatabases) {
            task.DatabaseList().Add(db);
        }
        task.SetCompressBackup(ACompress);
        return task;
    }

    // Runs the engine's path into ATarget (the test's folder when empty); the error message, empty on
    // success.
    std::string Backup(const TBackupTask& ATask, TBackupResult& AResult, const std::string& ATarget = {}) {
        return ErrorText(
            [&] { BackupMySql(ATask, ATarget.empty() ? dir.Utf8() : ATarget, AResult, kTimestamp); });
    }

    std::string RestoredContent(const fs::path& AFile, const std::string& AFreshDb, bool AGzip) {
        server->Execute("CREATE DATABASE `" + AFreshDb + "`");
        std::string reader = (AGzip ? "gzip -dc '" : "cat '") + AFile.string() + "'";
        TShellResult r = RunShell(reader + " | mariadb --defaults-extra-file='" +
                                  server->ClientOptionsFile().string() + "' " + AFreshDb);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return server->Execute(kContentQuery, AFreshDb);
    }

    static size_t FilesIn(const fs::path& AFolder) {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    static inline TMariaDbServer* server = nullptr;
    TTempDir dir;
    TScopedGlobalLogger log;
};

TEST_F(MySqlBackupTest, TwoDatabasesLoadBackToTheSameContent) {
    for (bool compress : {false, true}) {
        TBackupResult result;
        result.Clear();
        ASSERT_EQ(Backup(Task({"satış", "stok"}, compress), result), "");
        fs::path folder = dir / ("Gece My_" + std::string(kTimestamp));
        int64_t total = 0;
        int index = 0;
        for (const char* db : {"satış", "stok"}) {
            ++index;
            fs::path file =
                folder / ("Gece My_" + std::string(db) + "_" + kTimestamp + (compress ? ".sql.gz" : ".sql"));
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            total += static_cast<int64_t>(fs::file_size(file));
            std::string fresh = std::string("geri_") + (compress ? "z" : "d") + std::to_string(index);
            EXPECT_EQ(RestoredContent(file, fresh, compress), server->Execute(kContentQuery, db));
        }
        EXPECT_EQ(result.BackupSize, total);
        EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
        fs::remove_all(folder);
    }
}

TEST_F(MySqlBackupTest, LocalhostWithAPortGoesOverTcpNotTheSocket) {
    TBackupTask task = Task({"stok"}, false);
    TConnectionInfo info = task.ConnectionInfo();
    info.Host = "localhost"; // the server listens on its own port, not the system's socket
    task.SetConnectionInfo(info);
    TBackupResult result;
    result.Clear();
    ASSERT_EQ(Backup(task, result), "");
    EXPECT_TRUE(fs::is_regular_file(dir / ("Gece My_stok_" + std::string(kTimestamp) + ".sql")));
}

TEST_F(MySqlBackupTest, FailuresCarryTheServersMessageAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::function<void(TBackupTask&)> change;
        const char* expected;
    } cases[] = {
        {"wrong password",
         [](TBackupTask& t) {
             TConnectionInfo info = t.ConnectionInfo();
             info.Password = "yanlış\"şifre\\";
             t.SetConnectionInfo(info);
         },
         "Access denied"},
        {"unreachable port",
         [](TBackupTask& t) {
             TConnectionInfo info = t.ConnectionInfo();
             info.Port = FreeLocalPort();
             t.SetConnectionInfo(info);
         },
         "Can't connect"},
        {"missing database",
         [](TBackupTask& t) {
             t.DatabaseList().Clear();
             t.DatabaseList().Add("--yok");
         },
         "Unknown database '--yok'"},
    };
    for (bool compress : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TBackupTask task = Task({"stok"}, compress);
            c.change(task);
            TBackupResult result;
            result.Clear();
            std::string error = Backup(task, result);
            EXPECT_NE(error.find("MySQL yedekleme komutu başarısız oldu (mariadb-dump çıkış kodu: 2): "),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            EXPECT_EQ(FilesIn(dir.Path()), 0u);
        }
    }
}

// A target on a full (8 KiB) or read-only tmpfs, mounted as root: the run
// fails with the system's reason and leaves no half file, plain or gzip.
TEST_F(MySqlBackupTest, AFullOrReadOnlyFileSystemFailsCleanly) {
    struct Case {
        const char* options;
        const char* plainReason; // mariadb-dump's own words
        const char* gzipReason;  // ours, with the system's reason
    } cases[] = {
        {"size=8k", "(mariadb-dump çıkış kodu: ", "No space left on device"},
        {"ro,size=1m", "Read-only file system", "Read-only file system"},
    };
    for (const Case& c : cases) {
        TScopedTmpfs mount(dir / "hedef", c.options);
        if (!mount.Mounted()) {
            GTEST_SKIP() << mount.Reason();
        }
        for (bool compress : {false, true}) {
            SCOPED_TRACE(std::string(c.options) + (compress ? " gzip" : " plain"));
            TBackupResult result;
            result.Clear();
            std::string error = Backup(Task({"satış"}, compress), result, PathToUtf8(dir / "hedef"));
            EXPECT_NE(error.find(compress ? c.gzipReason : c.plainReason), std::string::npos) << error;
            EXPECT_TRUE(fs::is_empty(dir / "hedef"));
        }
    }
}

// The running mariadb-dump is given the option file's name, never the password.
TEST_F(MySqlBackupTest, ThePasswordIsOnNoCommandLineAndInNoLogLine) {
    TTempDir bin;
    WriteRecordingWrapper(bin.Path(), "mariadb-dump", "/usr/bin/mariadb-dump", bin / "kayıt", {});
    TScopedEnv path("PATH", bin.Utf8() + ":" + platform::GetEnv("PATH").value_or(""));
    TBackupTask task = Task({"stok"}, true);
    task.SetBackupPath(dir.Utf8());
    TBackupResult result = RunBackupThroughEngine(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    std::string recorded = ReadFileBytes(bin / "kayıt");
    EXPECT_NE(recorded.find("--defaults-extra-file="), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(server->AdminPassword()), std::string::npos) << recorded;
    EXPECT_EQ(log.Contents().find(server->AdminPassword()), std::string::npos);
}

TEST_F(MySqlBackupTest, TheOptionFileIsPrivateAndGoneAfterwards) {
    TConnectionInfo info;
    info.Host = "localhost";
    info.Port = 3307;
    info.Username = "kök";
    info.Password = "a\"b\\c\nd";
    EXPECT_EQ(
        MySqlClientOptions(info),
        "[client]\nhost=\"localhost\"\nport=3307\nprotocol=TCP\nuser=\"kök\"\npassword=\"a\\\"b\\\\c\\nd\"\n"
        "loose-connect-timeout=10\n");
    std::string file;
    {
        TMySqlOptionFile options(info);
        std::string arg = options.Argument();
        file = arg.substr(std::string("\"--defaults-extra-file=").size());
        file.pop_back();
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(arg.find(info.Password), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
