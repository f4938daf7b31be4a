// "kestrivo-cli restore" as the real program against a real PostgreSQL: a
// journaled run restored into a new database, an existing one refused until
// named again with --overwrite, the records skipped by history, the guard
// and the usage errors with their exit codes.
#include "cli/RestoreCommand.h"

#include "app/InstanceGuard.h"
#include "backup/PostgreSqlBackup.h"
#include "backup/RunJournal.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "security/AuthManager.h"
#include "support/CliProgram.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A fingerprint of the table as count:md5, built from id=name pairs. The ORDER BY inside
// string_agg makes it independent of the order in which the rows lie on disk, so a source and its
// restored copy can be compared as plain text. Over an empty table string_agg gives NULL and the
// whole expression with it, so the emptied database below is checked with a bare count instead.
const char* const kContent =
    "SELECT count(*) || ':' || md5(string_agg(id || '=' || name, ',' ORDER BY id)) FROM kestrivo_items";

class RestoreCommandTest : public TCliFixture {
protected:
    static void SetUpTestSuite() {
        // This runs once, before SetUp gets a chance to skip a test, so it needs its own check for
        // the servers.
        if (RealServersHere()) {
            SharedPostgres().CreateDatabase("kaynak_cli");
        }
    }

    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    // A stored PostgreSQL task and a journaled run of it; the run's ID.
    std::string StoreRun() {
        // The configuration manager is given the auth manager, so that one is built first and, as
        // a local declared earlier, destroyed last.
        TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
        TConfigManager config(PathToUtf8(ConfigFile()), auth);
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName("Gece PG");
        task->SetDatabaseType(dtPostgreSQL);
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = SharedPostgres().Port();
        info.Username = SharedPostgres().AdminUser();
        info.Password = SharedPostgres().AdminPassword();
        task->SetConnectionInfo(info);
        task->DatabaseList().Add("kaynak_cli");
        task->SetBackupPath(Target("Gece PG"));
        // AddTask takes the task over by unique_ptr, which leaves the local pointer empty. The
        // backup and the journal record below work from this copy, so they carry the stored task's
        // ID and name.
        const TBackupTask copy(*task);
        // EXPECT and not ASSERT: the fatal macros return from the function without a value, which
        // one that returns a string cannot do.
        EXPECT_TRUE(config.AddTask(std::move(task)));
        // The command runs as a separate program and sees only what has been written to disk.
        config.Save();

        // Outside the task's folder, so the history's first import finds nothing of it.
        const fs::path folder = FBase / "elle";
        fs::create_directories(folder);
        TBackupResult result;
        result.Clear();
        BackupPostgreSql(copy, PathToUtf8(folder), result, "20261218_010000");
        TJournalRecord run;
        run.RunID = platform::NewGuidString();
        run.TaskID = copy.TaskID();
        run.TaskName = copy.TaskName();
        run.Engine = "postgresql";
        run.Trigger = "cli";
        run.Start = run.End = Now();
        // The hash is computed from the file just written, so the record describes the very bytes
        // a restore will read.
        run.Files.push_back({"kaynak_cli", result.BackupFilePath, 1,
                             platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(result.BackupFilePath))),
                             ""});
        TRunJournal(PathToUtf8(FBase / "Logs" / "runs.jsonl")).Append(run);
        return run.RunID;
    }
};

TEST_F(RestoreCommandTest, RestoresAndRefusesAnExistingDatabaseUntilNamedAgain) {
    const std::string runID = StoreRun();
    TCliRun first = Cli({"restore", runID, "--to", "cli_geri"});
    ASSERT_EQ(first.Code, 0u) << first.Err;
    EXPECT_NE(first.Out.find("Geri yüklendi: kaynak_cli -> cli_geri (kaynak: yerel dosya"), std::string::npos)
        << first.Out;
    EXPECT_EQ(SharedPostgres().Execute(kContent, "cli_geri"),
              SharedPostgres().Execute(kContent, "kaynak_cli"));

    // Emptying the copy makes the next two steps tell apart: a refused restore leaves 0 rows, an
    // overwriting one brings the source's rows back.
    SharedPostgres().Execute("DELETE FROM kestrivo_items", "cli_geri");
    TCliRun again = Cli({"restore", runID, "--to", "cli_geri"});
    EXPECT_EQ(again.Code, 1u);
    // The refusal spells out the option that would go through, with the database's name already in
    // it. Its exit code is 1, where a usage error gives 2.
    EXPECT_NE(again.Err.find("--overwrite cli_geri"), std::string::npos) << again.Err;
    EXPECT_EQ(SharedPostgres().Execute("SELECT count(*) FROM kestrivo_items", "cli_geri"), "0\n");

    // --overwrite names the target by itself, so no --to goes with it.
    TCliRun over = Cli({"restore", runID, "--overwrite", "cli_geri"});
    ASSERT_EQ(over.Code, 0u) << over.Err;
    EXPECT_EQ(SharedPostgres().Execute(kContent, "cli_geri"),
              SharedPostgres().Execute(kContent, "kaynak_cli"));

    // The restores are journaled, and history lists the runs alone.
    TCliRun history = Cli({"history", "--json"});
    ASSERT_EQ(history.Code, 0u) << history.Err;
    nlohmann::json runs = nlohmann::json::parse(history.Out);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["kind"], "backup");
    // Three records of the restore kind: the first restore, the refused one and the overwriting
    // one. A refused attempt is journaled too, yet history above still counts a single run.
    EXPECT_EQ(TRunJournal(PathToUtf8(FBase / "Logs" / "runs.jsonl"))
                  .ReadNewest(0, {}, 0, kRestoreKind)
                  .Records.size(),
              3u);
}

TEST_F(RestoreCommandTest, UsageErrorsAndTheGuard) {
    const std::string runID = StoreRun();
    struct TCase {
        std::vector<std::string> Args;
        uint32_t Code;
        std::string Err;
    };
    // Err is looked for anywhere in the error output. The option cases use a run that exists, so a
    // missing run cannot be the cause; the one with an unknown ID is the case for that.
    const TCase cases[] = {
        {{"restore"}, 2, "restore <çalıştırma kimliği>"},
        {{"restore", runID, "--nereye", "x"}, 2, "Bilinmeyen seçenek: --nereye"},
        {{"restore", runID, "--to"}, 2, "--to bir değer ister."},
        {{"restore", runID, "--to", "a", "--to", "b"}, 2, "--to bir kez verilebilir."},
        {{"restore", "{00000000-0000-0000-0000-000000000000}"}, 2, "Çalıştırma bulunamadı"},
        {{"restore", runID, "--passphrase-env", "KESTRIVO_YOK"}, 2, "\"KESTRIVO_YOK\" ortam değişkeni"},
    };
    for (const TCase& c : cases) {
        TCliRun run = Cli(c.Args);
        EXPECT_EQ(run.Code, c.Code) << c.Err << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    }
    // Sorted by name, so the two lists differ only if a database was added or removed in between.
    const std::string before =
        SharedPostgres().Execute("SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database");
    {
        // The guard is held by this test on the same base folder the command uses, and only within
        // this block. The command must then give up with exit code 3 and must not have created
        // "mesgul".
        auto window = TakeInstanceGuard(FBase.Utf8(), kHolderWindow);
        ASSERT_TRUE(window->Acquired());
        TCliRun busy = Cli({"restore", runID, "--to", "mesgul"});
        EXPECT_EQ(busy.Code, 3u) << busy.Err;
    }
    EXPECT_EQ(SharedPostgres().Execute("SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database"),
              before);
    TCliRun help = Cli({"--help"});
    EXPECT_NE(help.Out.find("restore <çalıştırma kimliği>"), std::string::npos);
}

// A plain TEST without the fixture: only the parser is called, so it runs without a server. The
// list starts at the run ID, as the word "restore" is not passed on, and the ID keeps its braces.
// An option not given, here --to, leaves its field empty.
TEST(RestoreArguments, ReadsTheOptions) {
    cli::TRestoreArguments arguments;
    std::ostringstream err;
    ASSERT_TRUE(cli::ReadRestoreArguments(
        {"{1}", "--database", "stok", "--from", "Bulut", "--overwrite", "stok"}, arguments, err));
    EXPECT_EQ(arguments.RunID, "{1}");
    EXPECT_EQ(arguments.Database, "stok");
    EXPECT_EQ(arguments.From, "Bulut");
    EXPECT_EQ(arguments.Overwrite, "stok");
    EXPECT_EQ(arguments.Target, "");
}

} // namespace
