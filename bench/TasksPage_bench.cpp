// The tasks page over 1,000 stored tasks: one rebuild of the task list (goal
// 50 ms) and one due-task check that walks every task without finding a due
// one (goal 1 ms), offscreen.
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "core/DateTimeUtils.h"
#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "persistence/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"
#include "ui/MessageService.h"
#include "ui/pages/TasksPage.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kTasks = 1000;

// A complete tasks page on a temporary folder: the constructor writes a configuration with kTasks
// tasks, lets the config manager take it up and builds the page over it. Both benchmarks use the
// same instance, so neither pays for this in its timed loop.
struct TFixture {
    fs::path Dir;
    std::unique_ptr<TLogger> Logger;
    std::unique_ptr<TAuthManager> Auth;
    std::unique_ptr<TConfigManager> Config;
    TPlainSyncContext Context;
    std::unique_ptr<TBackupEngine> Engine;
    std::unique_ptr<TRunOwner> Runs;
    TQtMessageService Messages;
    std::unique_ptr<TTasksPage> Page;

    TFixture() {
        Dir = fs::temp_directory_path() / ("kestrivo-bench-" + platform::NewGuidString().substr(1, 8));
        fs::create_directories(Dir / "Config");
        // Set before the auth and config managers exist, so that they work with a key folder
        // inside the temporary directory.
        platform::SetDataProtectionKeyFolder(Dir / "Key");
        Logger = std::make_unique<TLogger>(PathToUtf8(Dir / "bench.log"), llInfo);
        Auth = std::make_unique<TAuthManager>(PathToUtf8(Dir / "Config/auth.json"));
        // A schedule one minute behind the clock: every task is due tomorrow.
        const std::string time = FormatDateTime("hh:nn:ss", Now() - 1.0 / 1440);
        TJson root = TJson::object();
        root["tasks"] = TJson::array();
        for (int i = 0; i < kTasks; ++i) {
            TJson task = TJson::object();
            task["task_id"] = platform::NewGuidString();
            task["task_name"] = "Günlük yedek " + std::to_string(i);
            // Odd numbers become SQL Server tasks and even ones PostgreSQL, 500 of each, so the
            // list shows both types.
            task["database_type"] = i % 2 ? "Microsoft SQL Server" : "PostgreSQL";
            task["connection"] = {{"host", "localhost"}, {"service_name", "MSSQLSERVER"},
                                  {"port", 1433},        {"username", ""},
                                  {"password", ""},      {"database_name", "master"}};
            task["databases"] = TJson::array({"Muhasebe", "Personel", "Stok"});
            task["backup_path"] = "/srv/yedek/" + std::to_string(i);
            task["schedule_enabled"] = true;
            task["schedule_expression"] = "DAILY|" + time;
            task["last_backup_time"] = 46000.5;
            task["enabled"] = true;
            root["tasks"].push_back(task);
        }
        root["mail_settings"] = TJson::object();
        root["general_settings"] = TJson::object();
        // The file has to be in place before the config manager is made on its path; nothing later
        // in the fixture hands it the tasks.
        platform::WriteFileAtomically(Dir / "Config/config.json", FormatJsonFile(root), true);
        Config = std::make_unique<TConfigManager>(PathToUtf8(Dir / "Config/config.json"), *Auth);
        Engine = std::make_unique<TBackupEngine>(&Context);
        // The run owner takes the engine and the configuration by reference, and the page takes
        // the run owner, so they are created in this order.
        Runs = std::make_unique<TRunOwner>(*Engine, *Config);
        QPixmap pixmap(48, 48);
        pixmap.fill(Qt::darkCyan);
        QIcon icon(pixmap);
        TTasksPageHooks hooks;
        // One icon serves every database type, which keeps icon drawing out of the measurement.
        // The lambda holds its own copy, as the local one ends with the constructor.
        hooks.Icon = [icon](TDatabaseType) { return icon; };
        Page = std::make_unique<TTasksPage>(*Config, *Logger, Messages, *Runs, hooks);
        Page->resize(1100, 700);
        // The page has to be shown, or the rebuild would leave nothing to paint when the benchmark
        // processes events.
        Page->show();
    }
    ~TFixture() {
        Page.reset();
        Engine.reset();
        Config.reset();
        Auth.reset();
        Logger.reset();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

// The first call must come after main has created the QApplication, since the pixmap and the
// widgets need one. It happens inside RunSpecifiedBenchmarks, before the timed loop of whichever
// benchmark runs first.
TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void BM_RefreshTaskList(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        f.Page->RefreshTaskList();
        QApplication::processEvents(); // lay out and paint what the rebuild changed
    }
    // Reported as tasks per second: a rebuild at the goal of 50 ms would show 20,000.
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_RefreshTaskList)->Unit(benchmark::kMillisecond);

void BM_DueTaskCheck(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // The timer's handler is called directly, so no waiting for the timer is measured.
        f.Page->tmrSchedulerTimer();
    }
    // A run started by the check would mean the loop timed more than the walk, so a run still
    // going here turns the result into an error.
    if (f.Engine->IsRunning()) {
        state.SkipWithError("a task was due");
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_DueTaskCheck)->Unit(benchmark::kMicrosecond);

} // namespace

// Has its own main because the QApplication must exist before any benchmark runs. The platform is
// chosen first, as Qt reads the variable when the application is constructed; a value already set
// is kept.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
