#pragma once
// What the run going on has done so far: written by the engine's worker as
// the run goes, read by the window's timer and the command's progress line
// from their own threads. A process runs one backup at a time, so there is
// one of it.

#include "core/DateTimeUtils.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct TRunProgressSnapshot {
    bool Running = false;
    bool Paused = false;
    std::string TaskName;
    std::string Database;      // the one being backed up now
    size_t DatabaseNumber = 0; // 1-based
    size_t DatabaseCount = 0;
    uint64_t Bytes = 0;         // of the dumps so far
    uint64_t ExpectedBytes = 0; // the databases' sizes the servers gave, 0 when unknown
    double Seconds = 0;         // since the run began
    // While a file is copied to a destination after the backup: the
    // destination's name (empty otherwise), the file, its bytes sent so far
    // of its size, and the seconds since that copy began.
    std::string Destination{};
    std::string UploadFile{};
    uint64_t UploadBytes = 0;
    uint64_t UploadSize = 0;
    double UploadSeconds = 0;
};

class TRunProgress {
public:
    static TRunProgress& Current();

    void Begin(const std::string& ATaskName, size_t ADatabaseCount);
    // A database's dump begins: its stream bytes, or else the growth of
    // AFile (a tool that writes its own file), count from here.
    void BeginDatabase(size_t ANumber, const std::string& AName, const std::string& AFile);
    // The size a server gave for the database now being backed up.
    void AddExpected(uint64_t ABytes);
    // Bytes of a dump that passes through the program.
    void AddStreamBytes(uint64_t ABytes);
    void EndDatabase();
    void SetPaused(bool APaused);
    void End();
    // A file's copy to a destination begins (the run shows as going on
    // again, after the engine's End); its bytes sent so far; the copies end.
    void BeginUpload(const std::string& ADestination, const std::string& AFile, uint64_t ASize);
    void SetUploadBytes(uint64_t ABytes);
    void EndUploads();

    TRunProgressSnapshot Snapshot() const;

private:
    uint64_t CurrentBytesLocked() const;

    mutable std::mutex FLock;
    TRunProgressSnapshot FState;
    std::string FFile;
    uint64_t FDone = 0; // the databases finished
    std::atomic<uint64_t> FStream{0};
    std::chrono::steady_clock::time_point FStart;
    std::atomic<uint64_t> FUploaded{0};
    std::chrono::steady_clock::time_point FUploadStart;
};

// The share of the expected bytes written, 0..99 while the run goes (an
// estimate never claims the end); nothing when no size is known.
std::optional<int> ProgressPercent(const TRunProgressSnapshot& ASnapshot);

// The parts of the progress as the pages show them.
struct TProgressFigures {
    std::string Source;    // "Muhasebe: stok (1/2)", the database part only when there is one
    int DatabaseShare = 0; // the databases begun, 0..100
    std::string Written;   // "120,50 MB · 40,17 MB/sn", the rate after the first second
    std::optional<int> Percent;
    std::string Elapsed; // "00:03", "1:02:03" from an hour on
};
TProgressFigures ProgressFigures(const TRunProgressSnapshot& ASnapshot,
                                 const TFormatSettings& ASettings = UserFormatSettings());

// "Muhasebe: stok (1/2) · 120,50 MB · 40,17 MB/sn · 00:03 · %35" — the
// database part only with one, the share only when known; "Duraklatıldı"
// in front while paused. While a file is copied: "Muhasebe → Bulut ·
// 40,00 MB / 120,50 MB · 8,00 MB/sn · 00:09 · %33".
std::string ProgressText(const TRunProgressSnapshot& ASnapshot,
                         const TFormatSettings& ASettings = UserFormatSettings());
