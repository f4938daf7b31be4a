// The scan of this machine:
// - ScanSystem with three real servers running (PostgreSQL, MariaDB, Redis,
//   started once on loopback ports), through the machine's own probe: on a
//   machine without systemd this is the process path;
// - the systemd path against a stand-in systemctl that answers at once, with
//   the number of systemctl starts per scan.

#include "discovery/DBDetector.h"
#include "logging/Logger.h"
#include "platform/SystemProbe.h"
#include "support/FakeSystemctl.h"
#include "support/TestServers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct TThreeServers {
    testing_support::TPostgresServer Postgres;
    testing_support::TMariaDbServer MariaDb;
    testing_support::TRedisServer Redis;
    TThreeServers() {
        Postgres.Start();
        MariaDb.Start();
        Redis.Start();
    }
};

// A logger on a temporary file, as the program scans with one.
struct TBenchLogger {
    testing_support::TTempDir Dir;
    TLogger Logger{(Dir.Path() / "Kestrivo.log").string(), llInfo};
};

void BM_ScanSystemThreeServersRunning(benchmark::State& state) {
    static std::unique_ptr<TThreeServers> servers;
    static std::string error;
    if (!servers && error.empty()) {
        try {
            servers = std::make_unique<TThreeServers>();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!servers) {
        state.SkipWithError(error.c_str());
        return;
    }
    TBenchLogger log;
    int32_t found = 0;
    for (auto _ : state) {
        TDBDetector detector(&log.Logger);
        detector.ScanSystem();
        found = detector.GetRunningDatabaseCount();
    }
    state.counters["running_found"] = found;
}
BENCHMARK(BM_ScanSystemThreeServersRunning)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ScanSystemSystemdBatched(benchmark::State& state) {
    testing_support::TFakeSystemctl systemctl;
    std::unique_ptr<platform::ISystemProbe> probe = platform::SystemctlProbe(systemctl.Script());
    if (!probe) {
        state.SkipWithError("services are not systemd's here");
        return;
    }
    TBenchLogger log;
    for (auto _ : state) {
        TDBDetector detector(&log.Logger, *probe, LinuxEngineTable());
        detector.ScanSystem();
    }
    state.counters["systemctl_starts_per_scan"] =
        static_cast<double>(systemctl.Starts()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanSystemSystemdBatched)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
