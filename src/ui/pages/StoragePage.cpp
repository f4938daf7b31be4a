#include "ui/pages/StoragePage.h"

#include "backup/StorageFigures.h"
#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "platform/DriveSpace.h"
#include "ui/pages/PageCommon.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* Named(const QString& AName, const QString& AText, QWidget* AParent) {
    auto* label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

QWidget* StorageCard(int AIndex, QWidget* AParent) {
    auto* card = new QFrame(AParent);
    card->setObjectName(QStringLiteral("pnlStorageRow%1").arg(AIndex));
    card->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 6, 10, 6);

    auto* icon =
        new QLabel(AIndex == 0 ? QStringLiteral("CL") : QString(QChar('C' + AIndex - 1)) + ":", card);
    icon->setObjectName(QStringLiteral("lblStorageIcon%1").arg(AIndex));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    icon->setStyleSheet("background-color: #1a2a6c; color: white; border-radius: 6px; font-weight: bold;");
    row->addWidget(icon);

    auto* names = new QVBoxLayout();
    auto* title = new QLabel(AIndex == 0 ? QStringLiteral("Orvel Cloud Depolama Alanı")
                                         : QStringLiteral("Yerel Depolama Alanı"),
                             card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    names->addWidget(title);
    names->addWidget(new QLabel(AIndex == 0 ? QStringLiteral("Cloud yedekleme alanı")
                                            : QStringLiteral("Yerel depolama alanı"),
                                card));
    names->addWidget(Named(QStringLiteral("lblStoragePath%1").arg(AIndex), QStringLiteral("-"), card));
    row->addLayout(names, 3);

    auto* figures = new QGridLayout();
    figures->addWidget(Named(QStringLiteral("lblStorageCapacity%1").arg(AIndex), QStringLiteral("-"), card),
                       0, 0);
    figures->addWidget(Named(QStringLiteral("lblStorageUsed%1").arg(AIndex), QStringLiteral("Dolu: -"), card),
                       0, 1);
    figures->addWidget(Named(QStringLiteral("lblStorageFree%1").arg(AIndex), QStringLiteral("Boş: -"), card),
                       0, 2);
    figures->addWidget(
        Named(QStringLiteral("lblStoragePercent%1").arg(AIndex), QStringLiteral("0% dolu"), card), 0, 3);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("pbStorageBar%1").arg(AIndex));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    figures->addWidget(bar, 1, 0, 1, 3);
    figures->addWidget(
        Named(QStringLiteral("lblStorageBarText%1").arg(AIndex), QStringLiteral("0 B / 0 B"), card), 1, 3);
    row->addLayout(figures, 5);

    auto* check = new QCheckBox(card);
    check->setObjectName(QStringLiteral("chkStorage%1").arg(AIndex));
    row->addWidget(check);
    return card;
}

} // namespace

TStoragePage::TStoragePage(IMessageService& AMessages, std::vector<std::filesystem::path> ADriveRoots,
                           QWidget* AParent)
    : QWidget(AParent), FMessages(AMessages), FDriveRoots(std::move(ADriveRoots)) {
    setObjectName("scGPPageControlPage6");
    if (FDriveRoots.empty()) {
        FDriveRoots = platform::StorageDriveRoots({PathFromUtf8(GetAppPath("Backups"))});
    }
    auto* page = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Yeni Hedef Ekle"), this); // no command yet
    add->setObjectName("btnStorageAddTarget");
    auto* remove = new QPushButton(QStringLiteral("Sil"), this);
    remove->setObjectName("btnStorageDeleteTarget");
    connect(remove, &QPushButton::clicked, this, [this] { ShowPlaceholderCommand(FMessages, this); });
    toolbar->addWidget(add);
    toolbar->addWidget(remove);
    toolbar->addStretch(1);
    page->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("sbStorageRows");
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget(scroll);
    auto* list = new QVBoxLayout(rows);
    for (int i = 0; i < CardCount; ++i) {
        list->addWidget(StorageCard(i, rows));
    }
    list->addStretch(1);
    scroll->setWidget(rows);
    page->addWidget(scroll, 1);

    ShowDriveRoots();

    TPageFooter footer = AddPageFooter(page, this);
    connect(footer.Background, &QPushButton::clicked, this, &TStoragePage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &TStoragePage::exitRequested);
}

void TStoragePage::SetBackupFolders(std::function<std::vector<std::filesystem::path>()> AFolders) {
    FBackupFolders = std::move(AFolders);
}

void TStoragePage::ShowDriveRoots() {
    // Drive letters keep the design's cards C: to N:; a system without them
    // shows one card per file system that holds backups, named by its mount point.
    const bool letters = !FDriveRoots.empty() && FDriveRoots.front().has_root_name();
    for (int card = 1; card < CardCount; ++card) {
        const size_t index = static_cast<size_t>(card - 1);
        auto* row = findChild<QWidget*>(QStringLiteral("pnlStorageRow%1").arg(card));
        auto* icon = findChild<QLabel*>(QStringLiteral("lblStorageIcon%1").arg(card));
        auto* path = findChild<QLabel*>(QStringLiteral("lblStoragePath%1").arg(card));
        if (index < FDriveRoots.size()) {
            path->setText(Q(PathToUtf8(FDriveRoots[index])));
        }
        if (letters) {
            continue;
        }
        row->setVisible(index < FDriveRoots.size());
        if (index < FDriveRoots.size()) {
            const std::string name = PathToUtf8(FDriveRoots[index].filename());
            icon->setText(name.empty() ? QStringLiteral("/") : Q(name).left(1).toUpper());
        }
    }
}

void TStoragePage::RefreshStorageAreas() {
    if (FBackupFolders) {
        FDriveRoots = platform::StorageDriveRoots(FBackupFolders());
    }
    ShowDriveRoots();
    auto fill = [this](int AIndex, const TStorageCardFigures& ACard) {
        findChild<QLabel*>(QStringLiteral("lblStorageCapacity%1").arg(AIndex))->setText(Q(ACard.Capacity));
        findChild<QLabel*>(QStringLiteral("lblStorageUsed%1").arg(AIndex))->setText(Q(ACard.Used));
        findChild<QLabel*>(QStringLiteral("lblStorageFree%1").arg(AIndex))->setText(Q(ACard.Free));
        findChild<QLabel*>(QStringLiteral("lblStoragePercent%1").arg(AIndex))->setText(Q(ACard.Percent));
        findChild<QProgressBar*>(QStringLiteral("pbStorageBar%1").arg(AIndex))->setValue(ACard.Progress);
    };
    fill(0, CloudStorageCard());
    const int local = !FDriveRoots.empty() && FDriveRoots.front().has_root_name() ? 2 : CardCount - 1;
    for (int i = 0; i < local && i < static_cast<int>(FDriveRoots.size()); ++i) {
        if (std::optional<TStorageCardFigures> card =
                QueryDriveStorageCard(FDriveRoots[static_cast<size_t>(i)])) {
            fill(i + 1, *card);
        }
    }
}
