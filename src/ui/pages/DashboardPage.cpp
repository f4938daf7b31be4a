/*
 * Builds the dashboard's cards once and from then on changes only what they show. The constructor
 * gives the widgets object names, and RefreshDashboard finds them again by those names, so a name
 * must be changed in both places or the lookup yields null. A refresh reads the tasks, the journal
 * and the destinations, fills the cards, and during a run lets ShowRunProgress write over the data
 * flow card. Journal data is read anew each time, and a failed read looks like a journal without
 * runs.
 */
#include "ui/pages/DashboardPage.h"

#include "backup/BackupEngine.h"
#include "backup/DashboardFigures.h"
#include "backup/DestinationFigures.h"
#include "backup/RunHistory.h"
#include "backup/RunProgress.h"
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

// Shared by the day squares and the rows of the history table, so an outcome has the same colour
// in both.
const char* const kSuccessColour = "#2ecc71";
const char* const kWarningColour = "#f39c12";
const char* const kFailureColour = "#e74c3c";
const char* const kIdleColour = "#cbd5e1";

// The font made ADelta points larger. A font set in pixels has no point
// size (-1): adding to that drew the title a few pixels tall.
QFont Enlarged(QFont AFont, int ADelta) {
    // QFont reports -1 for the unit that was not used, so the points are tried first and then the
    // pixels. A font with neither comes back unchanged.
    if (AFont.pointSizeF() > 0) {
        AFont.setPointSizeF(AFont.pointSizeF() + ADelta);
    } else if (AFont.pixelSize() > 0) {
        // Four pixels for three points, as at 96 dots per inch. The multiplication comes first in
        // whole numbers: 6 points give 8 pixels, and 4 points give 16 / 3 = 5.
        AFont.setPixelSize(AFont.pixelSize() + ADelta * 4 / 3);
    }
    return AFont;
}

// The worst outcome decides the colour: a day with nine successes and one failure is red. The
// order of the tests matters, since Total is above zero on such days too.
QString DayShapeStyle(const TRunDay& ADay) {
    const char* colour = ADay.Failure > 0   ? kFailureColour
                         : ADay.Warning > 0 ? kWarningColour
                         : ADay.Total > 0   ? kSuccessColour
                                            : kIdleColour;
    return QStringLiteral("background-color: %1; border-radius: 3px;").arg(colour);
}

// Rounds to the nearest whole percent: 2 of 3 is 66.67 + 0.5, cut to 67, and 1 of 3 is 33. A day
// without runs gives 0 instead of a division by zero. Each share is rounded by itself, so three
// equal parts add up to 99.
int DayShare(int APart, int AWhole) {
    return AWhole == 0 ? 0 : static_cast<int>(100.0 * APart / AWhole + 0.5);
}

// ABody is a reference to the caller's pointer and is turned to the new card's layout. What the
// caller adds to it afterwards lands in this card, until the next call to Card. The title is
// always item 0 of that layout.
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

// The range is 0 to 100, so callers set a percentage directly.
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
    // Values outside 0 to 100 are cut to the nearer end, so the arc cannot go round more than
    // once. The update call asks for a repaint later; nothing is drawn here.
    FValue = std::clamp(AValue, 0, 100);
    update();
}

void TCircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 7 wide and half of it falls outside the ring. At the minimum size of 76 the ring
    // is 66 across, which leaves 5 on each side for those 3.5.
    int side = std::min(width(), height()) - 10;
    QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(QColor("#e2e8f0"), 7));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor("#2ecc71"), 7, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
    // therefore starts at the top, and the minus sign turns clockwise. A value of 25 gives -25 *
    // 360 * 16 / 100 = -1440, a quarter turn. Dividing last keeps small values: 1 still gives -57.
    p.drawArc(ring, 90 * 16, -FValue * 360 * 16 / 100);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QString::number(FValue) + "%");
}

// The label starts as a child of the page and moves to the card when it joins that card's layout.
// Lookups by name still find it there, because findChild searches the whole tree below the page.
QLabel* TDashboardPage::AddLabel(const char* AName, const QString& AText) {
    auto* label = new QLabel(AText, this);
    label->setObjectName(AName);
    return label;
}

// AEngine may be null; RefreshDashboard then uses the global engine. The texts set here are
// placeholders that stand until the first refresh.
TDashboardPage::TDashboardPage(TConfigManager& AConfigManager, std::string AJournalPath,
                               TBackupEngine* AEngine, QWidget* AParent)
    : QWidget(AParent), FConfigManager(AConfigManager), FJournalPath(std::move(AJournalPath)),
      FEngine(AEngine) {
    setObjectName("scGPPageControlPage5");
    auto* page = new QVBoxLayout(this);

    // Header
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Kestrivo"), this);
    title->setObjectName("lblDashTitle");
    QFont titleFont = Enlarged(title->font(), 6);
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
    // One pointer serves all the cards: each call to Card turns it to a new layout, so a card has
    // to be finished before the next is begun.
    QVBoxLayout* body = nullptr;

    // System state
    QFrame* status = Card(this, QStringLiteral("Sistem Durumu"), body);
    QLabel* statusValue = AddLabel("lblDashStatusValue", QStringLiteral("Hazır"));
    QFont big = Enlarged(statusValue->font(), 4);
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
        // The destinations' texts wrap rather than widen the page.
        QLabel* used = AddLabel(AUsed, QStringLiteral("Toplam: 0   Aktif: 0"));
        used->setWordWrap(true);
        texts->addWidget(used);
        // A null AQuota leaves the second line out; both calls below give a name for it.
        if (AQuota != nullptr) {
            QLabel* quota = AddLabel(AQuota, QStringLiteral("Pasif: 0"));
            quota->setWordWrap(true);
            texts->addWidget(quota);
        }
        texts->addStretch(1);
        row->addLayout(texts, 1);
        body->addLayout(row);
        return card;
    };
    grid->addWidget(storageCard(QStringLiteral("Lokal Yedekler"), "cpbDashLocal", "lblDashLocalUsed",
                                "lblDashLocalQuota"),
                    0, 1);
    grid->addWidget(storageCard(QStringLiteral("Bulut Yedekler"), "cpbDashCloud", "lblDashCloudUsed",
                                "lblDashCloudQuota"),
                    0, 2);

    // Outcomes
    QFrame* outcomes = Card(this, QStringLiteral("Yedekleme Sonuçları (7 gün)"), body);
    body->addWidget(AddLabel("lblDashSuccessCount", QStringLiteral("Başarılı 0 (0%)")));
    body->addWidget(AddLabel("lblDashWarningCount", QStringLiteral("Uyarı 0 (0%)")));
    body->addWidget(AddLabel("lblDashErrorCount", QStringLiteral("Hata 0 (0%)")));
    body->addStretch(1);
    grid->addWidget(outcomes, 0, 3);

    // The last seven days, today last.
    QFrame* weekly = Card(this, QString(), body);
    QLayoutItem* unusedTitle = body->takeAt(0); // the title is the live label below
    // takeAt only detaches the item, so both the label and the item must be deleted here. The
    // label goes first because it is reached through the item.
    delete unusedTitle->widget();
    delete unusedTitle;
    QLabel* weeklyTitle =
        AddLabel("lblDashWeeklyTitle", QStringLiteral("Haftalık Görev Tablosu | 7 gün toplam: 0"));
    QFont bold = weeklyTitle->font();
    bold.setBold(true);
    weeklyTitle->setFont(bold);
    body->addWidget(weeklyTitle);
    auto* days = new QGridLayout();
    // Monday to Sunday until the first refresh. After that the names come from the journal
    // figures, with today in the last column whatever weekday it is.
    const char* dayNames[] = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};
    for (int d = 0; d < 7; ++d) {
        auto* name = new QLabel(QString::fromUtf8(dayNames[d]), weekly);
        // The number runs from 0 to 6 and equals the index into the week's figures, which is how
        // RefreshDashboard finds each column.
        name->setObjectName(QStringLiteral("lblDashDayName%1").arg(d));
        name->setFont(bold);
        auto* shape = new QFrame(weekly);
        shape->setObjectName(QStringLiteral("frmDashDay%1").arg(d));
        shape->setFixedSize(14, 14);
        shape->setStyleSheet(DayShapeStyle(TRunDay()));
        auto* counts = new QLabel(QStringLiteral("T0 B0 U0 H0"), weekly);
        counts->setObjectName(QStringLiteral("lblDashDayCounts%1").arg(d));
        auto* shares = new QLabel(QStringLiteral("B0% U0% H0%"), weekly);
        shares->setObjectName(QStringLiteral("lblDashDayShares%1").arg(d));
        days->addWidget(name, 0, d, Qt::AlignHCenter);
        days->addWidget(shape, 1, d, Qt::AlignHCenter);
        days->addWidget(counts, 2, d, Qt::AlignHCenter);
        days->addWidget(shares, 3, d, Qt::AlignHCenter);
    }
    body->addLayout(days);
    auto* legend = new QHBoxLayout();
    for (const QString& text :
         {QStringLiteral("Başarılı"), QStringLiteral("Uyarı"), QStringLiteral("Hata")}) {
        legend->addWidget(new QLabel(QStringLiteral("■ ") + text, weekly));
    }
    legend->addStretch(1);
    body->addLayout(legend);
    // Row 1, two columns wide; the last task and the data flow take the two columns that remain.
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
    // The table's own header is hidden, and the row of caption labels below stands in for it.
    FHistory->horizontalHeader()->hide();
    FHistory->setShowGrid(false);
    FHistory->verticalHeader()->setDefaultSectionSize(22);
    // Used for the columns and for the captions, which keeps them in line. The sixth column has a
    // width but neither a caption nor cell text.
    const int widths[] = {174, 180, 250, 140, 140, 180};
    auto* captions = new QHBoxLayout();
    // Any gap between the captions would add up from left to right. Without one, the third caption
    // starts at 174 + 180 = 354, the same as the third column inside the table.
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
    // All spare height goes to the history table, so the cards above keep their natural height;
    // the four columns share the width equally.
    grid->setRowStretch(2, 1);
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, 1);
    }
    page->addLayout(grid, 1);

    TPageFooter footer = AddPageFooter(page, this);
    // The page does not act on these buttons itself; it passes the clicks on as its own signals.
    connect(footer.Background, &QPushButton::clicked, this, &TDashboardPage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &TDashboardPage::exitRequested);
}

// Call it on the GUI thread, as it writes straight to widgets. The data flow card is first set to
// its idle content and then overwritten during a run, so the last run's progress does not linger.
void TDashboardPage::RefreshDashboard() {
    // Looked up at each refresh, so a global engine created after the page is still found. With
    // neither engine the page shows the idle state.
    TBackupEngine* engine = FEngine != nullptr ? FEngine : GlobalBackupEngine;
    const bool running = engine != nullptr && engine->IsRunning();
    const TDashboardFigures f = ComputeDashboardFigures(FConfigManager.GetAllTasks(), running);
    // Taken once, so the start of the journal read and the seven days counted from it agree even
    // if midnight passes in between.
    const TDateTime now = Now();
    // Declared outside the try so that they exist, empty, after a failed read. If just the second
    // read fails, the week's figures are still shown.
    TJournalRead week;
    TJournalRead recent;
    try {
        const TRunJournal journal(FJournalPath);
        // The week is read from a start time, while the recent runs are read by number of rows, so
        // the history can show runs older than the week's figures.
        week = journal.ReadNewest(0, {}, RunFiguresSince(now));
        recent = journal.ReadNewest(RecentRows);
    } catch (const std::exception&) {
        // an unreadable journal shows no runs; the read logged why
    }
    const TRunFigures runs = ComputeRunFigures(week.Records, now);
    // The week holds seven days with the oldest at 0, so index 6 is today.
    const TRunDay& today = runs.Week[6];

    // The found label is used without a test, so a name that the constructor did not give would
    // crash here.
    auto set = [this](const char* AName, const QString& AText) { findChild<QLabel*>(AName)->setText(AText); };
    set("lblDashHeaderSubtitle",
        QStringLiteral("Toplam %1 görev | Aktif %2 | Pasif %3").arg(f.Total).arg(f.Active).arg(f.Passive));
    set("lblDashStatusValue", running ? QStringLiteral("Çalışıyor") : QStringLiteral("Hazır"));
    set("lblDashLastBackup", QStringLiteral("Son başarılı yedek: ") + Q(f.LastTimeText));
    set("lblDashActiveTasks", QStringLiteral("Aktif görev: %1").arg(f.Active));
    set("lblDashToday", QStringLiteral("Bugün: %1 işlem").arg(runs.Today));
    set("lblDashLocalUsed", QStringLiteral("Toplam: %1   Aktif: %2").arg(f.Total).arg(f.Active));
    set("lblDashLocalQuota", QStringLiteral("Pasif: %1").arg(f.Passive));
    findChild<TCircularProgress*>("cpbDashLocal")->setValue(f.ActiveShare);
    // The destinations: how many, what is there, the last upload; the ring is
    // the share whose last upload got there.
    TDestinationFigureMap destinationFigures;
    // The journal is read again for the upload figures, a step that is skipped when no destination
    // is configured. The totals below are computed either way, from an empty map if need be.
    if (!FConfigManager.Destinations().empty()) {
        try {
            destinationFigures = ReadDestinationFigures(TRunJournal(FJournalPath));
        } catch (const std::exception&) {
            // an unreadable journal shows no figures; the read logged why
        }
    }
    const TDestinationTotals cloud = SumDestinationFigures(FConfigManager.Destinations(), destinationFigures);
    set("lblDashCloudUsed", Q(cloud.UsedText));
    set("lblDashCloudQuota", Q(cloud.LastText));
    // The empty style matters: it takes the red away again once a later upload has succeeded.
    findChild<QLabel*>("lblDashCloudQuota")->setStyleSheet(cloud.LastFailed ? "color: #b91c1c;" : "");
    findChild<TCircularProgress*>("cpbDashCloud")->setValue(cloud.HealthyShare);
    set("lblDashSuccessCount", QStringLiteral("Başarılı %1 (%2%)").arg(runs.Success).arg(runs.SuccessShare));
    set("lblDashWarningCount", QStringLiteral("Uyarı %1 (%2%)").arg(runs.Warning).arg(runs.WarningShare));
    set("lblDashErrorCount", QStringLiteral("Hata %1 (%2%)").arg(runs.Failure).arg(runs.FailureShare));
    set("lblDashWeeklyTitle", QStringLiteral("Haftalık Görev Tablosu | 7 gün toplam: %1").arg(runs.Total));
    for (int d = 0; d < 7; ++d) {
        const TRunDay& day = runs.Week[static_cast<size_t>(d)];
        findChild<QLabel*>(QStringLiteral("lblDashDayName%1").arg(d))->setText(Q(day.Name));
        findChild<QLabel*>(QStringLiteral("lblDashDayName%1").arg(d))
            ->setToolTip(Q(FormatDateTime("dd.mm.yyyy", day.Day)));
        findChild<QFrame*>(QStringLiteral("frmDashDay%1").arg(d))->setStyleSheet(DayShapeStyle(day));
        findChild<QLabel*>(QStringLiteral("lblDashDayCounts%1").arg(d))
            ->setText(QStringLiteral("T%1 B%2 U%3 H%4")
                          .arg(day.Total)
                          .arg(day.Success)
                          .arg(day.Warning)
                          .arg(day.Failure));
        // With three runs, two good and one with a warning, this reads B67% U33% H0%.
        findChild<QLabel*>(QStringLiteral("lblDashDayShares%1").arg(d))
            ->setText(QStringLiteral("B%1% U%2% H%3%")
                          .arg(DayShare(day.Success, day.Total))
                          .arg(DayShare(day.Warning, day.Total))
                          .arg(DayShare(day.Failure, day.Total)));
    }
    // The newest run comes first in the list, so front() is the last task and also the top row of
    // the history.
    if (recent.Records.empty()) {
        set("lblDashLastTaskName", QStringLiteral("-"));
        set("lblDashLastTaskState", QStringLiteral("-"));
        set("lblDashLastTaskTarget", QStringLiteral("Lokal Disk  |  -"));
        findChild<QProgressBar*>("pbDashLastTask")->setValue(0);
    } else {
        const TRunRow last = RunRowOf(recent.Records.front());
        set("lblDashLastTaskName", Q(last.TaskName));
        set("lblDashLastTaskState", Q(last.State));
        findChild<QLabel*>("lblDashLastTaskState")->setToolTip(Q(recent.Records.front().Error));
        set("lblDashLastTaskTarget", QStringLiteral("Lokal Disk  |  ") + Q(last.TimeText));
        // The bar shows an outcome and not progress: full for a success, empty for anything else,
        // a warning included.
        findChild<QProgressBar*>("pbDashLastTask")->setValue(last.Outcome == TRunOutcome::Success ? 100 : 0);
    }
    set("lblDashReadData", QStringLiteral("Sonraki: ") + Q(f.NextTimeText));
    set("lblDashWriteData", QStringLiteral("Kaynak: %1 veritabanı | Lokal Disk").arg(f.Total));
    set("lblDashCloudTraffic", QStringLiteral("Boyut: ") + Q(f.LastSizeText));
    // Back to zero first; during a run ShowRunProgress sets all three again.
    for (const char* bar : {"pbDashReadData", "pbDashWriteData", "pbDashCloudTraffic"}) {
        findChild<QProgressBar*>(bar)->setValue(0);
    }
    // Both must agree: the engine says that it runs, and the snapshot says that there is progress
    // to show. The restore dialog reads the same TRunProgress, so the snapshot alone does not
    // prove a backup. It is taken once, so the figures shown belong together.
    if (const TRunProgressSnapshot progress = TRunProgress::Current().Snapshot();
        running && progress.Running) {
        ShowRunProgress(progress);
    }
    set("lblDashHistoryHint", QStringLiteral("%1 | Bugün %2 işlem | Başarılı %3, Uyarı %4, Hata %5")
                                  .arg(running ? QStringLiteral("Çalışıyor") : QStringLiteral("Hazır"))
                                  .arg(today.Total)
                                  .arg(today.Success)
                                  .arg(today.Warning)
                                  .arg(today.Failure));

    // Painting is off while the table is emptied and refilled, which avoids flicker. It has to be
    // turned on again at the end, or the table stays frozen.
    FHistory->setUpdatesEnabled(false);
    // Going down to zero rows deletes the old items and the selection with them, so nothing is
    // left from the previous refresh.
    FHistory->setRowCount(0);
    FHistory->setRowCount(static_cast<int>(recent.Records.size()));
    for (int r = 0; r < static_cast<int>(recent.Records.size()); ++r) {
        const TRunRow row = RunRowOf(recent.Records[static_cast<size_t>(r)]);
        // The order must match the captions set in the constructor. The pointers lead into row,
        // which lives until the end of this pass, and each text is converted before that.
        const std::string* cells[] = {&row.TimeText, &row.TaskName, &row.Storage, &row.SizeText, &row.State};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(Q(*cells[c]));
            // Failures are red and anything else short of success is orange; successful runs keep
            // the table's normal text colour.
            if (row.Outcome == TRunOutcome::Failure) {
                item->setForeground(QColor(kFailureColour));
            } else if (row.Outcome != TRunOutcome::Success) {
                item->setForeground(QColor(kWarningColour));
            }
            FHistory->setItem(r, c, item);
        }
    }
    FHistory->setUpdatesEnabled(true);
}

// Writes the data flow card for a run in one of two phases, backup or upload, told apart by
// whether a destination is named. A paused run says so in either phase, since Paused is tested
// first.
void TDashboardPage::ShowRunProgress(const TRunProgressSnapshot& AProgress) {
    const TProgressFigures figures = ProgressFigures(AProgress);
    auto set = [this](const char* AName, const QString& AText) { findChild<QLabel*>(AName)->setText(AText); };
    // After the backup its files go to the destinations: what goes where, sent of its size.
    const bool uploading = !AProgress.Destination.empty();
    set("lblDashReadData", (AProgress.Paused ? QStringLiteral("Duraklatıldı: ")
                            : uploading      ? QStringLiteral("Yükleniyor: ")
                                             : QStringLiteral("Yedekleniyor: ")) +
                               QString::fromStdString(figures.Source));
    // Uploading starts when the databases are done, so this bar is then full. With Percent 40 the
    // three bars read 100, 40 and 40 during an upload; during a backup with DatabaseShare 50 they
    // read 50, 40 and 0.
    findChild<QProgressBar*>("pbDashReadData")->setValue(uploading ? 100 : figures.DatabaseShare);
    set("lblDashWriteData", (uploading ? QStringLiteral("Gönderilen: ") : QStringLiteral("Yazılan: ")) +
                                QString::fromStdString(figures.Written));
    // Percent may have no value; the bar then stands at 0.
    findChild<QProgressBar*>("pbDashWriteData")->setValue(figures.Percent.value_or(0));
    set("lblDashCloudTraffic", QStringLiteral("Süre: ") + QString::fromStdString(figures.Elapsed));
    findChild<QProgressBar*>("pbDashCloudTraffic")->setValue(uploading ? figures.Percent.value_or(0) : 0);
}
