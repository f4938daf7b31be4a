// A PostgreSQL and a MariaDB backup through the program against the dump tool
// run alone with the same options, on servers of the test fixture. The size
// comes from KESTRIVO_BENCH_ROWS (rows of ~100 bytes of hex text, which
// compresses about as well as real data; default 200000, about 20 MB); the
// peak resident memory of this process is reported as a counter.
#include "backup/MySqlBackup.h"
#include "backup/PostgreSqlBackup.h"
#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Read when a database is filled, so it sizes the PostgreSQL and the MariaDB table alike. With
// 50000 in the variable each gets 50,000 rows; text that does not start with a number makes
// std::stol throw.
long Rows() {
    auto text = platform::GetEnv("KESTRIVO_BENCH_ROWS");
    return text ? std::stol(*text) : 200000;
}

// VmHWM of /proc/self/status in KiB.
double PeakKiB() {
    // The mark belongs to the whole process since its start: it never falls between benchmarks,
    // includes the memory used while filling the databases, and leaves out child processes such as
    // the dump tools.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests only the start of the line, which makes it a prefix check.
        if (line.rfind("VmHWM:", 0) == 0) {
            // Drops the six characters of "VmHWM:"; std::stod then skips the blanks and stops at
            // the unit, so "VmHWM:   51200 kB" gives 51200.
            return std::stod(line.substr(6));
        }
    }
    // Reached when the file cannot be opened or has no such line, so a counter of 0 means not
    // measured.
    return 0;
}

TPostgresServer& Postgres() {
    // Runs on the first call only, so the benchmark of the tool and that of the program read one
    // and the same table. Both call this before their loops, which keeps the filling out of the
    // times.
    static bool filled = [] {
        SharedPostgres().Execute("CREATE DATABASE bench ENCODING 'UTF8' TEMPLATE template0");
        SharedPostgres().Execute(
            "CREATE TABLE t (id int primary key, name text); INSERT INTO t SELECT g, 'Şube ' || g || ' ' "
            "|| md5(g::text) || md5((g + 1)::text) FROM generate_series(1, " +
                std::to_string(Rows()) + ") g",
            "bench");
        return true;
    }();
    (void)filled;
    return SharedPostgres();
}

TMariaDbServer& MariaDb() {
    static bool filled = [] {
        SharedMariaDb().Execute("CREATE DATABASE bench");
        // seq_1_to_N is a virtual table of MariaDB's Sequence engine with the numbers 1 to N in
        // the column seq; 200000 rows come from seq_1_to_200000. Each name carries two MD5 texts
        // of 32 hex digits, as in the PostgreSQL table.
        SharedMariaDb().Execute(
            "CREATE TABLE t (id int primary key, name text) CHARSET utf8mb4; INSERT INTO t "
            "SELECT seq, CONCAT('Şube ', seq, ' ', MD5(seq), MD5(seq + 1)) FROM seq_1_to_" +
                std::to_string(Rows()),
            "bench");
        return true;
    }();
    (void)filled;
    return SharedMariaDb();
}

// Serves both engines through the common server type; only the type, the port and the login
// differ. Compression is on because the tools run alone compress their output too.
TBackupTask Task(TDatabaseType AType, TTestServer& AServer, const fs::path& ATarget) {
    TBackupTask task;
    task.SetTaskName("bench");
    task.SetDatabaseType(AType);
    TConnectionInfo info;
    info.Host = "127.0.0.1";
    info.Port = AServer.Port();
    info.Username = AServer.AdminUser();
    info.Password = AServer.AdminPassword();
    task.SetConnectionInfo(info);
    task.DatabaseList().Add("bench");
    task.SetCompressBackup(true);
    task.SetBackupPath(PathToUtf8(ATarget));
    return task;
}

void BM_PostgresProgram(benchmark::State& state) {
    TPostgresServer& pg = Postgres();
    TTempDir dir;
    for (auto _ : state) {
        TBackupResult result;
        result.Clear();
        BackupPostgreSql(Task(dtPostgreSQL, pg, dir.Path()), dir.Utf8(), result, "x");
        state.counters["bytes"] = static_cast<double>(result.BackupSize);
        // The name is fixed by the task name, the database name and the "x" passed above. Changing
        // one of them means changing this path, since remove_all reports nothing when the path
        // does not exist.
        fs::remove_all(dir.Path() / "bench_bench_x.dump");
    }
    state.counters["peak_KiB"] = PeakKiB();
}

void BM_PostgresToolAlone(benchmark::State& state) {
    TPostgresServer& pg = Postgres();
    TTempDir dir;
    std::string dump = FindPgDump();
    for (auto _ : state) {
        // PGPASSFILE hands over the password and -w forbids a prompt, so a failed login ends the
        // command instead of leaving it waiting for input. The custom format (-Fc) is compressed
        // by default. Each pass overwrites a.dump.
        TShellResult r = RunShell("PGPASSFILE='" + pg.PasswordFile().string() + "' '" + dump +
                                  "' -w -Fc -h 127.0.0.1 -p " + std::to_string(pg.Port()) + " -U " +
                                  pg.AdminUser() + " -f '" + (dir.Path() / "a.dump").string() + "' bench");
        if (r.ExitCode != 0) {
            state.SkipWithError(r.Output.c_str());
        }
    }
}

void BM_MariaDbProgram(benchmark::State& state) {
    TMariaDbServer& my = MariaDb();
    TTempDir dir;
    for (auto _ : state) {
        TBackupResult result;
        result.Clear();
        BackupMySql(Task(dtMySQL, my, dir.Path()), dir.Utf8(), result, "x");
        state.counters["bytes"] = static_cast<double>(result.BackupSize);
        fs::remove_all(dir.Path() / "bench_bench_x.sql.gz");
    }
    state.counters["peak_KiB"] = PeakKiB();
}

void BM_MariaDbToolAlone(benchmark::State& state) {
    TMariaDbServer& my = MariaDb();
    TTempDir dir;
    for (auto _ : state) {
        // mariadb-dump accepts --defaults-extra-file only as its first option, so new options go
        // after it. The dump is piped through gzip because the program's run also ends in a
        // .sql.gz file.
        TShellResult r =
            RunShell("mariadb-dump --defaults-extra-file='" + my.ClientOptionsFile().string() +
                     "' --single-transaction --routines --events --triggers bench | gzip -6 > '" +
                     (dir.Path() / "a.sql.gz").string() + "'");
        if (r.ExitCode != 0) {
            state.SkipWithError(r.Output.c_str());
        }
    }
}

} // namespace

// Real time is needed because the server and the dump tools work in other processes, whose CPU
// time is not counted for the benchmark thread. Benchmarks run in the order of registration, so
// with all of them selected the MariaDB peak cannot be below the PostgreSQL one.
BENCHMARK(BM_PostgresToolAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PostgresProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MariaDbToolAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MariaDbProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
