// A PostgreSQL restore through the program (the file's SHA-256 as the
// restore checks it against the journal, the archive read through, the new
// database made, pg_restore into it) against pg_restore alone on the same
// file into a database made by psql, on a server of the test fixture. The
// size comes from KESTRIVO_BENCH_ROWS (rows of ~90 bytes; default 2,400,000,
// a dump of about 210 MB).
#include "backup/PostgreSqlBackup.h"
#include "core/StrUtils.h"
#include "platform/Sha256.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The fallback is twelve times that of the backup benchmarks, but the variable is the same, so
// setting it gives all of them the same number of rows.
long Rows() {
    auto text = platform::GetEnv("KESTRIVO_BENCH_ROWS");
    return text ? std::stol(*text) : 2400000;
}

TConnectionInfo Connection() {
    TConnectionInfo info;
    info.Host = "127.0.0.1";
    info.Port = SharedPostgres().Port();
    info.Username = SharedPostgres().AdminUser();
    info.Password = SharedPostgres().AdminPassword();
    return info;
}

// The dump of the filled database, made once.
const std::string& DumpFile() {
    // Static like the path below it, because the dump must stay on disk for all repetitions of
    // both benchmarks; a local folder object would end with the first call.
    static TTempDir dir;
    // The lambda runs on the first call only. It fills the database and backs it up through the
    // program, so both restores read the same file, and later calls just return its path.
    static const std::string file = [] {
        TPostgresServer& server = SharedPostgres();
        server.Execute("CREATE DATABASE bench ENCODING 'UTF8' TEMPLATE template0");
        server.Execute(
            "CREATE TABLE t (id int primary key, name text); INSERT INTO t SELECT g, 'Şube ' || g || "
            "' ' || md5(g::text) || md5((g + 1)::text) FROM generate_series(1, " +
                std::to_string(Rows()) + ") g",
            "bench");
        TBackupTask task;
        task.SetTaskName("bench");
        task.SetDatabaseType(dtPostgreSQL);
        task.SetConnectionInfo(Connection());
        task.DatabaseList().Add("bench");
        task.SetCompressBackup(false);
        TBackupResult result;
        result.Clear();
        BackupPostgreSql(task, dir.Utf8(), result, "20261218_000000");
        return result.BackupFilePath;
    }();
    return file;
}

// IF EXISTS lets the first pass run before the target was ever made. The name goes into the
// statement unquoted, so it has to be a plain lower-case identifier like the two used here.
void Drop(const std::string& ADatabase) {
    SharedPostgres().Execute("DROP DATABASE IF EXISTS " + ADatabase);
}

void BM_RestoreThroughTheProgram(benchmark::State& state) {
    const std::string& file = DumpFile();
    // Converted to double before the division, so the fraction is kept. The divisor 1,048,576
    // makes the figure MiB.
    state.counters["MB"] = static_cast<double>(fs::file_size(PathFromUtf8(file))) / (1024 * 1024);
    for (auto _ : state) {
        // Dropping the last pass's database is clean-up and stays out of the time; creating the
        // new one belongs to the restore and is timed.
        state.PauseTiming();
        Drop("geri_program");
        state.ResumeTiming();
        // The digest is not compared with anything here. It is computed inside the timed part
        // because a real restore pays for it, and DoNotOptimize keeps the unused value from being
        // optimised away.
        benchmark::DoNotOptimize(platform::Sha256OfFile(PathFromUtf8(file)));
        TRestoreRequest request;
        request.Connection = Connection();
        request.File = file;
        request.FileName = file;
        // Database names the source inside the backup, Target the database to restore into, so the
        // filled "bench" database is left as it is.
        request.Database = "bench";
        request.Target = "geri_program";
        RestorePostgreSql(request);
    }
}

void BM_PgRestoreAlone(benchmark::State& state) {
    const std::string& file = DumpFile();
    // A variable set in front of a command holds for that command only, so the prefix goes before
    // both calls. The blank at its end separates it from the program path.
    const std::string auth = "PGPASSFILE='" + SharedPostgres().PasswordFile().string() + "' ";
    const std::string connection =
        " -h 127.0.0.1 -p " + std::to_string(SharedPostgres().Port()) + " -U " + SharedPostgres().AdminUser();
    for (auto _ : state) {
        state.PauseTiming();
        Drop("geri_yalin");
        state.ResumeTiming();
        // Connects to the postgres database because the target does not exist yet. -X skips the
        // user's psqlrc, which could change how psql behaves, and -w rules out a password prompt.
        TShellResult made = RunShell(auth + "'" + (TPostgresServer::BinDir() / "psql").string() + "' -X -w" +
                                     connection + " -d postgres -c 'CREATE DATABASE geri_yalin'");
        // Without --exit-on-error pg_restore carries on after a failed statement. --no-owner and
        // --no-privileges leave out ownership and grants, so the roles of the source are not
        // needed.
        TShellResult restored = RunShell(auth + "'" + (TPostgresServer::BinDir() / "pg_restore").string() +
                                         "' -w --exit-on-error --no-owner --no-privileges" + connection +
                                         " -d geri_yalin '" + file + "'");
        if (made.ExitCode != 0 || restored.ExitCode != 0) {
            state.SkipWithError((made.Output + restored.Output).c_str());
        }
    }
}

// Each repetition calls the function again with a single pass, and the library adds mean, median
// and deviation over the three. DumpFile keeps its file between the calls.
BENCHMARK(BM_PgRestoreAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RestoreThroughTheProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
