// A run's progress as the pages and the command show it: the bytes of the
// stream or of the file a tool writes, the rate, the time, the share of a
// known size (never 100 before the end), and the line built from them.
#include "backup/RunProgress.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;

TEST(RunProgress, CountsTheStreamOrTheGrowingFileAndKeepsFinishedDatabases) {
    TTempDir dir;
    const std::string file = PathToUtf8(dir.Path() / "a.dump.part");
    TRunProgress progress;
    progress.Begin("Muhasebe", 2);
    EXPECT_TRUE(progress.Snapshot().Running);
    // A tool that writes its own file: its size.
    progress.BeginDatabase(1, "stok", file);
    std::ofstream(file) << std::string(3000, 'x');
    EXPECT_EQ(progress.Snapshot().Bytes, 3000u);
    progress.EndDatabase();
    // A dump through the program: the stream, not the (compressed) file.
    progress.BeginDatabase(2, "cari", file);
    progress.AddStreamBytes(5000);
    const TRunProgressSnapshot snapshot = progress.Snapshot();
    EXPECT_EQ(snapshot.Bytes, 8000u);
    EXPECT_EQ(snapshot.Database, "cari");
    EXPECT_EQ(snapshot.DatabaseNumber, 2u);
    progress.End();
    EXPECT_FALSE(progress.Snapshot().Running);
    // The next run starts from nothing.
    progress.Begin("Stok", 1);
    EXPECT_EQ(progress.Snapshot().Bytes, 0u);
}

TEST(RunProgress, TheLineAndTheShare) {
    const TFormatSettings turkish = TurkishFormatSettings();
    struct Case {
        const char* what;
        TRunProgressSnapshot snapshot;
        std::string line;
    } cases[] = {
        {"one database, first second",
         {true, false, "Muhasebe", "stok", 1, 1, 512, 0, 0.4},
         "Muhasebe: stok · 512 B · 00:00"},
        {"two databases, rate and share",
         {true, false, "Muhasebe", "cari", 2, 2, 60 * 1048576ull, 200 * 1048576ull, 3.0},
         "Muhasebe: cari (2/2) · 60,00 MB · 20,00 MB/sn · 00:03 · %30"},
        {"paused, over an hour",
         {true, true, "Gece", "", 0, 1, 2048, 0, 3725.0},
         "Duraklatıldı · Gece · 2,00 KB · 0 B/sn · 1:02:05"},
        {"more than the estimate: never the end",
         {true, false, "Redis", "0", 1, 1, 300, 200, 2.0},
         "Redis: 0 · 300 B · 150 B/sn · 00:02 · %99"},
        {"a file on its way to a destination",
         {true, false, "Muhasebe", "", 0, 1, 120 * 1048576ull, 0, 9.0, "Bulut", "stok.sql.gz",
          40 * 1048576ull, 120 * 1048576ull, 5.0},
         "Muhasebe → Bulut · 40,00 MB / 120,00 MB · 8,00 MB/sn · 00:09 · %33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgressText(c.snapshot, turkish), c.line);
    }
    EXPECT_FALSE(ProgressPercent(TRunProgressSnapshot{}));
}

TEST(RunProgress, AnUploadShowsTheRunGoingOnAfterTheBackupEnded) {
    TRunProgress progress;
    progress.Begin("Muhasebe", 1);
    progress.End();
    progress.BeginUpload("Yedek Sunucu", "stok.sql.gz", 1000);
    progress.SetUploadBytes(250);
    TRunProgressSnapshot snapshot = progress.Snapshot();
    EXPECT_TRUE(snapshot.Running);
    EXPECT_EQ(snapshot.Destination, "Yedek Sunucu");
    EXPECT_EQ(snapshot.UploadBytes, 250u);
    EXPECT_EQ(ProgressPercent(snapshot), 25);
    progress.EndUploads();
    snapshot = progress.Snapshot();
    EXPECT_FALSE(snapshot.Running);
    EXPECT_TRUE(snapshot.Destination.empty());
}
