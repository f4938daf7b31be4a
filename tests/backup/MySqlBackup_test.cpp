// MySQL/MariaDB backups against a real MariaDB of the test fixture: dump two
// databases, plain and gzip, load each into a fresh database and compare.
#include "backup/MySqlBackup.h"

#include "core/StrUtils.h"
#include "platform/MemoryFile.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Two databases are filled once on the shared MariaDB server, and the tests dump them and check
// the files, the result record and the handling of the log-on. Backup() calls BackupMySql with a
// fixed timestamp so that paths are predictable, and RestoredContent() loads a dump into a new
// database and runs the same query as on the source. The password test goes through the whole
// engine, with a recording wrapper first on the PATH. The option file test makes no dump at all.
const char* const kTimestamp = "20240305_140709";
// Ordering by id inside GROUP_CONCAT makes the digest independent of the order in which rows come
// back; the count in front shows at once when rows are missing.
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
            // Getting from 100 to 3099 takes 2999 recursive steps, giving 3000 rows; the session
            // limit is raised to 10000 so that a lower server default cannot cut the series short.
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

    // AFreshDb must not exist yet, as CREATE DATABASE would fail.
    std::string RestoredContent(const fs::path& AFile, const std::string& AFreshDb, bool AGzip) {
        server->Execute("CREATE DATABASE `" + AFreshDb + "`");
        std::string reader = (AGzip ? "gzip -dc '" : "cat '") + AFile.string() + "'";
        TShellResult r = RunShell(reader + " | mariadb --defaults-extra-file='" +
                                  server->ClientOptionsFile().string() + "' " + AFreshDb);
        // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile
        // in a function that returns a string.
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
            // The names come out as geri_d1, geri_d2, geri_z1 and geri_z2: the loaded databases
            // stay on the server, so each must differ.
            std::string fresh = std::string("geri_") + (compress ? "z" : "d") + std::to_string(index);
            EXPECT_EQ(RestoredContent(file, fresh, compress), server->Execute(kContentQuery, db));
            // A compressed file's digest comes from its check's read; sha256sum agrees.
            ASSERT_EQ(result.Files.size(), 2u);
            // File records follow the order of the task's database list, while index is already 1
            // for the first database.
            const TBackupFileRecord& record = result.Files[static_cast<size_t>(index - 1)];
            EXPECT_EQ(record.Path, PathToUtf8(file));
            if (compress) {
                // Reading from standard input makes sha256sum print a dash for the name, hence the
                // two spaces, dash and line end added to the digest.
                EXPECT_EQ(record.Sha256 + "  -\n", RunShell("sha256sum < '" + file.string() + "'").Output);
            } else {
                EXPECT_EQ(record.Sha256, ""); // read once by the run owner's journal step
            }
        }
        EXPECT_EQ(result.BackupSize, total);
        EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
        // The next round has the same timestamp and so the same folder name; it must not find
        // these files.
        fs::remove_all(folder);
    }
}

// MySQL and MariaDB clients take the name localhost to mean the Unix socket unless told otherwise,
// so a run that ignored the port would miss the test server.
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

// The running mariadb-dump is given the option file's name, never the password.
TEST_F(MySqlBackupTest, ThePasswordIsOnNoCommandLineAndInNoLogLine) {
    TTempDir bin;
    // A fixed path to the real program keeps the wrapper from finding itself once its folder leads
    // the PATH.
    WriteRecordingWrapper(bin.Path(), "mariadb-dump", "/usr/bin/mariadb-dump", bin / "kayıt", {});
    TScopedEnv path("PATH", bin.Utf8() + ":" + platform::GetEnv("PATH").value_or(""));
    TBackupTask task = Task({"stok"}, true);
    task.SetBackupPath(dir.Utf8());
    TBackupResult result = RunBackupThroughEngine(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    std::string recorded = ReadFileBytes(bin / "kayıt");
    EXPECT_NE(recorded.find("--defaults-extra-file="), std::string::npos) << recorded;
    if (platform::TMemoryFile::Supported()) {
        EXPECT_NE(recorded.find("--defaults-extra-file=/proc/"), std::string::npos) << recorded;
        std::error_code ec;
        // With ec the iterator is empty when the folder does not exist, which is as good as a
        // folder without option files; the throwing form would fail the test.
        for (const auto& entry : fs::directory_iterator(MySqlOptionFolder(), ec)) {
            EXPECT_FALSE(StartsWith(entry.path().filename().string(), "kestrivo-")) << entry.path();
        }
    }
    EXPECT_EQ(recorded.find(server->AdminPassword()), std::string::npos) << recorded;
    EXPECT_EQ(log.Contents().find(server->AdminPassword()), std::string::npos);
}

TEST_F(MySqlBackupTest, TheOptionFileIsPrivateAndGoneAfterwards) {
    TConnectionInfo info;
    info.Host = "localhost";
    info.Port = 3307;
    info.Username = "kök";
    info.Password = "a\"b\\c\nd";
    // Quote, backslash and line break in the password have to be escaped: a line break left as it
    // is would end the option line in the middle of the value.
    EXPECT_EQ(
        MySqlClientOptions(info),
        "[client]\nhost=\"localhost\"\nport=3307\nprotocol=TCP\nuser=\"kök\"\npassword=\"a\\\"b\\\\c\\nd\"\n"
        "loose-connect-timeout=10\n");
    std::string file;
    const auto modeOf = [](const fs::path& APath) {
        return fs::status(APath).permissions() & fs::perms::all;
    };
    {
        TMySqlOptionFile options(info);
        std::string arg = options.Argument();
        // The argument is quoted as a whole, so the prefix cut off includes the opening quote and
        // pop_back takes the closing one.
        file = arg.substr(std::string("\"--defaults-extra-file=").size());
        file.pop_back();
        EXPECT_EQ(modeOf(PathFromUtf8(file)), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(arg.find(info.Password), std::string::npos);
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)), MySqlClientOptions(info));
        if (platform::TMemoryFile::Supported()) {
            // A file in memory alone, named through this process's descriptors: nothing on disk.
            EXPECT_TRUE(StartsWith(file, "/proc/")) << file;
            EXPECT_EQ(fs::read_symlink(PathFromUtf8(file)).string(), "/memfd:kestrivo (deleted)");
        } else {
            // In the program's own folder, open to its owner alone.
            EXPECT_EQ(PathFromUtf8(file).parent_path(), MySqlOptionFolder());
            EXPECT_EQ(modeOf(MySqlOptionFolder()), fs::perms::owner_all);
        }
    }
    EXPECT_FALSE(fs::exists(PathFromUtf8(file)));

    // One a killed run left goes at the next start, and so does one an
    // earlier version left in the shared temporary folder; other files stay.
    fs::create_directories(MySqlOptionFolder());
    // One GUID is in capitals and the other in small letters; both must be recognised.
    const fs::path left = MySqlOptionFolder() / "kestrivo-1E47C917-89D4-40ED-8D19-EEAFB773395A.cnf";
    const fs::path older = fs::temp_directory_path() / "kestrivo-0a1b2c3d-89d4-40ed-8d19-eeafb773395a.cnf";
    const fs::path other = MySqlOptionFolder() / "başka.txt";
    // Same prefix and ending but no GUID, so it may belong to someone else and has to stay.
    const fs::path alike = fs::temp_directory_path() / "kestrivo-notlar.cnf";
    for (const fs::path& path : {left, older, other, alike}) {
        WriteFileBytes(path, "[client]\npassword=x\n");
    }
    RemoveStaleMySqlOptionFiles();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(alike));
    // These two survive the cleanup, in folders that outlive the test.
    fs::remove(other);
    fs::remove(alike);
}

} // namespace
