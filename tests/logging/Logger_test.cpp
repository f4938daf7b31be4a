#include "logging/Logger.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TScopedClock;
using testing_support::TTempDir;

TEST(Logger, FreshStartWritesTheOpeningEntry) {
    TTempDir tmp;
    TScopedClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    std::string file = PathToUtf8(tmp / "Logs/Kestrivo.log");
    {
        TLogger logger(file, llInfo);
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)),
                  "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı\r\n");
        logger.Warning("Test", "mesaj", "ayrıntı");
    }
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)),
              "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı\r\n"
              "[2024-03-05 14:07:09] UYARI - Test: mesaj\r\n"
              "  Detay: ayrıntı\r\n"
              "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi kapatılıyor\r\n");
}

TEST(Logger, RecentLogsParseHeadsAndLeaveDetailLinesEmpty) {
    TTempDir tmp;
    TScopedClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    TLogger logger(PathToUtf8(tmp / "Kestrivo.log"), llInfo);
    logger.Error("Yedekleme Engine", "Dosya Kaydediliyor: C:\\x", "detay");
    logger.Info("Sistem", "son");
    auto entries = logger.GetRecentLogs(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Level, llError);
    EXPECT_EQ(entries[0].Category, "Yedekleme Engine");
    EXPECT_EQ(entries[0].Message, "Dosya Kaydediliyor");
    EXPECT_EQ(entries[0].Timestamp, EncodeDateTime(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(entries[1].Timestamp, 0);
    EXPECT_EQ(entries[1].Message, "");
    EXPECT_EQ(entries[2].Message, "son");
    EXPECT_EQ(logger.GetRecentLogs(100).size(), 4u);
    EXPECT_TRUE(logger.GetRecentLogs(-1).empty());
}
