// Two steps that follow a run: the outcome's log entry, and the task's times
// in the saved configuration.
#include "app/BackupCompletion.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class BackupCompletionTest : public ::testing::Test {
protected:
    BackupCompletionTest()
        : FClock(EncodeDateTime(2024, 3, 5, 14, 7, 9)), FAuth(PathToUtf8(FDir / "Config/auth.json")),
          FConfig(std::make_unique<TConfigManager>(PathToUtf8(ConfigFile()), FAuth)) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName("Günlük Yedek");
        task->SetDatabaseType(dtRedis);
        task->SetBackupPath(PathToUtf8(FDir / "Yedek"));
        task->SetScheduleEnabled(true);
        task->SetScheduleExpression("DAILY|02:30:00");
        FConfig->AddTask(std::move(task));
    }

    fs::path ConfigFile() const { return FDir / "Config" / "config.json"; }
    TBackupTask& Task() { return *FConfig->Tasks()[0]; }

    TTempDir FDir;
    TScopedClock FClock;
    TScopedKeyFolder FKeys;
    TAuthManager FAuth;
    std::unique_ptr<TConfigManager> FConfig;
};

} // namespace

TEST_F(BackupCompletionTest, StampsPlansSavesAndLogsAfterSuccessAndFailure) {
    struct Case {
        bool success;
        std::string logLine;
    } cases[] = {
        {true, "BİLGİ - Yedekleme: Yedekleme işlemi tamamlandı.\r\n"},
        {false, "HATA - Yedekleme: Yedekleme işlemi başarısız: disk dolu\r\n"},
    };
    for (const Case& c : cases) {
        TScopedGlobalLogger log;
        FClock.Set(EncodeDateTime(2024, 3, 5, c.success ? 14 : 15, 7, 9));
        TBackupResult result;
        result.Success = c.success;
        result.ErrorMessage = c.success ? "" : "disk dolu";
        LogBackupOutcome(result);
        RecordBackupRun(*FConfig, Task(), result);
        EXPECT_EQ(Task().LastBackupTime(), EncodeDateTime(2024, 3, 5, c.success ? 14 : 15, 7, 9));
        EXPECT_EQ(Task().NextBackupTime(), EncodeDateTime(2024, 3, 6, 2, 30, 0));
        // The failure after the success keeps the success's time apart, with the reason.
        EXPECT_EQ(Task().LastSuccessTime(), EncodeDateTime(2024, 3, 5, 14, 7, 9));
        EXPECT_EQ(Task().LastRunFailed(), !c.success);
        EXPECT_EQ(Task().LastError(), result.ErrorMessage);
        EXPECT_NE(log.Contents().find(c.logLine), std::string::npos) << log.Contents();

        // On disk as in memory (written with 15 significant digits).
        TConfigManager reread(PathToUtf8(ConfigFile()), FAuth);
        EXPECT_NEAR(reread.Tasks()[0]->LastBackupTime(), Task().LastBackupTime(), 1e-9);
        EXPECT_NEAR(reread.Tasks()[0]->NextBackupTime(), Task().NextBackupTime(), 1e-9);
        EXPECT_NEAR(reread.Tasks()[0]->LastSuccessTime(), Task().LastSuccessTime(), 1e-9);
        EXPECT_EQ(reread.Tasks()[0]->LastRunFailed(), !c.success);
        EXPECT_EQ(reread.Tasks()[0]->LastError(), result.ErrorMessage);
    }
}

// A cancelled run is an attempt, not an outcome: the task keeps the mark of
// its last real result (here a failure, with its reason) and its last success.
TEST_F(BackupCompletionTest, ACancelledRunKeepsTheLastOutcomesMark) {
    FClock.Set(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    TBackupResult failed;
    failed.ErrorMessage = "disk dolu";
    RecordBackupRun(*FConfig, Task(), failed);
    FClock.Set(EncodeDateTime(2024, 3, 5, 15, 0, 0));
    TBackupResult cancelled;
    cancelled.Cancelled = true;
    cancelled.ErrorMessage = "Yedekleme iptal edildi; yarım kalan dosya silindi.";
    RecordBackupRun(*FConfig, Task(), cancelled);
    EXPECT_EQ(Task().LastBackupTime(), EncodeDateTime(2024, 3, 5, 15, 0, 0));
    EXPECT_TRUE(Task().LastRunFailed());
    EXPECT_EQ(Task().LastError(), "disk dolu");
}

TEST_F(BackupCompletionTest, AFailedSaveRaises) {
    // The configuration's folder becomes a file: the save cannot write.
    fs::remove_all(FDir / "Config");
    WriteFileBytes(FDir / "Config", "kilitli");
    EXPECT_ANY_THROW(RecordBackupRun(*FConfig, Task(), TBackupResult{}));
    EXPECT_EQ(Task().LastBackupTime(), EncodeDateTime(2024, 3, 5, 14, 7, 9));
}
