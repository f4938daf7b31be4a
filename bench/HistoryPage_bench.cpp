// The history over a journal of 100,000 runs, offscreen: opening the history
// page (goal 100 ms; it reads the newest runs from the end), refreshing the
// dashboard (the last seven days and the recent runs), and writing 10,000 runs
// to an .xlsx workbook (goal 1 s).
#include "backup/RunJournal.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"
#include "ui/MessageService.h"
#include "ui/RunWorkbook.h"
#include "ui/pages/DashboardPage.h"
#include "ui/pages/HistoryPage.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 100000;
// Must not exceed kRuns, because the workbook records are the last part of the journal's runs.
constexpr int kWorkbookRuns = 10000;

// Ten tasks take turns by the last digit of the index: 37 belongs to task 7, in both the ID and
// the name. The index has to be non-negative, or the ID would contain a minus sign.
TJournalRecord Sample(int AIndex, TDateTime AEnd) {
    TJournalRecord record;
    record.RunID = platform::NewGuidString();
    record.TaskID = "{00000000-0000-0000-0000-00000000000" + std::to_string(AIndex % 10) + "}";
    record.TaskName = "Günlük Muhasebe " + std::to_string(AIndex % 10);
    record.Engine = "postgresql";
    record.Trigger = "scheduled";
    // Times are in days, so 95.0 / 86400 is 95 seconds, the same span as DurationSeconds below.
    // Change both together.
    record.Start = AEnd - 95.0 / 86400;
    record.End = AEnd;
    record.DurationSeconds = 95;
    // Indexes 0, 50, 100 and so on fail, which makes 2,000 failures in 100,000 runs. Only these
    // carry an error text.
    record.Outcome = AIndex % 50 == 0 ? TRunOutcome::Failure : TRunOutcome::Success;
    record.Error = record.Outcome == TRunOutcome::Failure ? "bağlantı reddedildi" : "";
    record.Storage = "/srv/yedek/muhasebe";
    // The sum of the two files below: 734,003,200 + 52,428,800 = 786,432,000.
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

struct TFixture {
    fs::path Dir;
    std::string Journal;
    std::unique_ptr<TAuthManager> Auth;
    std::unique_ptr<TConfigManager> Config;
    TQtMessageService Messages;
    std::vector<TJournalRecord> WorkbookRecords;

    // Builds the stores and then writes the journal directly, one line per run after the header
    // line. The output stream is local to the constructor, so it is flushed and closed before a
    // benchmark reads the file.
    TFixture() {
        Dir = fs::temp_directory_path() / ("kestrivo-bench-" + platform::NewGuidString().substr(1, 8));
        fs::create_directories(Dir / "Config");
        platform::SetDataProtectionKeyFolder(Dir / "Key");
        Auth = std::make_unique<TAuthManager>(PathToUtf8(Dir / "Config/auth.json"));
        Config = std::make_unique<TConfigManager>(PathToUtf8(Dir / "Config/config.json"), *Auth);
        // Runs every ten minutes up to now: the last week holds about 1,000.
        Journal = PathToUtf8(Dir / "runs.jsonl");
        std::ofstream out(Dir / "runs.jsonl", std::ios::binary);
        out << "{\"kind\":\"journal\",\"version\":1}\n";
        const TDateTime now = Now();
        for (int i = 0; i < kRuns; ++i) {
            // Runs are written oldest first. Run 0 ended 1,000,000 minutes before now, about 694
            // days, and the last one ten minutes before now.
            const TJournalRecord record = Sample(i, now - (kRuns - i) * 10.0 / 1440);
            out << FormatJournalLine(record) << '\n';
            // True from index 90,000 on, so the workbook gets the newest 10,000 runs in the order
            // of the journal.
            if (i >= kRuns - kWorkbookRuns) {
                WorkbookRecords.push_back(record);
            }
        }
    }
    ~TFixture() {
        // The manager was built on *Auth and is released before it; the folder goes after both.
        Config.reset();
        Auth.reset();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

TFixture& Fixture() {
    // Built on the first call and then shared, so writing the 100,000 runs happens once and
    // outside the timed loops.
    static TFixture fixture;
    return fixture;
}

void BM_OpenHistoryPage(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // A new page on each pass, so the time covers building, showing, filling and painting it,
        // as well as destroying it.
        THistoryPage page(f.Messages, f.Journal);
        page.resize(1200, 700);
        page.show();
        page.RefreshHistory();
        QApplication::processEvents(); // lay out and paint the rows
    }
    // Counts MaxRows rows for each pass, which turns the rate into table rows per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(THistoryPage::MaxRows));
}
BENCHMARK(BM_OpenHistoryPage)->Unit(benchmark::kMillisecond);

void BM_RefreshDashboard(benchmark::State& state) {
    TFixture& f = Fixture();
    // Made once before the loop, unlike the history page, so the passes time the refresh of a page
    // that is already open.
    TDashboardPage page(*f.Config, f.Journal);
    page.resize(1200, 700);
    page.show();
    for (auto _ : state) {
        page.RefreshDashboard();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshDashboard)->Unit(benchmark::kMillisecond);

void BM_WriteWorkbook(benchmark::State& state) {
    TFixture& f = Fixture();
    const std::string file = PathToUtf8(f.Dir / "gecmis.xlsx");
    for (auto _ : state) {
        // Each pass writes to the same path. The records are already in memory, so reading the
        // journal is not part of the time.
        WriteRunWorkbook(file, f.WorkbookRecords);
    }
    state.SetItemsProcessed(state.iterations() * kWorkbookRuns);
}
BENCHMARK(BM_WriteWorkbook)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of using the library's ready-made main, because Qt widgets can only be
// created while a QApplication exists.
int main(int argc, char** argv) {
    // Has to happen before the QApplication is constructed, since that is when Qt picks its
    // platform plugin. A value already set by the user wins, so the pages can also be run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Qt has by now removed the options it knows from argc and argv, and the benchmark library
    // takes its own from what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
