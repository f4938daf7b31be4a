#include "ui/pages/DashboardPage.h"

#include "backup/BackupEngine.h"
#include "backup/DashboardFigures.h"
#include "persistence/ConfigManager.h"
#include "ui/pages/PageCommon.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame* Card(QWidget* AParent, const QString& ATitle, QVBoxLayout*& ABody) {
    auto* card = new QFrame(AParent);
    card->setFrameShape(QFrame::StyledPanel);
    card->setProperty("dashCard", true);
    ABody = new QVBoxLayout(card);
    ABody->setContentsMargins(10, 8, 10, 8);
    ABody->setSpacing(4);
    auto* title = new QLabel(ATitle, card);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    ABody->addWidget(title);
    return card;
}

QProgressBar* Bar(const char* AName, QWidget* AParent) {
    auto* bar = new QProgressBar(AParent);
    bar->setObjectName(AName);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

} // namespace

TCircularProgress::TCircularProgress(QWidget* AParent) : QWidget(AParent) {
    setMinimumSize(76, 76);
}

void TCircularProgress::setValue(int AValue) {
    FValue = std::clamp(AValue, 0, 100);
    update();
}

void TCircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int side = std::min(width(), height()) - 10;
    QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(QColor("#e2e8f0"), 7));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor("#2ecc71"), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, -FValue * 360 * 16 / 100);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QString::number(FValue) + "%");
}

QLabel* TDashboardPage::AddLabel(const char* AName, const QString& AText) {
    auto* label = new QLabel(AText, this);
    label->setObjectName(AName);
    return label;
}

TDashboardPage::TDashboardPage(TConfigManager& AConfigManager, TBackupEngine* AEngine, QWidget* AParent)
    : QWidget(AParent), FConfigManager(AConfigManager), FEngine(AEngine) {
    setObjectName("scGPPageControlPage5");
    auto* page = new QVBoxLayout(this);

    // Header
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Kestrivo"), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addSpacing(16);
    header->addWidget(
        AddLabel("lblDashHeaderSubtitle", QStringLiteral("Toplam 0 görev | Aktif 0 | Pasif 0")));
    header->addStretch(1);
    page->addLayout(header);

    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    QVBoxLayout* body = nullptr;

    // System state
    QFrame* status = Card(this, QStringLiteral("Sistem Durumu"), body);
    QLabel* statusValue = AddLabel("lblDashStatusValue", QStringLiteral("Hazır"));
    QFont big = statusValue->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    statusValue->setFont(big);
    body->addWidget(statusValue);
    body->addWidget(AddLabel("lblDashLastBackup", QStringLiteral("Son başarılı yedek: -")));
    body->addWidget(AddLabel("lblDashActiveTasks", QStringLiteral("Aktif görev: 0")));
    body->addWidget(AddLabel("lblDashToday", QStringLiteral("Bugün: 0 işlem")));
    body->addStretch(1);
    grid->addWidget(status, 0, 0);

    // Local and cloud backups
    auto storageCard = [&](const QString& ATitle, const char* AProgress, const char* AUsed,
                           const char* AQuota) {
        QFrame* card = Card(this, ATitle, body);
        auto* row = new QHBoxLayout();
        auto* ring = new TCircularProgress(card);
        ring->setObjectName(AProgress);
        row->addWidget(ring);
        auto* texts = new QVBoxLayout();
        texts->addWidget(AddLabel(AUsed, QStringLiteral("Toplam: 0   Aktif: 0")));
        if (AQuota != nullptr) {
            texts->addWidget(AddLabel(AQuota, QStringLiteral("Pasif: 0")));
        }
        texts->addStretch(1);
        row->addLayout(texts, 1);
        body->addLayout(row);
        return card;
    };
    grid->addWidget(storageCard(QStringLiteral("Lokal Yedekler"), "cpbDashLocal", "lblDashLocalUsed",
                                "lblDashLocalQuota"),
                    0, 1);
    grid->addWidget(
        storageCard(QStringLiteral("Bulut Yedekler"), "cpbDashCloud", "lblDashCloudUsed", nullptr), 0, 2);

    // Outcomes
    QFrame* outcomes = Card(this, QStringLiteral("Yedekleme Sonuçları"), body);
    body->addWidget(AddLabel("lblDashSuccessCount", QStringLiteral("Başarılı 0 (0%)")));
    body->addWidget(AddLabel("lblDashWarningCount", QStringLiteral("Uyarı 0 (0%)")));
    body->addWidget(AddLabel("lblDashErrorCount", QStringLiteral("Hata 0 (0%)")));
    body->addStretch(1);
    grid->addWidget(outcomes, 0, 3);

    // The weekly card shows its design texts only.
    QFrame* weekly = Card(this, QString(), body);
    // The title is the live label below; the item taken out is ours to free too.
    QLayoutItem* designTitle = body->takeAt(0);
    delete designTitle->widget();
    delete designTitle;
    QLabel* weeklyTitle =
        AddLabel("lblDashWeeklyTitle", QStringLiteral("Haftalık Görev Tablosu | 7 gün toplam: 0"));
    QFont bold = weeklyTitle->font();
    bold.setBold(true);
    weeklyTitle->setFont(bold);
    body->addWidget(weeklyTitle);
    auto* days = new QGridLayout();
    const char* dayNames[] = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};
    for (int d = 0; d < 7; ++d) {
        auto* name = new QLabel(QString::fromUtf8(dayNames[d]), weekly);
        name->setFont(bold);
        auto* shape = new QFrame(weekly);
        shape->setFixedSize(14, 14);
        shape->setStyleSheet("background-color: #cbd5e1; border-radius: 3px;");
        days->addWidget(name, 0, d, Qt::AlignHCenter);
        days->addWidget(shape, 1, d, Qt::AlignHCenter);
        days->addWidget(new QLabel(QStringLiteral("T0 B0 U0 H0"), weekly), 2, d, Qt::AlignHCenter);
        days->addWidget(new QLabel(QStringLiteral("B0% U0% H0%"), weekly), 3, d, Qt::AlignHCenter);
    }
    body->addLayout(days);
    auto* legend = new QHBoxLayout();
    for (const QString& text :
         {QStringLiteral("Başarılı"), QStringLiteral("Uyarı"), QStringLiteral("Hata")}) {
        legend->addWidget(new QLabel(QStringLiteral("■ ") + text, weekly));
    }
    legend->addStretch(1);
    body->addLayout(legend);
    grid->addWidget(weekly, 1, 0, 1, 2);

    // Last task
    QFrame* last = Card(this, QStringLiteral("Son Görev"), body);
    body->addWidget(AddLabel("lblDashLastTaskName", QStringLiteral("-")));
    body->addWidget(AddLabel("lblDashLastTaskState", QStringLiteral("-")));
    body->addWidget(AddLabel("lblDashLastTaskTarget", QStringLiteral("Lokal Disk  |  -")));
    body->addWidget(Bar("pbDashLastTask", last));
    body->addStretch(1);
    grid->addWidget(last, 1, 2);

    // Data flow
    QFrame* flow = Card(this, QStringLiteral("Veri Akışı"), body);
    body->addWidget(AddLabel("lblDashReadData", QStringLiteral("Sonraki: -")));
    body->addWidget(Bar("pbDashReadData", flow));
    body->addWidget(AddLabel("lblDashWriteData", QStringLiteral("Kaynak: 0 veritabanı | Lokal Disk")));
    body->addWidget(Bar("pbDashWriteData", flow));
    body->addWidget(AddLabel("lblDashCloudTraffic", QStringLiteral("Boyut: -")));
    body->addWidget(Bar("pbDashCloudTraffic", flow));
    body->addStretch(1);
    grid->addWidget(flow, 1, 3);

    // Recent backups
    QFrame* history = Card(this, QStringLiteral("Son Yedeklemeler"), body);
    body->addWidget(AddLabel("lblDashHistoryHint",
                             QStringLiteral("Çalışıyor | Bugün 0 işlem | Başarılı 0, Uyarı 0, Hata 0")));
    FHistory = new QTableWidget(0, 6, history);
    FHistory->setObjectName("lvDashHistory");
    FHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    FHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    FHistory->verticalHeader()->hide();
    FHistory->horizontalHeader()->hide();
    FHistory->setShowGrid(false);
    FHistory->verticalHeader()->setDefaultSectionSize(22);
    const int widths[] = {174, 180, 250, 140, 140, 180};
    auto* captions = new QHBoxLayout();
    captions->setSpacing(0);
    const char* captionTexts[] = {"Tarih/Saat", "Yedek Adı", "Depolama", "Boyut", "Durum"};
    for (int c = 0; c < 6; ++c) {
        FHistory->setColumnWidth(c, widths[c]);
        if (c < 5) {
            auto* caption = new QLabel(QString::fromUtf8(captionTexts[c]), history);
            caption->setFont(bold);
            caption->setFixedWidth(widths[c]);
            captions->addWidget(caption);
        }
    }
    captions->addStretch(1);
    body->addLayout(captions);
    body->addWidget(FHistory, 1);
    grid->addWidget(history, 2, 0, 1, 4);
    grid->setRowStretch(2, 1);
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, 1);
    }
    page->addLayout(grid, 1);

    TPageFooter footer = AddPageFooter(page, this);
    connect(footer.Background, &QPushButton::clicked, this, &TDashboardPage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &TDashboardPage::exitRequested);
}

void TDashboardPage::RefreshDashboard() {
    TBackupEngine* engine = FEngine != nullptr ? FEngine : GlobalBackupEngine;
    TDashboardFigures f =
        ComputeDashboardFigures(FConfigManager.GetAllTasks(), engine != nullptr && engine->IsRunning());
    auto set = [this](const char* AName, const QString& AText) { findChild<QLabel*>(AName)->setText(AText); };
    set("lblDashHeaderSubtitle",
        QStringLiteral("Toplam %1 görev | Aktif %2 | Pasif %3").arg(f.Total).arg(f.Active).arg(f.Passive));
    set("lblDashStatusValue", f.Running ? QStringLiteral("Çalışıyor") : QStringLiteral("Hazır"));
    set("lblDashLastBackup", QStringLiteral("Son başarılı yedek: ") + Q(f.LastTimeText));
    set("lblDashActiveTasks", QStringLiteral("Aktif görev: %1").arg(f.Active));
    set("lblDashToday", QStringLiteral("Bugün: %1 işlem").arg(0));
    set("lblDashLocalUsed", QStringLiteral("Toplam: %1   Aktif: %2").arg(f.Total).arg(f.Active));
    set("lblDashLocalQuota", QStringLiteral("Pasif: %1").arg(f.Passive));
    findChild<TCircularProgress*>("cpbDashLocal")->setValue(f.ActiveShare);
    set("lblDashCloudUsed", QStringLiteral("Toplam: 0   Aktif: 0"));
    findChild<TCircularProgress*>("cpbDashCloud")->setValue(0);
    set("lblDashSuccessCount", QStringLiteral("Başarılı %1 (%2%)").arg(f.Active).arg(f.ActiveShare));
    set("lblDashWarningCount", QStringLiteral("Uyarı 0 (0%)"));
    set("lblDashErrorCount", QStringLiteral("Hata %1 (%2%)").arg(f.Passive).arg(f.PassiveShare));
    set("lblDashWeeklyTitle",
        QStringLiteral("Haftalık Görev Tablosu | 7 gün toplam: %1").arg(f.Total + f.Scheduled));
    set("lblDashLastTaskName", Q(f.LastTaskName));
    set("lblDashLastTaskState", f.HasLastBackup ? QStringLiteral("Başarılı") : QStringLiteral("-"));
    set("lblDashLastTaskTarget", QStringLiteral("Lokal Disk  |  ") + Q(f.LastTimeText));
    findChild<QProgressBar*>("pbDashLastTask")->setValue(f.HasLastBackup ? 100 : 0);
    set("lblDashReadData", QStringLiteral("Sonraki: ") + Q(f.NextTimeText));
    set("lblDashWriteData", QStringLiteral("Kaynak: %1 veritabanı | Lokal Disk").arg(f.Total));
    set("lblDashCloudTraffic", QStringLiteral("Boyut: ") + Q(f.LastSizeText));
    for (const char* bar : {"pbDashReadData", "pbDashWriteData", "pbDashCloudTraffic"}) {
        findChild<QProgressBar*>(bar)->setValue(0);
    }
    set("lblDashHistoryHint", QStringLiteral("Çalışıyor | Bugün 0 işlem | Başarılı %1, Uyarı 0, Hata %2")
                                  .arg(f.Active)
                                  .arg(f.Passive));
}

void TDashboardPage::SetHistoryRows(const std::vector<THistoryRow>& ARows) {
    FHistory->setUpdatesEnabled(false);
    FHistory->setRowCount(0);
    FHistory->setRowCount(static_cast<int>(ARows.size()));
    for (int r = 0; r < static_cast<int>(ARows.size()); ++r) {
        const THistoryRow& row = ARows[static_cast<size_t>(r)];
        const std::string* cells[] = {&row.TimeText, &row.TaskName, &row.Storage, &row.SizeText, &row.State};
        for (int c = 0; c < 5; ++c) {
            FHistory->setItem(r, c, new QTableWidgetItem(Q(*cells[c])));
        }
    }
    FHistory->setUpdatesEnabled(true);
}

void TDashboardPage::ClearHistory() {
    FHistory->setRowCount(0);
}
