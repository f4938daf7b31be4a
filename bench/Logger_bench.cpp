// The logger's costs against the plain file work they stand on:
// - one entry against opening the file, appending the same bytes and closing;
// - the last 1000 entries of a 10 MiB log against reading that file once.

#include "core/CommonTypes.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Guid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of its own, removed at the end.
class TBenchDir {
public:
    TBenchDir()
        : FPath(fs::temp_directory_path() / ("kestrivo-bench-" + platform::NewGuidString().substr(1, 36))) {
        fs::create_directories(FPath);
    }
    ~TBenchDir() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

const char* const kCategory = "Yedekleme Engine";
const char* const kMessage = "Veritabanı yedekleniyor (3/8): Muhasebe";

void BM_LoggerAppend(benchmark::State& state) {
    TBenchDir dir;
    TLogger logger(PathToUtf8(dir.Path() / "Kestrivo.log"), llInfo);
    for (auto _ : state) {
        logger.Info(kCategory, kMessage);
    }
}
BENCHMARK(BM_LoggerAppend);

void BM_RawOpenAppendClose(benchmark::State& state) {
    TBenchDir dir;
    fs::path file = dir.Path() / "Kestrivo.log";
    TLogEntry entry;
    entry.Timestamp = Now();
    entry.Category = kCategory;
    entry.Message = kMessage;
    const std::string bytes = entry.ToString() + "\r\n";
    std::string name = file.string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(name.c_str(), "ab");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_RawOpenAppendClose);

// A log of a little over 10 MiB written by the logger, rotation off.
class TTenMiBLog {
public:
    TTenMiBLog() : Logger(PathToUtf8(Dir.Path() / "Kestrivo.log"), llInfo) {
        Logger.SetMaxLogSize(int64_t{1} << 40);
        int n = 0;
        while (fs::file_size(Dir.Path() / "Kestrivo.log") < 10 * 1024 * 1024) {
            Logger.Info(kCategory, kMessage + std::to_string(n), n % 10 == 0 ? "ayrıntı" : "");
            ++n;
        }
    }
    TBenchDir Dir;
    TLogger Logger;
};

TTenMiBLog& TenMiBLog() {
    static TTenMiBLog log;
    return log;
}

void BM_GetRecentLogs1000(benchmark::State& state) {
    TLogger& logger = TenMiBLog().Logger;
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger.GetRecentLogs(1000));
    }
}
BENCHMARK(BM_GetRecentLogs1000)->Unit(benchmark::kMicrosecond);

void BM_ReadTenMiBLogOnce(benchmark::State& state) {
    fs::path file = TenMiBLog().Dir.Path() / "Kestrivo.log";
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ReadTenMiBLogOnce)->Unit(benchmark::kMicrosecond);

} // namespace
