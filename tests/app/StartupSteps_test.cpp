// The splash's steps without a window: the widths of the filled track, the
// folders made and the entries logged.
#include "app/StartupSteps.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include <filesystem>

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

TEST(StartupSteps, TrackWidthRoundsHalvesToEven) {
    // One width per step, in order. A width is progress * 350 / 100, so 25 gives 87.5, which goes
    // up to the even 88, and 75 gives 262.5, which goes down to the even 262. A step added to
    // kStartupSteps needs an entry here, as the loop's bound comes from that table.
    const int32_t expected[] = {35, 88, 140, 210, 262, 315, 350};
    for (size_t i = 0; i < kStartupSteps.size(); ++i) {
        EXPECT_EQ(ProgressBarWidth(kStartupSteps[i].Progress, 100, 350), expected[i]) << i;
    }
    EXPECT_EQ(ProgressBarWidth(0, 100, 350), 0);
    // Rounding halves up would pass this line too; the next one tells the rules apart, since 2.5
    // would then give 3.
    EXPECT_EQ(ProgressBarWidth(1, 2, 3), 2);    // 1.5 -> 2
    EXPECT_EQ(ProgressBarWidth(1, 2, 5), 2);    // 2.5 -> 2
    EXPECT_EQ(ProgressBarWidth(50, 0, 350), 0); // no maximum, no bar
}

TEST(StartupSteps, StepsTakeAboutOnePointSixSeconds) {
    // The wait before the first tick counts towards the total, along with each step's pause.
    int32_t total = kSplashFirstTickMs;
    for (const TStartupStep& step : kStartupSteps) {
        total += step.PauseMs;
    }
    EXPECT_EQ(total, 1600);
    EXPECT_STREQ(kStartupSteps.back().Status, "Başlatma tamamlandı");
}

TEST(StartupSteps, WorkMakesFoldersAndLogsFirstRun) {
    for (bool hasAccount : {false, true}) {
        TTempDir dir;
        const std::string base = PathToUtf8(dir.Path()) + "/";
        if (hasAccount) {
            // Puts Config in place before the steps run, so this pass stands for a later start.
            WriteFileBytes(dir / "Config/auth.json", "{}");
        }
        const std::string logFile = PathToUtf8(dir / "log/Kestrivo.log");
        {
            // The logger lives only in this block, so it is destroyed before the log is read back.
            TLogger logger(logFile, llInfo);
            for (size_t i = 0; i < kStartupSteps.size(); ++i) {
                RunStartupStepWork(i, base, logger);
            }
        }
        for (const char* folder : {"Config", "Logs", "Backups"}) {
            EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
        }
        // Folders the step makes (an account's Config was there before) are
        // their owner's alone (POSIX modes).
        if (std::filesystem::path::preferred_separator == '/') {
            for (const char* folder : hasAccount ? std::vector<const char*>{"Logs", "Backups"}
                                                 : std::vector<const char*>{"Config", "Logs", "Backups"}) {
                // The mask keeps the nine rwx bits, so a set-group-ID bit inherited from the
                // parent folder does not fail the check.
                EXPECT_EQ(std::filesystem::status(dir / folder).permissions() & std::filesystem::perms::all,
                          std::filesystem::perms::owner_all)
                    << folder;
            }
        }
        const std::string log = ReadFileBytes(PathFromUtf8(logFile));
        EXPECT_NE(log.find("BİLGİ - Uygulama: Uygulama başlatılıyor\r\n"), std::string::npos);
        // Compares two truths: the entry must be there without an account and absent with one.
        EXPECT_EQ(log.find("İlk çalıştırma tespit edildi") != std::string::npos, !hasAccount) << log;
    }
}

TEST(StartupSteps, FolderThatCannotBeMadeIsPassedOver) {
    TTempDir dir;
    // A file holding the name blocks the folder even for root, which a permission bit would not.
    WriteFileBytes(dir / "Logs", "a file where the folder should be");
    const std::string logFile = PathToUtf8(dir / "log/Kestrivo.log");
    TLogger logger(logFile, llInfo);
    // Step 0 alone must make the other two folders.
    EXPECT_NO_THROW(RunStartupStepWork(0, PathToUtf8(dir.Path()) + "/", logger));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Config"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Backups"));
}

TEST(StartupSteps, FailureTextPutsTheMessageOnItsOwnLine) {
    EXPECT_EQ(StartupFailureText("Disk dolu"), "Uygulama başlatılamadı:\nDisk dolu");
}
