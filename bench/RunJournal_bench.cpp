// The run journal: appending one record (goal 1 ms: one whole line under the
// writers' lock), and reading the newest 1,000 of 100,000 records from the end.
#include "backup/RunJournal.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The figures agree with each other: Start lies 95 seconds before End, as DurationSeconds says (a
// TDateTime counts days, hence 95.0 / 86400), and Size is the sum of the two files, 734003200 +
// 52428800 = 786432000.
TJournalRecord Sample() {
    TJournalRecord record;
    record.RunID = platform::NewGuidString();
    record.TaskID = "{00000000-0000-0000-0000-000000000001}";
    record.TaskName = "Günlük Muhasebe";
    record.Engine = "postgresql";
    record.Trigger = "scheduled";
    record.Start = Now() - 95.0 / 86400;
    record.End = Now();
    record.DurationSeconds = 95;
    record.Storage = "/srv/yedek/muhasebe";
    record.Size = 786432000;
    record.Verification = "passed";
    record.Databases = {{"Muhasebe", TDatabaseOutcome::Success, ""},
                        {"Personel", TDatabaseOutcome::Success, ""}};
    record.Files = {{"Muhasebe", "/srv/yedek/muhasebe/Muhasebe_20261214_230000.dump", 734003200,
                     std::string(64, 'a'), ""},
                    {"Personel", "/srv/yedek/muhasebe/Personel_20261214_230000.dump", 52428800,
                     std::string(64, 'b'), ""}};
    return record;
}

// Dir gets its value before the constructor body creates the folder. Eight characters of a fresh
// GUID keep parallel runs apart, and removal reports into ec because a destructor must not throw.
struct TJournalFile {
    fs::path Dir = fs::temp_directory_path() / ("kestrivo-bench-" + platform::NewGuidString().substr(1, 8));
    TJournalFile() { fs::create_directories(Dir); }
    ~TJournalFile() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    std::string Path() const { return PathToUtf8(Dir / "runs.jsonl"); }
};

// The record is built before the loop, so its GUID and clock reads are not timed. Each round
// appends to the same file, which therefore grows while the benchmark runs.
void BM_AppendOneRecord(benchmark::State& state) {
    TJournalFile file;
    const TRunJournal journal(file.Path());
    const TJournalRecord record = Sample();
    for (auto _ : state) {
        journal.Append(record);
    }
}
BENCHMARK(BM_AppendOneRecord)->Unit(benchmark::kMicrosecond);

void BM_ReadNewestThousandOfHundredThousand(benchmark::State& state) {
    TJournalFile file;
    {
        // The inner block closes the stream, and so flushes it, before the journal reads the file.
        std::ofstream out(file.Dir / "runs.jsonl", std::ios::binary);
        // Formatted once and written 100,000 times, so the records are identical down to their
        // RunID.
        const std::string line = FormatJournalLine(Sample());
        for (int i = 0; i < 100000; ++i) {
            out << line << '\n';
        }
    }
    const TRunJournal journal(file.Path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(journal.ReadNewest(1000).Records.size());
    }
}
BENCHMARK(BM_ReadNewestThousandOfHundredThousand)->Unit(benchmark::kMillisecond);

} // namespace
