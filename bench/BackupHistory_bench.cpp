// The history scan and the backup-folder size over 10,000 files. The scan
// stops at 50 rows, so over a folder of backup files it must not cost a
// listing of the whole folder; the folder size is set against a plain
// two-level directory walk that adds up the same file sizes.
#include "backup/BackupHistory.h"
#include "backup/StorageFigures.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;

struct TFolder {
    fs::path Dir;
    explicit TFolder(const std::string& AName) {
        Dir = fs::temp_directory_path() /
              ("kestrivo-bench-" + AName + "-" + platform::NewGuidString().substr(1, 8));
        fs::create_directories(Dir);
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    ~TFolder() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    void Write(const fs::path& ARelative, size_t ASize) const {
        fs::create_directories((Dir / ARelative).parent_path());
        std::ofstream(Dir / ARelative, std::ios::binary) << std::string(ASize, 'x');
    }
};

// 10,000 backup files of one task, named as the engine names them.
const TFolder& BackupFiles() {
    static TFolder f("history");
    static bool filled = [] {
        for (int i = 0; i < kFiles; ++i) {
            f.Write(PathFromUtf8("Günlük Yedek_db" + std::to_string(i) + "_20261215_070000.bak"), 64);
        }
        return true;
    }();
    (void)filled;
    return f;
}

// 10,000 files none of which belongs to the task: the scan has to read the
// whole listing (three times: .bak, .zip, subfolders) and finds nothing.
const TFolder& ForeignFiles() {
    static TFolder f("foreign");
    static bool filled = [] {
        for (int i = 0; i < kFiles; ++i) {
            f.Write("other_" + std::to_string(i) + ".bak", 64);
        }
        return true;
    }();
    (void)filled;
    return f;
}

// 100 per-run subfolders of 99 files and 100 files at the top: 10,000 files.
const TFolder& SizedFolder() {
    static TFolder f("size");
    static bool filled = [] {
        for (int d = 0; d < 100; ++d) {
            for (int i = 0; i < 99; ++i) {
                f.Write(fs::path("run" + std::to_string(d)) / ("db" + std::to_string(i) + ".bak"), 100);
            }
            f.Write("top" + std::to_string(d) + ".zip", 100);
        }
        return true;
    }();
    (void)filled;
    return f;
}

void RunScan(benchmark::State& AState, const fs::path& AFolder) {
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskName("Günlük Yedek");
    task->SetBackupPath(PathToUtf8(AFolder));
    std::vector<TBackupTask*> tasks{task.get()};
    size_t rows = 0;
    for (auto _ : AState) {
        rows = ScanBackupHistory(tasks, 46000.0).size();
        benchmark::DoNotOptimize(rows);
    }
    AState.counters["rows"] = static_cast<double>(rows);
}

void BM_HistoryScan_10000BackupFiles(benchmark::State& AState) {
    RunScan(AState, BackupFiles().Dir);
}

void BM_HistoryScan_10000ForeignFiles(benchmark::State& AState) {
    RunScan(AState, ForeignFiles().Dir);
}

void BM_GetFolderSize_10000Files(benchmark::State& AState) {
    std::string folder = PathToUtf8(SizedFolder().Dir);
    for (auto _ : AState) {
        benchmark::DoNotOptimize(GetFolderSize(folder));
    }
}

// The reference: the same two levels with recursive_directory_iterator.
void BM_PlainTwoLevelWalk_10000Files(benchmark::State& AState) {
    const fs::path& folder = SizedFolder().Dir;
    for (auto _ : AState) {
        uintmax_t total = 0;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            if (it.depth() >= 1) {
                it.disable_recursion_pending();
            }
            if (it->is_regular_file()) {
                total += it->file_size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

BENCHMARK(BM_HistoryScan_10000BackupFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryScan_10000ForeignFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFolderSize_10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTwoLevelWalk_10000Files)->Unit(benchmark::kMillisecond);
