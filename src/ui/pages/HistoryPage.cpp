#include "ui/pages/HistoryPage.h"

#include "backup/BackupHistory.h"
#include "persistence/ConfigManager.h"
#include "ui/MessageService.h"
#include "ui/pages/DashboardPage.h"
#include "ui/pages/PageCommon.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

THistoryPage::THistoryPage(TConfigManager& AConfigManager, IMessageService& AMessages,
                           TDashboardPage* ADashboard, QWidget* AParent)
    : QWidget(AParent), FConfigManager(AConfigManager), FMessages(AMessages), FDashboard(ADashboard) {
    setObjectName("scGPPageControlPage2");
    auto* page = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout();
    struct {
        const char* Name;
        const char* Caption;
    } exports[] = {{"scGPButton11", "Excel' e Aktar"},
                   {"scGPButton12", "Pdf' e Aktar"},
                   {"scGPButton3", "Mail' e Aktar"}};
    for (const auto& e : exports) {
        auto* button = new QPushButton(QString::fromUtf8(e.Caption), this);
        button->setObjectName(e.Name);
        connect(button, &QPushButton::clicked, this, [this] { ShowPlaceholderCommand(FMessages, this); });
        toolbar->addWidget(button);
    }
    toolbar->addStretch(1);
    page->addLayout(toolbar);

    FList = new QTableWidget(0, 9, this);
    FList->setObjectName("lvModernHistory");
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setShowGrid(true);
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(22);
    FList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const char* captions[] = {"Tarih/Saat", "Yedek Adı", "Depolama", "Kaynak",  "Başarılı",
                              "Başarısız",  "Boyut",     "Durum",    "Detaylar"};
    const int widths[] = {150, 140, 110, 100, 70, 70, 100, 90, 180};
    for (int c = 0; c < 9; ++c) {
        FList->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(captions[c])));
        FList->setColumnWidth(c, widths[c]);
    }
    FList->horizontalHeader()->setStretchLastSection(true);
    page->addWidget(FList, 1);

    FPopup = new QMenu(this);
    FPopup->setObjectName("pmHistory");
    for (const char* caption :
         {"Geri yükle", "Seçili Logu Sil", "Log Dosyasını Mail Gönder", "Log Dosyasını PDF Olarak Kaydet"}) {
        QAction* action = FPopup->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, [this] { ShowPlaceholderCommand(FMessages, this); });
    }
    FPopup->addAction(QStringLiteral("Log Dosyasını Excel Olarak Kaydet")); // no handler
    QAction* clear = FPopup->addAction(QStringLiteral("Log Geçmişini Temizle"));
    clear->setObjectName("LogGemiiniTemizle1");
    connect(clear, &QAction::triggered, this, &THistoryPage::ClearHistory);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { FPopup->popup(FList->viewport()->mapToGlobal(APos)); });
    connect(FList, &QTableWidget::cellDoubleClicked, this,
            [this] { ShowPlaceholderCommand(FMessages, this); });

    TPageFooter footer = AddPageFooter(page, this);
    connect(footer.Background, &QPushButton::clicked, this, &THistoryPage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &THistoryPage::exitRequested);
}

void THistoryPage::RefreshHistory() {
    std::vector<THistoryRow> rows = ScanBackupHistory(FConfigManager.GetAllTasks(), Now());
    FList->setUpdatesEnabled(false);
    FList->setRowCount(0);
    FList->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const THistoryRow& row = rows[static_cast<size_t>(r)];
        const std::string cells[] = {
            row.PrefixedTimeText(),  row.TaskName, row.Storage, row.Source, row.Success ? "1" : "0",
            row.Success ? "0" : "1", row.SizeText, row.State,   row.Details};
        for (int c = 0; c < 9; ++c) {
            FList->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
        }
    }
    // The designed width fits the time column in the original font; a wider
    // font must not cut the time off.
    int designed = FList->columnWidth(0);
    FList->resizeColumnToContents(0);
    FList->setColumnWidth(0, std::max(designed, FList->columnWidth(0)));
    FList->setUpdatesEnabled(true);
    if (FDashboard != nullptr) {
        FDashboard->SetHistoryRows(rows);
    }
}

void THistoryPage::ClearHistory() {
    FList->setRowCount(0);
    if (FDashboard != nullptr) {
        FDashboard->ClearHistory();
    }
}
