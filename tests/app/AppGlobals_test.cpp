#include "app/AppGlobals.h"

#include "backup/BackupEngine.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>

using testing_support::ReadFileBytes;
using testing_support::TScopedClock;
using testing_support::TStandIn;
using testing_support::TTempDir;

TEST(AppGlobals, LoggerFirstEngineSecondAndReleasedInReverse) {
    TTempDir dir;
    TStandIn oracleTools({"expdp", "sqlplus"}); // the run goes through the Oracle path
    TScopedClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    TPlainSyncContext ui;
    std::string logFile = PathToUtf8(dir / "Logs/Kestrivo.log");
    const std::string head = "[2024-03-05 14:07:09] BİLGİ - ";
    {
        TAppGlobals globals(logFile, &ui);
        ASSERT_NE(GlobalLogger, nullptr);
        ASSERT_NE(GlobalBackupEngine, nullptr);
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(logFile)), head + "Sistem: Loglama sistemi başlatıldı\r\n");

        // A run still going at exit, waiting for the user-interface thread that no longer pumps.
        GlobalBackupEngine->SetOnProgress(TBackupProgressCallback::FromFunction(
            &ui, [](const std::string&, int32_t) { ADD_FAILURE() << "progress delivered after exit"; }));
        TBackupTask task;
        task.SetTaskName("Çıkış");
        task.SetDatabaseType(dtOracle);
        task.DatabaseList().Add("db");
        task.SetBackupPath(PathToUtf8(dir / "Yedek"));
        GlobalBackupEngine->StartBackup(task);
    }
    EXPECT_EQ(GlobalBackupEngine, nullptr);
    EXPECT_EQ(GlobalLogger, nullptr);
    // The engine went first: its run logged its end before the logger's closing entry.
    EXPECT_TRUE(EndsWith(ReadFileBytes(PathFromUtf8(logFile)),
                         head + "Yedekleme Engine: Yedekleme başarıyla tamamlandı.\r\n" + head +
                             "Sistem: Loglama sistemi kapatılıyor\r\n"));
    ui.ProcessPending();
}
