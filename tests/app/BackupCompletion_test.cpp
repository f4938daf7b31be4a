// What follows a run: the outcome's log entry, the task's times, the saved
// configuration and the notification mail, as the window and the command share them.
#include "app/BackupCompletion.h"

#include "app/AppGlobals.h"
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
    void EnableMail() { FConfig->SetMailSettings(UnreachableMailSettings()); }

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
        TBackupCompletion done = CompleteBackupRun(*FConfig, Task(), result, TMailDelivery::mdWait);
        EXPECT_TRUE(done.Saved);
        EXPECT_EQ(done.Mail, TMailNotice::mnNotSent); // mail is off
        EXPECT_EQ(Task().LastBackupTime(), EncodeDateTime(2024, 3, 5, c.success ? 14 : 15, 7, 9));
        EXPECT_EQ(Task().NextBackupTime(), EncodeDateTime(2024, 3, 6, 2, 30, 0));
        EXPECT_NE(log.Contents().find(c.logLine), std::string::npos) << log.Contents();

        // On disk as in memory (written with 15 significant digits).
        TConfigManager reread(PathToUtf8(ConfigFile()), FAuth);
        EXPECT_NEAR(reread.Tasks()[0]->LastBackupTime(), Task().LastBackupTime(), 1e-9);
        EXPECT_NEAR(reread.Tasks()[0]->NextBackupTime(), Task().NextBackupTime(), 1e-9);
    }
}

TEST_F(BackupCompletionTest, AFailedSaveIsReportedAndTheMailStillGoes) {
    EnableMail();
    // The configuration's folder becomes a file: the save cannot write.
    fs::remove_all(FDir / "Config");
    WriteFileBytes(FDir / "Config", "kilitli");
    TScopedGlobalLogger log;
    TBackupResult result;
    result.Success = true;
    TBackupCompletion done = CompleteBackupRun(*FConfig, Task(), result, TMailDelivery::mdWait);
    EXPECT_FALSE(done.Saved);
    EXPECT_FALSE(done.SaveError.empty());
    EXPECT_NE(log.Contents().find("HATA - Konfigürasyon: Görevin yedekleme zamanları kaydedilemedi"),
              std::string::npos);
    EXPECT_EQ(Task().LastBackupTime(), EncodeDateTime(2024, 3, 5, 14, 7, 9));
    // The mail step was reached: no manager exists here, or the build has no transport.
    EXPECT_EQ(done.Mail, MailTransportAvailable() ? TMailNotice::mnNotSent : TMailNotice::mnUnavailable);
}

TEST_F(BackupCompletionTest, TheMailStepFollowsTheManagerAndTheBuild) {
    EnableMail();
    TBackupResult result;
    result.Success = true;
    TAppGlobals globals(PathToUtf8(FDir / "Logs/Kestrivo.log"));
    if (!MailTransportAvailable()) {
        EXPECT_FALSE(globals.StartMail(FConfig->GetMailSettings()));
        EXPECT_EQ(NotifyBackupOutcome(*FConfig, "Günlük Yedek", result, TMailDelivery::mdWait),
                  TMailNotice::mnUnavailable);
        return;
    }
    EXPECT_EQ(NotifyBackupOutcome(*FConfig, "Günlük Yedek", result, TMailDelivery::mdWait),
              TMailNotice::mnNotSent); // no manager yet
    ASSERT_TRUE(globals.StartMail(StoredMailSettings(*FConfig)));
    // Waiting: the outcome is known before the call returns, and logged.
    EXPECT_EQ(NotifyBackupOutcome(*FConfig, "Günlük Yedek", result, TMailDelivery::mdWait),
              TMailNotice::mnFailed);
    EXPECT_NE(ReadFileBytes(FDir / "Logs/Kestrivo.log").find("HATA - Mail: E-posta gönderim hatası: "),
              std::string::npos);
    EXPECT_EQ(NotifyBackupOutcome(*FConfig, "Günlük Yedek", result, TMailDelivery::mdQueued),
              TMailNotice::mnQueued);
    // Switched off through the manager's own settings, as the window's mail page does.
    TMailSettings off = FConfig->GetMailSettings();
    off.Enabled = false;
    ASSERT_TRUE(globals.StartMail(off));
    EXPECT_EQ(NotifyBackupOutcome(*FConfig, "Günlük Yedek", result, TMailDelivery::mdWait),
              TMailNotice::mnNotSent);
}
