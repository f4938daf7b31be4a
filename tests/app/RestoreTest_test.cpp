// The run's test restore against real servers, on backups made by the
// engines' own modules: a damaged backup (a dump cut short, a statement the
// server refuses, a source that no longer has the backup's tables) fails the
// test, makes the run a warning with the "başarısız" line in its journal
// record, and leaves no scratch database; an engine without a test restore
// says so. When a weekly test is due, and the scratch names.
#include "app/RestoreTest.h"

#include "backup/ClientTool.h"
#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string Digest(const fs::path& AFile) {
    return platform::Sha256Hex(platform::Sha256OfFile(AFile));
}

// The scratch databases and files a test restore may leave: none, ever.
std::string Leftovers() {
    // string_agg yields NULL when no row matches. With nothing left on either server and no file
    // found, the trimmed text is empty, which is what the test compares with; otherwise it names
    // what was left.
    std::string left =
        SharedPostgres().Execute("SELECT string_agg(datname, ',') FROM pg_database WHERE datname LIKE "
                                 "'%kestrivo_test%'") +
        SharedMariaDb().Execute("SHOW DATABASES LIKE '%kestrivo_test%'");
    // With an error code a folder that does not exist gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PrivateToolFolder(), ec)) {
        // The start of the file names that ScratchTarget makes for Firebird.
        if (StartsWith(PathToUtf8(entry.path().filename()), "kestrivo-test-")) {
            left += PathToUtf8(entry.path());
        }
    }
    return Trim(left);
}

// Task describes a backup of one database and Run has the engine's own module make it, so the
// tests start from a genuine backup file that they can then damage.
class RestoreTestTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no test of this fixture asks for a
    // server where there is none.
    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    TBackupTask Task(TDatabaseType AType, const std::string& ADatabase) {
        TBackupTask task;
        task.SetTaskName(std::string("Deneme ") + EngineRow(AType).Key);
        task.SetDatabaseType(AType);
        TConnectionInfo info;
        if (AType == dtPostgreSQL || AType == dtMySQL) {
            // The two servers have different types, so one side is cast to the common base for the
            // conditional to yield a single reference.
            TTestServer& server =
                AType == dtPostgreSQL ? static_cast<TTestServer&>(SharedPostgres()) : SharedMariaDb();
            info.Host = "127.0.0.1";
            info.Port = server.Port();
            info.Username = server.AdminUser();
            info.Password = server.AdminPassword();
        } else {
            // Firebird gets a user name but neither host nor port: the source is a local file and
            // not a database on a shared server.
            info.Username = "SYSDBA";
        }
        task.SetConnectionInfo(info);
        task.DatabaseList().Add(ADatabase);
        task.SetBackupPath(PathToUtf8(dir.Path() / "Yedek"));
        // Asks for the test after every run, so no earlier result in a journal can make it not
        // due.
        task.SetRestoreTest(TRestoreTestMode::EachRun);
        return task;
    }

    // A successful run of the task, made by its engine: its one file with its digest.
    TBackupResult Run(const TBackupTask& ATask, const std::string& ATimestamp) {
        fs::create_directories(dir.Path() / "Yedek");
        TBackupResult result;
        result.Clear();
        EngineRow(ATask.DatabaseType()).Backup(ATask, PathToUtf8(dir.Path() / "Yedek"), result, ATimestamp);
        // Set by hand, since the engine's Backup is called directly here. The caller checks for
        // exactly one file before it goes on.
        result.Success = true;
        return result;
    }

    TTempDir dir;
    TScopedGlobalLogger log;
};

} // namespace

TEST_F(RestoreTestTest, ADamagedBackupFailsTheTestMakesTheRunAWarningAndLeavesNoScratch) {
    SharedPostgres().CreateDatabase("bozuk_pg");
    // Table and column text go beyond ASCII, so the names have to survive dump, restore and table
    // count. The last row expects 2 tables in the copy, so CreateDatabase has already put one
    // there.
    SharedPostgres().Execute(
        "CREATE TABLE \"müşteri_çizelgesi\" (ad text); INSERT INTO \"müşteri_çizelgesi\" "
        "VALUES ('Öğrenci ığdır şçü')",
        "bozuk_pg");
    SharedMariaDb().CreateDatabase("bozuk_my");
    TFirebirdFiles firebird;
    const fs::path fbSource = firebird.CreateDatabase("bozuk");
    enum class THow { Cut, RefusedStatement, TableDroppedSince };
    struct TCase {
        TDatabaseType Type;
        std::string Database;
        THow How;
        std::string Expected; // in the text after "Geri yükleme testi başarısız: "
    };
    // The row that drops the table has to come after the other PostgreSQL row and stay the last of
    // that database, because nothing creates the table again. Each expected text belongs to a
    // different stage: a file that cannot be verified, a server that refuses, a restore tool that
    // fails, and a comparison that does not match.
    const TCase cases[] = {
        {dtPostgreSQL, "bozuk_pg", THow::Cut, "Yedek dosyası doğrulanamadı"},
        {dtMySQL, "bozuk_my", THow::RefusedStatement, "Yarım kalan"},
        {dtFirebird, PathToUtf8(fbSource), THow::Cut, "Firebird geri yükleme komutu başarısız oldu"},
        {dtPostgreSQL, "bozuk_pg", THow::TableDroppedSince,
         "tablo sayısı farklı: kaynakta 1, geri yüklenen "
         "kopyada 2 tablo"},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        TBackupTask task = Task(c.Type, c.Database);
        // The damage is done on the raw bytes: in a compressed dump the search for "UNLOCK
        // TABLES;" would find nothing.
        task.SetCompressBackup(false);
        // Gives "20261218_010001", "20261218_010002" and so on, so that the backups of the cases
        // do not share a name. One digit is added, which keeps the time valid for up to nine
        // cases.
        TBackupResult result = Run(task, "20261218_01000" + std::to_string(++number));
        ASSERT_EQ(result.Files.size(), 1u);
        const fs::path file = PathFromUtf8(result.Files[0].Path);
        std::string bytes = ReadFileBytes(file);
        if (c.How == THow::Cut) {
            // Keeps the first two thirds: a dump of 900 bytes ends after 600.
            bytes.resize(bytes.size() * 2 / 3);
        } else if (c.How == THow::RefusedStatement) {
            const size_t at = bytes.find("UNLOCK TABLES;");
            ASSERT_NE(at, std::string::npos);
            // Put before the first "UNLOCK TABLES;", so the rest of the dump is intact and the
            // server stops at an insert into a table that does not exist.
            bytes.insert(at, "INSERT INTO yok_boyle_tablo VALUES (1);\n");
        }
        WriteFileBytes(file, bytes);
        // With the digest of the undamaged file, the test could fail on the mismatch before it
        // reached the damage that the case is about.
        result.Files[0].Sha256 = Digest(file); // damaged before its digest was taken
        if (c.How == THow::TableDroppedSince) {
            // Done between backup and test: the source is down to 1 table while the backup still
            // brings back 2.
            SharedPostgres().Execute("DROP TABLE \"müşteri_çizelgesi\"", "bozuk_pg");
        }

        TestRestoreRunFiles(task, {}, result);
        // Refers into result, which must not be changed or cleared while test is in use below.
        const TRestoreTestResult& test = result.Files[0].RestoreTest;
        EXPECT_EQ(test.Outcome, TRestoreTestOutcome::Failed) << test.Text;
        EXPECT_TRUE(StartsWith(test.Text, "Geri yükleme testi başarısız: ")) << test.Text;
        EXPECT_NE(test.Text.find(c.Expected), std::string::npos) << test.Text;
        // A failed test does not turn the backup itself into a failure. The warning arises later,
        // when JournalRecordOf builds the record from this result.
        EXPECT_TRUE(result.Success);
        EXPECT_FALSE(result.Cancelled);
        EXPECT_EQ(Leftovers(), "");

        // Journaled as the run's step would: a warning, the line in its record.
        TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
        // All cases append to the same journal, which is why the next line reads back just the
        // newest record.
        journal.Append(JournalRecordOf(platform::NewGuidString(), task, "cli", result));
        const TJournalRecord run = journal.ReadNewest(1).Records.at(0);
        EXPECT_EQ(run.Outcome, TRunOutcome::Warning);
        EXPECT_EQ(run.Error, test.Text);
        EXPECT_EQ(run.Files.at(0).RestoreTest, test);
        EXPECT_TRUE(journal.ReadNewest(0, {}, 0, kRestoreKind).Records.empty()); // no restore of its own
    }
    // Looked up once after the loop, so it shows that the failure reached the log at all, not that
    // each case logged its own.
    EXPECT_NE(ReadFileBytes(PathFromUtf8(log.LogFile())).find("Geri yükleme testi başarısız"),
              std::string::npos);
}

TEST(RestoreTest, AnEngineWithoutATestRestoreSaysSoAndTheRunStaysASuccess) {
    TScopedGlobalLogger log;
    TBackupTask task;
    task.SetDatabaseType(dtOracle);
    task.SetRestoreTest(TRestoreTestMode::EachRun);
    TBackupResult result;
    result.Success = true;
    // No such file is created here: the engine alone decides that no test is offered. The test
    // therefore needs neither a server nor the fixture that skips without one.
    result.Files = {{"ORCL", "/yedek/ORCL.dmp", 10, std::string(64, 'a')}};
    TestRestoreRunFiles(task, {}, result);
    EXPECT_EQ(
        result.Files[0].RestoreTest,
        (TRestoreTestResult{TRestoreTestOutcome::NotOffered, "Oracle Database için geri yükleme testi yok"}));
    EXPECT_TRUE(result.Success);
    // Unlike a failed test, one that is not offered leaves the record a success and not a warning.
    EXPECT_EQ(JournalRecordOf("{r}", task, "cli", result).Outcome, TRunOutcome::Success);
}

TEST(RestoreTest, AWeeklyTestIsDueOnceTheLastThatPassedIsAWeekOld) {
    TScopedGlobalLogger log;
    TTempDir dir;
    // A fixed time, handed to RestoreTestDue as its now, so the result does not depend on the
    // clock of the machine.
    const TDateTime now = EncodeDateTime(2026, 12, 18, 2, 0, 0);
    struct TCase {
        const char* What;
        TRestoreTestMode Mode;
        std::string TaskID;       // of the journaled run
        double DaysAgo;           // when it ended
        TRestoreTestOutcome Test; // its file's test
        bool Due;
    };
    // In weekly mode only a passed test of the same task puts the next one off, so a test that
    // failed yesterday is due again. The limit is closed in from both sides: 6.9 days are 6 days,
    // 21 hours and 36 minutes, not yet due, and 7.1 days are 7 days, 2 hours and 24 minutes, due.
    const TCase cases[] = {
        {"off", TRestoreTestMode::Off, "{T}", 30, TRestoreTestOutcome::NotMade, false},
        {"each run", TRestoreTestMode::EachRun, "{T}", 0.1, TRestoreTestOutcome::Passed, true},
        {"weekly, none yet", TRestoreTestMode::Weekly, "{T}", 1, TRestoreTestOutcome::NotMade, true},
        {"weekly, passed 3 days ago", TRestoreTestMode::Weekly, "{T}", 3, TRestoreTestOutcome::Passed, false},
        {"weekly, passed 6.9 days ago", TRestoreTestMode::Weekly, "{T}", 6.9, TRestoreTestOutcome::Passed,
         false},
        {"weekly, passed 7.1 days ago", TRestoreTestMode::Weekly, "{T}", 7.1, TRestoreTestOutcome::Passed,
         true},
        {"weekly, failed yesterday", TRestoreTestMode::Weekly, "{T}", 1, TRestoreTestOutcome::Failed, true},
        {"weekly, another task's", TRestoreTestMode::Weekly, "{U}", 1, TRestoreTestOutcome::Passed, true},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A journal file of its own for each case, since a test that passed in an earlier row
        // would otherwise count for the next.
        TRunJournal journal(PathToUtf8(dir.Path() / ("runs" + std::to_string(++number) + ".jsonl")));
        TJournalRecord run;
        run.RunID = platform::NewGuidString();
        run.TaskID = c.TaskID;
        // TDateTime counts in days, so DaysAgo can be subtracted as it is.
        run.Start = run.End = now - c.DaysAgo;
        run.Files = {{"stok", "/yedek/stok.dump", 10, std::string(64, 'a')}};
        run.Files[0].RestoreTest = {c.Test, "..."};
        journal.Append(run);
        TBackupTask task;
        // The task is always "{T}"; the row journaled under "{U}" must not count for it.
        task.SetTaskID("{T}");
        task.SetRestoreTest(c.Mode);
        EXPECT_EQ(RestoreTestDue(task, journal, now), c.Due);
    }
}

TEST(RestoreTest, ScratchNamesCannotClashAndFitTheServer) {
    EXPECT_EQ(ScratchDatabaseName("stok", "0a1b2c3d"), "stok_kestrivo_test_0a1b2c3d");
    // Cut to PostgreSQL's 63 bytes, never in the middle of a letter.
    const std::string longName = std::string(38, 'a') + "çğş";
    // The ending "_kestrivo_test_0a1b2c3d" takes 23 of the 63 bytes and leaves 40 for the name.
    // The 38 letters "a" and the two bytes of "ç" fill them exactly, so "ğ" and "ş" are dropped.
    // The ending is kept whole, because it makes the name unique.
    const std::string scratch = ScratchDatabaseName(longName, "0a1b2c3d");
    EXPECT_LE(scratch.size(), 63u);
    EXPECT_EQ(scratch, std::string(38, 'a') + "ç_kestrivo_test_0a1b2c3d");
    const TEngineRow& firebird = EngineRow(dtFirebird);
    // With no host given, the scratch file goes to the program's private folder, the one that
    // Leftovers searches.
    EXPECT_EQ(ScratchTarget(firebird, {}, "/srv/fb/MUHASEBE.FDB", "0a1b2c3d"),
              PathToUtf8(PrivateToolFolder() / "kestrivo-test-0a1b2c3d.fdb"));
    TConnectionInfo server;
    server.Host = "localhost";
    // With a host, the path is the server's own: the scratch file goes next to the source, with
    // the separator found in the source's path. An alias has no folder to take over, so the bare
    // file name is used.
    EXPECT_EQ(ScratchTarget(firebird, server, "/srv/fb/MUHASEBE.FDB", "0a1b2c3d"),
              "/srv/fb/kestrivo-test-0a1b2c3d.fdb");
    EXPECT_EQ(ScratchTarget(firebird, server, "D:\\Veri\\MUHASEBE.FDB", "0a1b2c3d"),
              "D:\\Veri\\kestrivo-test-0a1b2c3d.fdb");
    EXPECT_EQ(ScratchTarget(firebird, server, "muhasebe", "0a1b2c3d"), "kestrivo-test-0a1b2c3d.fdb");
    // For an engine with named databases the result is the same as from ScratchDatabaseName, and
    // the host plays no part in it.
    EXPECT_EQ(ScratchTarget(EngineRow(dtMySQL), server, "stok", "0a1b2c3d"), "stok_kestrivo_test_0a1b2c3d");
}
