#include "ui/pages/DashboardPage.h"

#include "ui/support/PageFixture.h"

#include <QProgressBar>

using testing_support::WriteFileBytes;

namespace {

class DashboardPageTest : public PageFixture {};

} // namespace

TEST_F(DashboardPageTest, NoTasksShowsZerosAndDashes) {
    TDashboardPage page(*FConfig);
    page.RefreshDashboard();
    EXPECT_EQ(Text(&page, "lblDashHeaderSubtitle"), "Toplam 0 görev | Aktif 0 | Pasif 0");
    EXPECT_EQ(Text(&page, "lblDashStatusValue"), "Hazır");
    EXPECT_EQ(Text(&page, "lblDashLastBackup"), "Son başarılı yedek: -");
    EXPECT_EQ(Text(&page, "lblDashSuccessCount"), "Başarılı 0 (0%)");
    EXPECT_EQ(Text(&page, "lblDashErrorCount"), "Hata 0 (0%)");
    EXPECT_EQ(Text(&page, "lblDashWeeklyTitle"), "Haftalık Görev Tablosu | 7 gün toplam: 0");
    EXPECT_EQ(Text(&page, "lblDashLastTaskName"), "-");
    EXPECT_EQ(Text(&page, "lblDashLastTaskState"), "-");
    EXPECT_EQ(Text(&page, "lblDashLastTaskTarget"), "Lokal Disk  |  -");
    EXPECT_EQ(Text(&page, "lblDashReadData"), "Sonraki: -");
    EXPECT_EQ(Text(&page, "lblDashCloudTraffic"), "Boyut: -");
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashLastTask")->value(), 0);
}

TEST_F(DashboardPageTest, ThreeTasksTwoEnabledOneScheduled) {
    WriteFileBytes(FDir / "b1/x.bak", std::string(1536, 'x'));
    TBackupTask& a = AddTask("Günlük", PathToUtf8(FDir / "b1"), true, true);
    a.SetLastBackupTime(EncodeDateTime(2026, 12, 14, 23, 5, 9));
    a.SetLastSuccessTime(EncodeDateTime(2026, 12, 14, 23, 5, 9));
    a.SetNextBackupTime(EncodeDateTime(2026, 12, 15, 23, 5, 0));
    AddTask("Haftalık", "", true, false);
    AddTask("Aylık", "", false, false);

    TDashboardPage page(*FConfig);
    page.RefreshDashboard();
    EXPECT_EQ(Text(&page, "lblDashHeaderSubtitle"), "Toplam 3 görev | Aktif 2 | Pasif 1");
    EXPECT_EQ(Text(&page, "lblDashActiveTasks"), "Aktif görev: 2");
    EXPECT_EQ(Text(&page, "lblDashToday"), "Bugün: 0 işlem");
    EXPECT_EQ(Text(&page, "lblDashLocalUsed"), "Toplam: 3   Aktif: 2");
    EXPECT_EQ(Text(&page, "lblDashLocalQuota"), "Pasif: 1");
    EXPECT_EQ(page.findChild<TCircularProgress*>("cpbDashLocal")->value(), 67);
    EXPECT_EQ(Text(&page, "lblDashSuccessCount"), "Başarılı 2 (67%)");
    EXPECT_EQ(Text(&page, "lblDashWarningCount"), "Uyarı 0 (0%)");
    EXPECT_EQ(Text(&page, "lblDashErrorCount"), "Hata 1 (33%)");
    EXPECT_EQ(Text(&page, "lblDashWeeklyTitle"), "Haftalık Görev Tablosu | 7 gün toplam: 4");
    EXPECT_EQ(Text(&page, "lblDashLastBackup"), "Son başarılı yedek: 14.12.2026 23:05:09");
    EXPECT_EQ(Text(&page, "lblDashLastTaskName"), "Günlük");
    EXPECT_EQ(Text(&page, "lblDashLastTaskState"), "Başarılı");
    EXPECT_EQ(Text(&page, "lblDashLastTaskTarget"), "Lokal Disk  |  14.12.2026 23:05:09");
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashLastTask")->value(), 100);
    EXPECT_EQ(Text(&page, "lblDashReadData"), "Sonraki: 15.12.2026 23:05");
    EXPECT_EQ(Text(&page, "lblDashWriteData"), "Kaynak: 3 veritabanı | Lokal Disk");
    EXPECT_EQ(Text(&page, "lblDashCloudTraffic"),
              QString("Boyut: 1") + QString::fromStdString(UserFormatSettings().DecimalSeparator) + "50 KB");
    EXPECT_EQ(Text(&page, "lblDashHistoryHint"), "Çalışıyor | Bugün 0 işlem | Başarılı 2, Uyarı 0, Hata 1");
}

TEST_F(DashboardPageTest, HistoryRowsFillFiveColumns) {
    TDashboardPage page(*FConfig);
    THistoryRow row = PlaceholderHistoryRow(EncodeDateTime(2026, 12, 15, 7, 0, 0));
    page.SetHistoryRows({row, row});
    QTableWidget* list = page.HistoryList();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_EQ(Cell(list, 0, 0), "15.12.2026 07:00:00"); // no "[OK] " here
    EXPECT_EQ(Cell(list, 0, 1), "Henuz kayit yok");
    EXPECT_EQ(Cell(list, 0, 2), "Lokal Disk");
    EXPECT_EQ(Cell(list, 0, 3), "0 MB");
    EXPECT_EQ(Cell(list, 0, 4), "Bekliyor");
    EXPECT_EQ(Cell(list, 0, 5), "");
    page.ClearHistory();
    EXPECT_EQ(list->rowCount(), 0);
}
