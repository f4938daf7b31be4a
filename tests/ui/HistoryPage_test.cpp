#include "ui/pages/HistoryPage.h"

#include "ui/pages/DashboardPage.h"
#include "ui/support/PageFixture.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>

using testing_support::WriteFileBytes;

namespace {

class HistoryPageTest : public PageFixture {};

QAction* MenuItem(QMenu* AMenu, const QString& AText) {
    for (QAction* action : AMenu->actions()) {
        if (action->text() == AText) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(HistoryPageTest, NineColumnsWithTheirCaptionsAndWidths) {
    THistoryPage page(*FConfig, FMessages);
    QTableWidget* list = page.HistoryList();
    const char* captions[] = {"Tarih/Saat", "Yedek Adı", "Depolama", "Kaynak",  "Başarılı",
                              "Başarısız",  "Boyut",     "Durum",    "Detaylar"};
    const int widths[] = {150, 140, 110, 100, 70, 70, 100, 90};
    ASSERT_EQ(list->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::fromUtf8(captions[c]));
        if (c < 8) {
            EXPECT_EQ(list->columnWidth(c), widths[c]);
        }
    }
}

TEST_F(HistoryPageTest, BackupFilesFillBothListsAndClearingEmptiesThem) {
    WriteFileBytes(FDir / "b/Günlük_ Yedek_20261214_230509.zip", std::string(2048, 'z'));
    WriteFileBytes(FDir / "b/Günlük_ Yedek_20261215_000000/app.bak", "x");
    AddTask("Günlük: Yedek", PathToUtf8(FDir / "b"));
    TDashboardPage dashboard(*FConfig);
    THistoryPage page(*FConfig, FMessages, &dashboard);
    page.RefreshHistory();

    QTableWidget* list = page.HistoryList();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_TRUE(Cell(list, 0, 0).startsWith("[OK] "));
    EXPECT_EQ(Cell(list, 0, 1), "Günlük: Yedek");
    EXPECT_EQ(Cell(list, 0, 2), "Lokal Disk");
    EXPECT_EQ(Cell(list, 0, 3), "1 veritabani");
    EXPECT_EQ(Cell(list, 0, 4), "1");
    EXPECT_EQ(Cell(list, 0, 5), "0");
    EXPECT_TRUE(Cell(list, 0, 6).endsWith(" KB"));
    EXPECT_EQ(Cell(list, 0, 7), "Basarili");
    EXPECT_EQ(Cell(list, 0, 8), "Günlük_ Yedek_20261214_230509.zip");
    EXPECT_EQ(Cell(list, 1, 8), "app.bak");
    QTableWidget* dash = dashboard.HistoryList();
    ASSERT_EQ(dash->rowCount(), 2);
    EXPECT_EQ("[OK] " + Cell(dash, 0, 0), Cell(list, 0, 0));
    EXPECT_EQ(Cell(dash, 1, 3), Cell(list, 1, 6));

    QAction* clear = MenuItem(page.PopupMenu(), "Log Geçmişini Temizle");
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(dash->rowCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(FDir / "b/Günlük_ Yedek_20261214_230509.zip"));

    page.RefreshHistory(); // the files are listed again
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(HistoryPageTest, NoBackupFilesShowThePlaceholderRow) {
    AddTask("Boş", PathToUtf8(FDir.Path()));
    THistoryPage page(*FConfig, FMessages);
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_TRUE(Cell(list, 0, 0).startsWith("[OK] "));
    EXPECT_EQ(Cell(list, 0, 1), "Henuz kayit yok");
    EXPECT_EQ(Cell(list, 0, 3), "-");
    EXPECT_EQ(Cell(list, 0, 6), "0 MB");
    EXPECT_EQ(Cell(list, 0, 7), "Bekliyor");
    EXPECT_EQ(Cell(list, 0, 8), "Ilk yedek sonrasi burada gorunecek");
}

TEST_F(HistoryPageTest, PlaceholderCommandsShowTheirMessage) {
    THistoryPage page(*FConfig, FMessages);
    page.findChild<QPushButton*>("scGPButton12")->click();
    MenuItem(page.PopupMenu(), "Geri yükle")->trigger();
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_EQ(FMessages.Messages[1].Text, "Bu komut KESTRIVO tarafinda baglanacak.");
    EXPECT_EQ(FMessages.Messages[1].Icon, TMessageIcon::Information);
}
