// A 1 GiB upload to a local S3 gateway (Ceph's RADOS Gateway, as the tests
// start it): the S3 transport with and without per-part checksums against
// awscli's `aws s3 cp` of the same file, and the upload's peak resident
// memory. Needs Linux, root and radosgw; skipped elsewhere. Run with
// KESTRIVO_TEST_SOURCE_DIR pointing at tests/ when started outside the build's
// tests folder.
#include "transfer/S3Transport.h"

#include "core/StrUtils.h"
#include "support/S3TestGateway.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr uint64_t kSize = 1024ull * 1024 * 1024;
const char* const kBucket = "kestrivo-bench";

// The gateway, its bucket and the 1 GiB file, made once.
struct TSetup {
    TTempDir Dir;
    fs::path File;
    TSetup() : File(Dir / "bench.dump") {
        SharedS3Gateway().CreateBucket(kBucket);
        std::mt19937_64 random(42);
        std::ofstream out(File, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (uint64_t done = 0; done < kSize; done += block.size()) {
            for (size_t i = 0; i + 8 <= block.size(); i += 8) {
                const uint64_t value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
};

TSetup& Setup() {
    static TSetup setup;
    return setup;
}

// The process's peak resident memory since the last ResetPeak, in MiB.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (StartsWith(line, "VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void BM_S3TransportPut(benchmark::State& state) {
    if (!S3GatewayHere()) {
        state.SkipWithError("the S3 gateway needs Linux, root and radosgw");
        return;
    }
    TSetup& setup = Setup();
    TDestination destination;
    destination.Kind = TDestinationKind::S3;
    destination.Endpoint = SharedS3Gateway().Endpoint();
    destination.Bucket = kBucket;
    destination.AccessKey = SharedS3Gateway().AccessKey();
    destination.Secret = SharedS3Gateway().SecretKey();
    destination.Checksums = state.range(0) != 0;
    TS3Transport transport(destination);
    double peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        transport.Put(setup.File, "kestrivo.dump", TTransferControl());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, PeakMiB());
    }
    state.counters["peak_rss_MiB"] = peak;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_S3TransportPut)
    ->ArgName("checksums")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

void BM_AwsS3Cp(benchmark::State& state) {
    if (!S3GatewayHere()) {
        state.SkipWithError("the S3 gateway needs Linux, root and radosgw");
        return;
    }
    TSetup& setup = Setup();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const TShellResult r = SharedS3Gateway().Aws("s3 cp --quiet '" + setup.File.string() + "' s3://" +
                                                     kBucket + "/aws.dump");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.ExitCode != 0) {
            state.SkipWithError(r.Output.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_AwsS3Cp)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace
