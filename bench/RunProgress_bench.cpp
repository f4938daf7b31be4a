// What the progress of a run costs: the count the dump's stream adds to for
// each chunk (64 KiB, as the tools' output is read), and the snapshot the
// window and the command take twice a second (with a watched file's size);
// beside them, the gzip writer's work on the same chunk, which every
// compressed MySQL and Firebird run does anyway.
#include "backup/GzipFile.h"
#include "backup/RunProgress.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

using namespace testing_support;

namespace {

void BM_ProgressStreamCount(benchmark::State& state) {
    TRunProgress& progress = TRunProgress::Current();
    progress.Begin("bench", 1);
    for (auto _ : state) {
        progress.AddStreamBytes(64 * 1024);
    }
    progress.End();
}

void BM_ProgressSnapshotOfAWatchedFile(benchmark::State& state) {
    TTempDir dir;
    const std::string file = PathToUtf8(dir.Path() / "a.dump.part");
    std::ofstream(file) << std::string(1 << 20, 'x');
    TRunProgress& progress = TRunProgress::Current();
    progress.Begin("bench", 1);
    progress.BeginDatabase(1, "bench", file);
    for (auto _ : state) {
        benchmark::DoNotOptimize(progress.Snapshot());
    }
    progress.End();
}

void BM_GzipOfAChunk(benchmark::State& state) {
    TTempDir dir;
    std::string chunk;
    for (int i = 0; chunk.size() < 64 * 1024; ++i) {
        chunk += "INSERT INTO t VALUES (" + std::to_string(i) + ",'Şube " + std::to_string(i * 7) + "');\n";
    }
    chunk.resize(64 * 1024);
    TGzipWriter writer(PathToUtf8(dir.Path() / "a.sql.gz"));
    for (auto _ : state) {
        writer.Write(chunk.data(), chunk.size());
    }
    writer.Close();
}

} // namespace

BENCHMARK(BM_ProgressStreamCount);
BENCHMARK(BM_ProgressSnapshotOfAWatchedFile);
BENCHMARK(BM_GzipOfAChunk);
