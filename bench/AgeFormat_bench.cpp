// Sealing speed: the age stream alone on one core (goal: 1 GB/s and more),
// the whole seal step on a file (seal, read back, both digests), and a
// PostgreSQL backup sealed against the same backup plain (goal: at most 1.1
// times as long). KESTRIVO_BENCH_ROWS sizes the database as in
// ClientBackup_bench (default 200000 rows, about 20 MB).
#include "app/BackupSealing.h"
#include "backup/PostgreSqlBackup.h"
#include "core/StrUtils.h"
#include "platform/Crypto.h"
#include "platform/SystemInfo.h"
#include "security/AgeFormat.h"
#include "security/SealKeys.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Takes whatever is written and keeps nothing.
class TDiscard : public std::streambuf {
protected:
    // Any value other than eof tells the stream that the character was taken; returning eof here
    // would put the stream into a failed state.
    int_type overflow(int_type c) override { return c; }
    // Reports all n bytes as written, since std::ostream::write sets badbit on a smaller count.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Reads the bytes in place, so the benchmark does not time a copy of them.
class TView : public std::streambuf {
public:
    // The get area is the string's own memory, so ABytes must outlive the view and stay unchanged
    // while it is read. The const_cast is there because setg takes char*; the class itself writes
    // nothing. Without an underflow override, the end of the get area reads as end of file.
    explicit TView(const std::string& ABytes) {
        char* begin = const_cast<char*>(ABytes.data());
        setg(begin, begin, begin + ABytes.size());
    }
};

// A linear congruential generator, reduced modulo 2^32 by unsigned wraparound. The top byte is
// taken because the low bits of such a generator repeat after short periods. The fixed seed gives
// the same bytes for the same size on each run, so timings stay comparable.
std::string Bytes(size_t ASize) {
    std::string bytes(ASize, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

void BM_AgeEncryptStream(benchmark::State& state) {
    if (!platform::CryptoAvailable()) {
        state.SkipWithError("no cryptographic library in this build");
        return;
    }
    // 64u << 20 is 67,108,864 bytes. The text and the key pair are made before the loop, so
    // neither is timed.
    const std::string plain = Bytes(64u << 20);
    const std::string recipient = AgeNewKeyPair().Recipient;
    for (auto _ : state) {
        // Reading leaves the view at its end, so each pass needs a new one; a reused view would
        // give the second pass an empty input.
        TView view(plain);
        std::istream in(&view);
        TDiscard sink;
        std::ostream out(&sink);
        AgeEncrypt(in, out, {recipient});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
}

// The cipher alone on 64 KiB chunks, the payload's unit.
void BM_ChaChaPolyChunks(benchmark::State& state) {
    if (!platform::CryptoAvailable()) {
        // SkipWithError only marks the run as failed; the return is what keeps the code below from
        // running.
        state.SkipWithError("no cryptographic library in this build");
        return;
    }
    const std::string plain = Bytes(kAgeChunkSize);
    // The output holds the ciphertext, as long as the plain chunk, and the tag, hence the extra
    // kTagSize bytes.
    std::string sealed(kAgeChunkSize + platform::TChaChaPoly::kTagSize, '\0');
    platform::TChaChaPoly aead(platform::TKey32{1, 2, 3});
    unsigned char nonce[platform::TChaChaPoly::kNonceSize] = {};
    for (auto _ : state) {
        // Consecutive passes get different nonces; the first has 1 in its first byte and zeros
        // after it.
        ++nonce[0];
        aead.Seal(nonce, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                  reinterpret_cast<unsigned char*>(sealed.data()));
        // Makes the compiler treat the output as used, so the sealing cannot be dropped as dead
        // work.
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
}

void BM_AgeSealFile(benchmark::State& state) {
    if (!platform::CryptoAvailable()) {
        state.SkipWithError("no cryptographic library in this build");
        return;
    }
    TTempDir dir;
    // 256u << 20 is 268,435,456 bytes, written once before the loop.
    const size_t size = 256u << 20;
    WriteFileBytes(dir / "plain", Bytes(size));
    const std::string recipient = AgeNewKeyPair().Recipient;
    for (auto _ : state) {
        AgeSealFile(dir / "plain", dir / "plain.age", recipient);
        // Each pass starts without an output file. The deletion lies inside the loop and so counts
        // in the measured time.
        fs::remove(dir / "plain.age");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Without the variable the answer is 200000. std::stol throws on text that does not start with a
// number and ignores what follows one, so "50k" gives 50.
long Rows() {
    auto text = platform::GetEnv("KESTRIVO_BENCH_ROWS");
    return text ? std::stol(*text) : 200000;
}

TPostgresServer& Postgres() {
    // The initialiser of a function-local static runs once, so the plain and the sealed run dump
    // the same rows and the database is not created a second time.
    static bool filled = [] {
        SharedPostgres().Execute("CREATE DATABASE bench_seal ENCODING 'UTF8' TEMPLATE template0");
        SharedPostgres().Execute(
            "CREATE TABLE t (id int primary key, name text); INSERT INTO t SELECT g, 'Şube ' || g || ' ' "
            "|| md5(g::text) || md5((g + 1)::text) FROM generate_series(1, " +
                std::to_string(Rows()) + ") g",
            "bench_seal");
        return true;
    }();
    (void)filled;
    return SharedPostgres();
}

void PostgresRun(benchmark::State& state, bool ASealed) {
    // The check comes before Postgres(), so a machine without the servers skips instead of trying
    // to fill a database. Only the sealed run also needs the cryptographic library.
    if (!RealServersHere() || (ASealed && !platform::CryptoAvailable())) {
        state.SkipWithError("needs the real servers and sealing");
        return;
    }
    TPostgresServer& pg = Postgres();
    TTempDir dir;
    TSealKeys keys(dir / "Config");
    if (ASealed) {
        // Done before the loop, so setting up the keys is not part of the sealed time.
        keys.Init("Bench parolası", 10);
    }
    TBackupTask task;
    task.SetTaskName("bench");
    task.SetDatabaseType(dtPostgreSQL);
    TConnectionInfo info{"127.0.0.1", "", pg.Port(), pg.AdminUser(), pg.AdminPassword(), ""};
    task.SetConnectionInfo(info);
    task.DatabaseList().Add("bench_seal");
    task.SetBackupPath(dir.Utf8());
    for (auto _ : state) {
        TBackupResult result;
        result.Clear();
        BackupPostgreSql(task, dir.Utf8(), result, "x");
        // Sealing works on the result the backup has just filled, so the difference between the
        // two benchmarks is this step.
        if (ASealed) {
            SealRunFiles(result, keys);
        }
        // Tested once after both steps, so one check covers an error message left by the backup or
        // by the sealing.
        if (!result.ErrorMessage.empty()) {
            state.SkipWithError(result.ErrorMessage.c_str());
            return;
        }
        // Overwritten on each pass, so the report shows the size of the last run.
        state.counters["bytes"] = static_cast<double>(result.BackupSize);
        // Deletes the files listed in the result, so the next pass, which uses the same folder and
        // the same "x", starts without them.
        for (const TBackupFileRecord& file : result.Files) {
            fs::remove(PathFromUtf8(file.Path));
        }
    }
}

void BM_PostgresPlainRun(benchmark::State& state) {
    PostgresRun(state, false);
}

void BM_PostgresSealedRun(benchmark::State& state) {
    PostgresRun(state, true);
}

} // namespace

BENCHMARK(BM_AgeEncryptStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChaChaPolyChunks);
// Wall-clock time is used because waiting for the disk does not show up in CPU time. The fixed
// count keeps the library from choosing its own number of passes over the large file.
BENCHMARK(BM_AgeSealFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PostgresPlainRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PostgresSealedRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
