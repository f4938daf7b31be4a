// PostgreSQL backups against a real server of the test fixture: dump two
// databases, restore each into a fresh database with pg_restore and compare.
#include "backup/PostgreSqlBackup.h"

#include "backup/BackupEngine.h"
#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Fixed instead of taken from the clock, so the tests can spell out the names a run must produce,
// such as the folder "Gece PG_20240305_140709".
const char* const kTimestamp = "20240305_140709";
// Boils a table down to one string, the row count and a hash of its rows. The rows 1=a and 2=b are
// hashed as "1=a,2=b" and give "2:" plus the md5. The ORDER BY inside the aggregate matters: a
// restored table may return its rows in another physical order, and the hash would then differ for
// equal content.
const char* const kContentQuery =
    "SELECT count(*) || ':' || md5(string_agg(id || '=' || name, ',' ORDER BY id)) FROM kestrivo_items";

// GoogleTest builds a new fixture object for each test, so the folder and the logger start fresh,
// while the server pointer is static and shared. Databases made by one test therefore stay on the
// server for the next.
class PostgreSqlBackupTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Where the servers cannot run it returns early
    // and leaves the pointer null, which holds up because SetUp then skips the test bodies that
    // would use it.
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        server = &SharedPostgres();
        // One name has a letter outside ASCII, so database names are also tried as UTF-8 in
        // arguments and file names.
        for (const char* db : {"satış", "stok"}) {
            server->CreateDatabase(db);
            // A few thousand rows with Turkish text beside the sample rows.
            server->Execute("INSERT INTO kestrivo_items SELECT g, 'Şube ' || g || ' çay ığdır' FROM "
                            "generate_series(100, 3099) g",
                            db);
        }
    }

    // A skip issued in SetUp keeps the test body from running, so the bodies may use the server
    // pointer without checking it.
    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    // Needs a non-null server, whose port and login it copies into the task. The backup path set
    // here serves the run through the engine; the direct calls pass their target folder
    // separately.
    TBackupTask Task(const std::vector<std::string>& ADatabases, bool ACompress) const {
        TBackupTask task;
        task.SetTaskName("Gece PG");
        task.SetDatabaseType(dtPostgreSQL);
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
        task.SetBackupPath(dir.Utf8());
        return task;
    }

    // Runs the engine's path into ATarget (the test's folder when empty); the error message, empty on
    // success.
    std::string Backup(const TBackupTask& ATask, TBackupResult& AResult, const std::string& ATarget = {}) {
        // The result is filled through the reference, so a caller can read path and size after
        // comparing the returned text with "". The fixed timestamp goes in here, which is what
        // makes the file names predictable.
        return ErrorText(
            [&] { BackupPostgreSql(ATask, ATarget.empty() ? dir.Utf8() : ATarget, AResult, kTimestamp); });
    }

    // Creates the target database itself, so AFreshDb must not exist yet: PostgreSQL refuses a
    // second database of the same name, and nothing here drops the old one.
    std::string RestoredContent(const fs::path& AFile, const std::string& AFreshDb) {
        server->Execute("CREATE DATABASE \"" + AFreshDb + "\"");
        // libpq reads the password from the file named in PGPASSFILE, so pg_restore need not
        // prompt for it. Without -C it restores straight into the database given with -d.
        TShellResult r = RunShell("PGPASSFILE='" + server->PasswordFile().string() + "' '" +
                                  (TPostgresServer::BinDir() / "pg_restore").string() + "' -h 127.0.0.1 -p " +
                                  std::to_string(server->Port()) + " -U " + server->AdminUser() + " -d " +
                                  AFreshDb + " '" + AFile.string() + "'");
        // An ASSERT cannot be used in a function that returns a value, so after a failed restore
        // the query below still runs and the tool's output is in the failure message.
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return server->Execute(kContentQuery, AFreshDb);
    }

    // Counts regular files at any depth and ignores folders, so an empty folder left behind still
    // gives 0. The iterator throws when AFolder does not exist.
    static size_t FilesIn(const fs::path& AFolder) {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    // Points at the shared server, which this class does not own and must not delete.
    static inline TPostgresServer* server = nullptr;
    TTempDir dir;
    TScopedGlobalLogger log;
};

TEST_F(PostgreSqlBackupTest, TwoDatabasesRestoreToTheSameContent) {
    // Index 0 holds the total of the uncompressed round, index 1 that of the compressed one, for
    // the comparison after the loop.
    int64_t sizes[2] = {0, 0};
    for (bool compress : {false, true}) {
        TBackupResult result;
        result.Clear();
        ASSERT_EQ(Backup(Task({"satış", "stok"}, compress), result), "");
        // With two databases the result names a folder for the whole run, and each dump lies
        // inside it under the task name, the database and the timestamp.
        fs::path folder = dir / ("Gece PG_" + std::string(kTimestamp));
        EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
        int64_t total = 0;
        int index = 0;
        for (const char* db : {"satış", "stok"}) {
            ++index;
            fs::path file = folder / ("Gece PG_" + std::string(db) + "_" + kTimestamp + ".dump");
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            total += static_cast<int64_t>(fs::file_size(file));
            // Gives geri_d1, geri_d2, geri_z1 and geri_z2. The four names must differ because the
            // restored databases of the first round are still on the server in the second.
            std::string fresh = std::string("geri_") + (compress ? "z" : "d") + std::to_string(index);
            EXPECT_EQ(RestoredContent(file, fresh), server->Execute(kContentQuery, db));
        }
        // The reported size covers the whole run, so it has to equal the sum over both dumps.
        EXPECT_EQ(result.BackupSize, total);
        sizes[compress ? 1 : 0] = total;
        // Both rounds use the same task name and timestamp and so the same folder. Removing it
        // keeps the second round from meeting, or being checked against, the files of the first.
        fs::remove_all(folder);
    }
    EXPECT_LT(sizes[1], sizes[0]); // the compressed dumps are smaller
}

// A pg_dump first on PATH that claims the newest version, records its
// arguments and whether it got the password, and hands over to the real one.
TEST_F(PostgreSqlBackupTest, ThePasswordTravelsOnlyInTheChildsEnvironment) {
    TTempDir bin;
    fs::path record = bin / "record.txt";
    fs::path real = TPostgresServer::BinDir();
    // The script answers --version and stops; for other calls it writes its own command line, one
    // argument per line since /proc separates them with NUL bytes. The marker is added only when
    // PGPASSWORD is not empty. The exec then replaces the shell, so the caller gets the output and
    // exit code of the real pg_dump.
    WriteFileBytes(bin / "pg_dump",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --version ]; then echo 'pg_dump (PostgreSQL) 99.0'; exit 0; fi\n"
                   "tr '\\0' '\\n' < /proc/$$/cmdline > '" +
                       record.string() +
                       "'\n"
                       "[ -n \"$PGPASSWORD\" ] && echo PGPASSWORD-set >> '" +
                       record.string() +
                       "'\n"
                       "exec '" +
                       (real / "pg_dump").string() + "' \"$@\"\n");
    fs::permissions(bin / "pg_dump", fs::perms::owner_all);
    fs::create_symlink(real / "pg_restore", bin / "pg_restore");
    // The old PATH stays behind the new folder because the script itself still needs tools such as
    // tr.
    TScopedEnv path("PATH", bin.Utf8() + ":" + platform::GetEnv("PATH").value_or(""));
    // Checked first, since the record says nothing about the backup unless the script is the
    // program chosen.
    EXPECT_EQ(FindPgDump(), PathToUtf8(bin / "pg_dump"));

    TBackupTask task = Task({"stok"}, true);
    TBackupEngine engine;
    std::vector<TBackupResult> results;
    // Collects a copy of each reported result, so the test can see both how many completions came
    // and what they said.
    struct TSink {
        std::vector<TBackupResult>* Out;
        void OnComplete(const TBackupResult& AResult) { Out->push_back(AResult); }
    } sink{&results};
    // Set before the start, so the completion cannot come before there is someone to receive it.
    engine.SetOnComplete(TBackupCompleteCallback(&sink, &TSink::OnComplete));
    engine.StartBackup(task);
    // Waits at most 6000 times 10 ms, about a minute, and leaves as soon as the engine stops
    // running.
    for (int i = 0; i < 6000 && engine.IsRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one completion is expected. This is an ASSERT because the next lines index the first
    // element.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Success) << results[0].ErrorMessage;
    EXPECT_TRUE(fs::is_regular_file(results[0].BackupFilePath));
    std::string recorded = ReadFileBytes(record);
    // Shows that the password did arrive by the environment; its absence from the recorded
    // arguments below would prove little without this.
    EXPECT_NE(recorded.find("PGPASSWORD-set"), std::string::npos);
    EXPECT_NE(recorded.find("-Fc"), std::string::npos);
    EXPECT_EQ(recorded.find(server->AdminPassword()), std::string::npos);
    EXPECT_EQ(log.Contents().find(server->AdminPassword()), std::string::npos);
    // Finding the success message also proves that the log was captured, so the missing password
    // above is not merely the result of an empty log.
    EXPECT_NE(log.Contents().find("Yedekleme başarıyla tamamlandı."), std::string::npos);
}

// A pg_dump in AFolder that answers --version with AVersion (counting the
// questions in AFolder/asked) and refuses to dump as an older pg_dump refuses
// a newer server. This machine has one PostgreSQL major only, so an older
// client can only be played.
void WriteOldPgDump(const fs::path& AFolder, const std::string& AVersion) {
    // An existing folder is accepted here, but the link made at the end throws if it is already
    // there. Callers must remove the folder before writing another version into it.
    fs::create_directories(AFolder);
    // Every --version call appends one "x" line, so the length of that file is the number of times
    // the program was asked.
    WriteFileBytes(AFolder / "pg_dump",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --version ]; then echo x >> '" +
                       (AFolder / "asked").string() + "'; echo 'pg_dump (PostgreSQL) " + AVersion +
                       "'; exit 0; fi\n"
                       "echo 'pg_dump: server version: 15.8; pg_dump version: " +
                       AVersion +
                       "' >&2\n"
                       "echo 'pg_dump: aborting because of server version mismatch' >&2\n"
                       "exit 1\n");
    fs::permissions(AFolder / "pg_dump", fs::perms::owner_all);
    fs::create_symlink(TPostgresServer::BinDir() / "pg_restore", AFolder / "pg_restore");
}

TEST_F(PostgreSqlBackupTest, TheNewestToolIsTakenAndItsVersionAskedOnce) {
    std::string installed = PathToUtf8(TPostgresServer::BinDir());
    std::string real = PathToUtf8(TPostgresServer::BinDir() / "pg_dump");
    // Debian's /usr/bin/pg_dump only dispatches to the version folders: it is passed over.
    EXPECT_EQ(FindPgDump(), real);
    EXPECT_EQ(ChoosePgDump({}, "/usr/bin", {}).Path, "");

    TTempDir bin;
    WriteOldPgDump(bin / "eski", "9.6.24");
    // Versions have to be compared as numbers: as text "9.6.24" would sort above "15" and the old
    // tool would win.
    TPgDumpChoice choice = ChoosePgDump({(bin / "eski").string()}, "", {installed});
    EXPECT_EQ(choice.Path, real);
    EXPECT_GE(choice.Version, 15);
    // The result is ignored; the call is only a second search over the same folders, for the count
    // checked next.
    ChoosePgDump({(bin / "eski").string()}, "", {installed});
    EXPECT_EQ(ReadFileBytes(bin / "eski" / "asked"), "x\n"); // asked once for both searches

    // A changed program is asked again; a vanished one is not taken.
    WriteOldPgDump(bin / "yeni", "99.0");
    // 99 beats the installed version, so the new folder wins although the installed one is offered
    // as well.
    EXPECT_EQ(ChoosePgDump({(bin / "yeni").string()}, "", {installed}).Path,
              PathToUtf8(bin / "yeni" / "pg_dump"));
    fs::remove_all(bin / "yeni");
    WriteOldPgDump(bin / "yeni", "10.23");
    // The same path now answers 10.23, which is below the installed version. Had the earlier
    // answer of 99 been reused, this search would still pick the file and report another version.
    EXPECT_EQ(ChoosePgDump({(bin / "yeni").string()}, "", {installed}).Version, choice.Version);
    fs::remove_all(bin / "yeni");
    EXPECT_EQ(ChoosePgDump({(bin / "yeni").string()}, "", {installed}).Path, real);
    EXPECT_EQ(ChoosePgDump({}, "", {}).Path, "");
    // The program runs but prints no version and exits with a failure, which counts as version 0.
    EXPECT_EQ(PostgresToolVersion("/bin/false"), 0);
}

TEST_F(PostgreSqlBackupTest, NoToolOrOnlyAnOlderOneFailsTheRun) {
    TTempDir bin;
    WriteOldPgDump(bin / "eski", "9.6.24");
    // An empty tool stands for no pg_dump found. For the old one the expected text holds both
    // lines the script writes to stderr, joined by a line break but without the final one.
    struct Case {
        std::string tool;
        std::string expected;
    } cases[] = {
        {"", "pg_dump bulunamadı. PostgreSQL istemci araçları kurulu olmalı."},
        {PathToUtf8(bin / "eski" / "pg_dump"),
         "Sunucunun sürümüne uygun pg_dump bulunamadı (en yenisi: " + PathToUtf8(bin / "eski" / "pg_dump") +
             "): pg_dump: server version: 15.8; pg_dump version: 9.6.24\npg_dump: aborting because of server "
             "version mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        TBackupResult result;
        result.Clear();
        std::string error;
        // The text stays empty when nothing is thrown, so a run that wrongly succeeds fails the
        // comparison below.
        try {
            BackupPostgreSqlWith(c.tool, Task({"stok"}, true), dir.Utf8(), result, kTimestamp);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.expected);
        // A failed run must leave no dump behind, not even a partial one.
        EXPECT_EQ(FilesIn(dir.Path()), 0u);
    }
}

// Database names and a target folder that begin with "-" reach pg_dump and
// pg_restore as names and paths, not options.
TEST_F(PostgreSqlBackupTest, OptionLookingNamesStayNames) {
    for (const char* name : {"-x", "--help"}) {
        SCOPED_TRACE(name);
        TBackupResult result;
        result.Clear();
        std::string error = Backup(Task({name}, true), result);
        // The message comes from the server and quotes the name, which proves it was sent as a
        // database. Read as an option, --help would have printed the usage text instead.
        EXPECT_NE(error.find("database \"" + std::string(name) + "\" does not exist"), std::string::npos)
            << error;
    }
    // The target below is relative, so the current folder has to be the test's own for the dump to
    // land where it is looked for.
    TScopedCurrentFolder inFolder(dir.Path());
    fs::create_directories(dir / "-hedef");
    TBackupResult result;
    result.Clear();
    BackupPostgreSql(Task({"stok"}, false), "-hedef", result, kTimestamp);
    // With a single database the dump lies directly in the target folder, without the run folder
    // that two databases get.
    EXPECT_TRUE(fs::is_regular_file(dir / "-hedef" / ("Gece PG_stok_" + std::string(kTimestamp) + ".dump")));
}

// Host and user lose their outer blanks, and a quote or backslash inside a value gets a backslash
// in front. In the C++ literals below each of those backslashes is written twice.
TEST_F(PostgreSqlBackupTest, ConnectionStringQuotesEveryValue) {
    TConnectionInfo info;
    info.Host = " localhost ";
    info.Port = 5433;
    info.Username = "o'ne";
    EXPECT_EQ(PostgresConnectionString(info, "a b\\c -x"),
              "host='localhost' port=5433 user='o\\'ne' dbname='a b\\\\c -x' connect_timeout=10");
    // Port 0 and a blank user name are left out of the string altogether, not written as empty
    // values.
    info.Port = 0;
    info.Username = "  ";
    EXPECT_EQ(PostgresConnectionString(info, "d"), "host='localhost' dbname='d' connect_timeout=10");
}

} // namespace
