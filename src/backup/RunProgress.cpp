/*
 * Keeps one process-wide record of how far a backup run has come and turns copies of it into
 * percentages and display text. A run goes through Begin, then BeginDatabase and EndDatabase
 * around each dump, then End; copies to destinations may follow between BeginUpload and
 * EndUploads. FLock guards the state, while the two byte counters are atomics that the transfer
 * paths update without it. Snapshot copies the state under the lock, so the formatting functions
 * at the bottom work on a private copy and need no lock.
 */
#include "backup/RunProgress.h"

#include "backup/StorageFigures.h"
#include "core/StrUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

TRunProgress& TRunProgress::Current() {
    static TRunProgress progress;
    return progress;
}

void TRunProgress::Begin(const std::string& ATaskName, size_t ADatabaseCount) {
    std::lock_guard<std::mutex> guard(FLock);
    // A fresh snapshot also drops the previous run's expected bytes and upload fields, which would
    // otherwise distort the new percentage.
    FState = TRunProgressSnapshot();
    FState.Running = true;
    FState.TaskName = ATaskName;
    FState.DatabaseCount = ADatabaseCount;
    FFile.clear();
    FDone = 0;
    FStream = 0;
    FStart = std::chrono::steady_clock::now();
}

void TRunProgress::BeginDatabase(size_t ANumber, const std::string& AName, const std::string& AFile) {
    std::lock_guard<std::mutex> guard(FLock);
    FState.DatabaseNumber = ANumber;
    FState.Database = AName;
    FFile = AFile;
    FStream = 0;
}

void TRunProgress::AddExpected(uint64_t ABytes) {
    std::lock_guard<std::mutex> guard(FLock);
    // Sizes add up over the run, so the percentage can step back when another one arrives: 50 of
    // 100 bytes is 50, but 50 of 200 is 25.
    FState.ExpectedBytes += ABytes;
}

void TRunProgress::AddStreamBytes(uint64_t ABytes) {
    FStream += ABytes; // on the dump's hot path: no lock
}

// The caller must already hold FLock; std::mutex is not recursive, so locking here would deadlock.
// Stream bytes win as soon as there are any, otherwise the size of FFile on disk counts. A file
// that cannot be measured, for instance because it does not exist yet, counts as 0 instead of
// raising an error.
uint64_t TRunProgress::CurrentBytesLocked() const {
    uint64_t bytes = FStream.load();
    if (bytes == 0 && !FFile.empty()) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(PathFromUtf8(FFile), ec);
        bytes = ec ? 0 : static_cast<uint64_t>(size);
    }
    return bytes;
}

void TRunProgress::EndDatabase() {
    std::lock_guard<std::mutex> guard(FLock);
    // The bytes must be added before the file name and counter are cleared. Afterwards the current
    // count is 0, so Snapshot does not count this dump twice.
    FDone += CurrentBytesLocked();
    FFile.clear();
    FStream = 0;
}

void TRunProgress::SetPaused(bool APaused) {
    std::lock_guard<std::mutex> guard(FLock);
    FState.Paused = APaused;
}

void TRunProgress::End() {
    std::lock_guard<std::mutex> guard(FLock);
    FState.Running = false;
    FState.Paused = false;
    FFile.clear();
}

void TRunProgress::BeginUpload(const std::string& ADestination, const std::string& AFile, uint64_t ASize) {
    std::lock_guard<std::mutex> guard(FLock);
    // Only the upload fields are reset: the finished bytes and the start time of the run stay, so
    // Bytes and Seconds carry on from the backup.
    FState.Running = true;
    FState.Destination = ADestination;
    FState.UploadFile = AFile;
    FState.UploadSize = ASize;
    FUploaded = 0;
    FUploadStart = std::chrono::steady_clock::now();
}

void TRunProgress::SetUploadBytes(uint64_t ABytes) {
    FUploaded = ABytes; // from the transfer's callback: no lock
}

void TRunProgress::EndUploads() {
    std::lock_guard<std::mutex> guard(FLock);
    FState.Running = false;
    FState.Paused = false;
    // An empty destination is what switches the percentage and the figures back from upload to
    // database mode.
    FState.Destination.clear();
    FState.UploadFile.clear();
}

TRunProgressSnapshot TRunProgress::Snapshot() const {
    std::lock_guard<std::mutex> guard(FLock);
    TRunProgressSnapshot snapshot = FState;
    if (snapshot.Running) {
        // Bytes and times are worked out in the copy only; the stored state keeps them at 0, which
        // is what a snapshot shows once the run has ended.
        snapshot.Bytes = FDone + CurrentBytesLocked();
        snapshot.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        if (!snapshot.Destination.empty()) {
            snapshot.UploadBytes = FUploaded.load();
            snapshot.UploadSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - FUploadStart).count();
        }
    }
    return snapshot;
}

std::optional<int> ProgressPercent(const TRunProgressSnapshot& ASnapshot) {
    if (!ASnapshot.Destination.empty()) {
        if (ASnapshot.UploadSize == 0) {
            return std::nullopt;
        }
        const double share =
            100.0 * static_cast<double>(ASnapshot.UploadBytes) / static_cast<double>(ASnapshot.UploadSize);
        // The cast cuts the fraction off: 40 of 120 bytes gives 33. A dump larger than expected,
        // say 150 of 100, is held at 99.
        return std::clamp(static_cast<int>(share), 0, 99);
    }
    if (ASnapshot.ExpectedBytes == 0) {
        return std::nullopt;
    }
    const double share =
        100.0 * static_cast<double>(ASnapshot.Bytes) / static_cast<double>(ASnapshot.ExpectedBytes);
    return std::clamp(static_cast<int>(share), 0, 99);
}

TProgressFigures ProgressFigures(const TRunProgressSnapshot& ASnapshot, const TFormatSettings& ASettings) {
    TProgressFigures figures;
    figures.Source = ASnapshot.TaskName;
    if (!ASnapshot.Database.empty()) {
        figures.Source += ": " + ASnapshot.Database;
        if (ASnapshot.DatabaseCount > 1) {
            figures.Source += " (" + std::to_string(ASnapshot.DatabaseNumber) + "/" +
                              std::to_string(ASnapshot.DatabaseCount) + ")";
        }
    }
    if (ASnapshot.DatabaseCount > 0) {
        // Multiplying before the integer division keeps the share: 1 of 2 gives 50, where dividing
        // first would give 0.
        figures.DatabaseShare =
            static_cast<int>(std::min<size_t>(ASnapshot.DatabaseNumber, ASnapshot.DatabaseCount) * 100 /
                             ASnapshot.DatabaseCount);
    }
    if (!ASnapshot.Destination.empty()) {
        // The file's name is long ("<task>_<db>_<time>.dump") and the status bar
        // short: the figures matter more there, the dashboard names the file.
        figures.Source = ASnapshot.TaskName + " → " + ASnapshot.Destination;
        figures.Written = FormatFileSize(static_cast<int64_t>(ASnapshot.UploadBytes), ASettings) + " / " +
                          FormatFileSize(static_cast<int64_t>(ASnapshot.UploadSize), ASettings);
        if (ASnapshot.UploadSeconds >= 1.0) {
            const auto rate =
                static_cast<int64_t>(static_cast<double>(ASnapshot.UploadBytes) / ASnapshot.UploadSeconds);
            figures.Written += " · " + FormatFileSize(rate, ASettings) + "/sn";
        }
    } else {
        figures.Written = FormatFileSize(static_cast<int64_t>(ASnapshot.Bytes), ASettings);
        if (ASnapshot.Seconds >= 1.0) {
            const auto rate = static_cast<int64_t>(static_cast<double>(ASnapshot.Bytes) / ASnapshot.Seconds);
            figures.Written += " · " + FormatFileSize(rate, ASettings) + "/sn";
        }
    }
    figures.Percent = ProgressPercent(ASnapshot);
    // Whole seconds, cut off: 3723 becomes "1:02:03". They count from the start of the run, even
    // while a file is being copied.
    const auto whole = static_cast<long>(ASnapshot.Seconds);
    char elapsed[32];
    if (whole >= 3600) {
        std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld", whole / 60, whole % 60);
    }
    figures.Elapsed = elapsed;
    return figures;
}

std::string ProgressText(const TRunProgressSnapshot& ASnapshot, const TFormatSettings& ASettings) {
    const TProgressFigures figures = ProgressFigures(ASnapshot, ASettings);
    std::string text = ASnapshot.Paused ? "Duraklatıldı · " : "";
    text += figures.Source + " · " + figures.Written + " · " + figures.Elapsed;
    if (figures.Percent) {
        text += " · %" + std::to_string(*figures.Percent);
    }
    return text;
}
