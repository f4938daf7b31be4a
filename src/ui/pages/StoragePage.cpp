/*
 * Builds a page of cards for backup destinations and local drives and keeps them in step with the
 * store. The constructor lays out the fixed drive cards once, while the destination cards are
 * thrown away and made again on each refresh. Widgets are found again by object name plus card
 * number, so the names given while building must match those looked up while filling. FShown holds
 * the destinations behind the cards in the same order, and the card commands use it to get from a
 * card number to an ID, which they look up in the store before acting.
 */
#include "ui/pages/StoragePage.h"

#include "backup/DestinationEditorLogic.h"
#include "backup/DestinationFigures.h"
#include "backup/StorageFigures.h"
#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/DriveSpace.h"
#include "transfer/Transport.h"
#include "ui/BackgroundWork.h"
#include "ui/ElidedLabel.h"
#include "ui/MessageService.h"
#include "ui/dialogs/DestinationForm.h"
#include "ui/pages/PageCommon.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* Named(const QString& AName, const QString& AText, QWidget* AParent) {
    auto* label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

// Makes one drive card whose widgets carry AIndex, counted from 1, at the end of their object
// names. ShowDriveRoots and RefreshStorageAreas find them by those names and use the results
// without a null check, so a name changed here must be changed there too. The dashes and zeros
// stay until a query succeeds.
QWidget* StorageCard(int AIndex, QWidget* AParent) {
    auto* card = new QFrame(AParent);
    card->setObjectName(QStringLiteral("pnlStorageRow%1").arg(AIndex));
    card->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 6, 10, 6);

    // The letter follows from the card number: card 1 gives 'C' + 1 - 1 = C, card 2 gives D and
    // card 12 gives N.
    auto* icon = new QLabel(QString(QChar('C' + AIndex - 1)) + ":", card);
    icon->setObjectName(QStringLiteral("lblStorageIcon%1").arg(AIndex));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    icon->setStyleSheet("background-color: #1a2a6c; color: white; border-radius: 6px; font-weight: bold;");
    row->addWidget(icon);

    auto* names = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Yerel Depolama Alanı"), card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    names->addWidget(title);
    names->addWidget(new QLabel(QStringLiteral("Yerel depolama alanı"), card));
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

QLabel* SectionTitle(const QString& AText, QWidget* AParent) {
    auto* label = new QLabel(AText, AParent);
    QFont font = label->font();
    font.setBold(true);
    // The program's font is sized in pixels, a default one in points.
    if (font.pixelSize() > 0) {
        // pixelSize() is -1 for a font set in points, so the branch taken raises the size in the
        // unit the font really uses.
        font.setPixelSize(font.pixelSize() + 2);
    } else {
        font.setPointSizeF(font.pointSizeF() + 1);
    }
    label->setFont(font);
    return label;
}

const char* const kCaptionError = "Hata";
const char* const kCaptionInfo = "Bilgi";

} // namespace

// An empty ADriveRoots is replaced by the roots of the default backup folder. The destination
// cards are not filled here, because the store arrives later through SetDestinationStore; until a
// refresh the page shows the hint for an empty list. AMessages is kept by reference and has to
// outlive the page.
TStoragePage::TStoragePage(IMessageService& AMessages, std::vector<std::filesystem::path> ADriveRoots,
                           QWidget* AParent)
    : QWidget(AParent), FMessages(AMessages), FDriveRoots(std::move(ADriveRoots)) {
    setObjectName("scGPPageControlPage6");
    if (FDriveRoots.empty()) {
        FDriveRoots = platform::StorageDriveRoots({PathFromUtf8(GetAppPath("Backups"))});
    }
    auto* page = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Yeni Hedef Ekle"), this);
    add->setObjectName("btnStorageAddTarget");
    auto* remove = new QPushButton(QStringLiteral("Sil"), this);
    remove->setObjectName("btnStorageDeleteTarget");
    remove->setToolTip(QStringLiteral("İşaretli hedefleri siler"));
    connect(add, &QPushButton::clicked, this, &TStoragePage::AddDestination);
    connect(remove, &QPushButton::clicked, this, &TStoragePage::DeleteDestinations);
    toolbar->addWidget(add);
    toolbar->addWidget(remove);
    toolbar->addStretch(1);
    page->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("sbStorageRows");
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget(scroll);
    auto* list = new QVBoxLayout(rows);
    list->addWidget(SectionTitle(QStringLiteral("Yedek Hedefleri"), rows));
    // The destination cards get a container of their own, so that RefreshDestinations can clear
    // its direct children without reaching the drive cards further down the same list.
    FDestinationCards = new QWidget(rows);
    FDestinationCards->setObjectName("pnlDestinations");
    FDestinationList = new QVBoxLayout(FDestinationCards);
    FDestinationList->setContentsMargins(0, 0, 0, 0);
    FDestinationsEmpty = new QLabel(
        QStringLiteral("Henüz hedef eklenmedi. Yedeklerin bir kopyasını bu bilgisayarın dışına (S3 "
                       "uyumlu depolama, SFTP sunucusu ya da başka bir disk) göndermek için \"Yeni "
                       "Hedef Ekle\" düğmesine basın."),
        FDestinationCards);
    FDestinationsEmpty->setObjectName("lblDestinationsEmpty");
    FDestinationsEmpty->setWordWrap(true);
    FDestinationsEmpty->setStyleSheet("color: #64748b; padding: 8px;");
    FDestinationList->addWidget(FDestinationsEmpty);
    list->addWidget(FDestinationCards);
    list->addSpacing(8);
    list->addWidget(SectionTitle(QStringLiteral("Yerel Diskler"), rows));
    for (int i = 1; i < CardCount; ++i) {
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

// Only stores the function. It is called again on each RefreshStorageAreas, so folders added to
// tasks later are picked up there, and whatever it captures must stay valid as long as the page
// can refresh.
void TStoragePage::SetBackupFolders(std::function<std::vector<std::filesystem::path>()> AFolders) {
    FBackupFolders = std::move(AFolders);
}

// Writes paths and icons but no figures. With drive letters all cards stay visible, and those
// beyond the known roots keep the texts they have. Without letters a card is shown only when it
// has a root, so an empty FDriveRoots hides them all. The first root alone decides between the two
// layouts.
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
            // The icon is the first letter of the mount point's last part: "/mnt/yedek" gives
            // "yedek" and so "Y". The root "/" has an empty filename and shows "/" instead.
            const std::string name = PathToUtf8(FDriveRoots[index].filename());
            icon->setText(name.empty() ? QStringLiteral("/") : Q(name).left(1).toUpper());
        }
    }
}

void TStoragePage::RefreshStorageAreas() {
    RefreshDestinations();
    if (FBackupFolders) {
        // The roots are replaced before ShowDriveRoots and before the figures are queried, so that
        // a card's path and its numbers speak of the same drive.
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
    // With drive letters only cards 1 and 2 are queried and the others keep their placeholders;
    // without letters up to CardCount - 1 = 12 cards are. The loop also stops at the number of
    // roots, so a single root fills a single card.
    const int local = !FDriveRoots.empty() && FDriveRoots.front().has_root_name() ? 2 : CardCount - 1;
    for (int i = 0; i < local && i < static_cast<int>(FDriveRoots.size()); ++i) {
        if (std::optional<TStorageCardFigures> card =
                QueryDriveStorageCard(FDriveRoots[static_cast<size_t>(i)])) {
            fill(i + 1, *card);
        }
    }
}

// AConfig is not owned and must outlive its use here; nullptr turns the destination commands into
// no-ops. Nothing is redrawn by this call, the next refresh shows the new store.
void TStoragePage::SetDestinationStore(TConfigManager* AConfig, std::string AJournalPath) {
    FConfig = AConfig;
    FJournalPath = std::move(AJournalPath);
}

// Builds the frame and the buttons but leaves the texts empty for RefreshDestinations to fill by
// name. AIndex is the position in FShown and ends each object name, as in "lblDestinationKind0". A
// kind without an available transport gets a grey badge and a disabled test button, while editing
// and ticking stay possible.
QWidget* TStoragePage::DestinationCard(size_t AIndex, const TDestination& ADestination, QWidget* AParent) {
    auto* card = new QFrame(AParent);
    card->setObjectName(QStringLiteral("pnlDestination%1").arg(AIndex));
    card->setFrameShape(QFrame::StyledPanel);
    card->setProperty("destinationIndex", static_cast<qulonglong>(AIndex));
    // The page watches the card itself. A double-click on a plain label is ignored by the label
    // and passed up to the card, where eventFilter reads the index property set above.
    card->installEventFilter(this);
    card->setToolTip(QStringLiteral("Düzenlemek için çift tıklayın"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 6, 10, 6);
    auto named = [&](const char* APrefix, const QString& AText) {
        return Named(QStringLiteral("%1%2").arg(QLatin1String(APrefix)).arg(AIndex), AText, card);
    };
    const bool reachable = TransportAvailable(ADestination.Kind);
    QLabel* badge = named("lblDestinationKind", QString());
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(56, 44);
    badge->setStyleSheet(QStringLiteral("background-color: %1; color: white; border-radius: 6px; "
                                        "font-weight: bold;")
                             .arg(reachable ? QStringLiteral("#0f766e") : QStringLiteral("#94a3b8")));
    row->addWidget(badge);

    auto* names = new QVBoxLayout();
    QLabel* title = named("lblDestinationName", QString());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    names->addWidget(title);
    // Long addresses and reasons are cut to the card, whole in the tooltip.
    auto* location = new TElidedLabel(card);
    location->setObjectName(QStringLiteral("lblDestinationLocation%1").arg(AIndex));
    names->addWidget(location);
    row->addLayout(names, 3);

    auto* figures = new QVBoxLayout();
    figures->addWidget(named("lblDestinationUsed", QString()));
    auto* last = new TElidedLabel(card);
    last->setObjectName(QStringLiteral("lblDestinationLast%1").arg(AIndex));
    figures->addWidget(last);
    row->addLayout(figures, 4);

    auto* test = new QPushButton(QStringLiteral("Test"), card);
    test->setObjectName(QStringLiteral("btnDestinationTest%1").arg(AIndex));
    test->setEnabled(reachable);
    if (!reachable) {
        test->setToolTip(Q(DestinationKindText(ADestination.Kind)) +
                         QStringLiteral(" bu sürümde kullanılamıyor."));
        badge->setToolTip(test->toolTip());
    }
    auto* edit = new QPushButton(QStringLiteral("Düzenle"), card);
    edit->setObjectName(QStringLiteral("btnDestinationEdit%1").arg(AIndex));
    // The handlers capture the number, not the destination. It stays right because the cards and
    // FShown are replaced together, and the called methods check it against the size of FShown
    // before use.
    connect(test, &QPushButton::clicked, this, [this, AIndex] { TestDestination(AIndex); });
    connect(edit, &QPushButton::clicked, this, [this, AIndex] { EditDestination(AIndex); });
    row->addWidget(test);
    row->addWidget(edit);
    auto* check = new QCheckBox(card);
    check->setObjectName(QStringLiteral("chkDestination%1").arg(AIndex));
    check->setToolTip(QStringLiteral("Silmek için işaretleyin"));
    row->addWidget(check);
    return card;
}

// Replaces the cards, then reads the journal once for all of them and matches its figures by
// destination ID. A destination without an entry is shown with default figures. The list of cards
// and FShown have to change together here, since the buttons and check boxes refer to FShown by
// position.
void TStoragePage::RefreshDestinations() {
    // The cards are made again: the list may have changed anywhere.
    for (QWidget* card : FDestinationCards->findChildren<QWidget*>(QRegularExpression("^pnlDestination\\d+$"),
                                                                   Qt::FindDirectChildrenOnly)) {
        // Out of the page at once (a lookup finds the new cards only), freed
        // once its own click, which may have led here, has returned.
        card->hide();
        // New cards reuse the same names, starting with pnlDestination0, so the old ones must
        // leave the container before the new ones are made or findChild could return an old
        // widget.
        card->setParent(nullptr);
        card->deleteLater();
    }
    FShown = FConfig != nullptr ? FConfig->Destinations() : std::vector<TDestination>();
    FDestinationsEmpty->setVisible(FShown.empty());
    if (FShown.empty()) {
        return;
    }
    TDestinationFigureMap figures;
    try {
        figures = ReadDestinationFigures(TRunJournal(FJournalPath));
    } catch (const std::exception&) {
        // an unreadable journal shows no figures; the read logged why
    }
    for (size_t i = 0; i < FShown.size(); ++i) {
        QWidget* card = DestinationCard(i, FShown[i], FDestinationCards);
        auto found = figures.find(FShown[i].ID);
        const TDestinationCardText text =
            DestinationCardText(FShown[i], found == figures.end() ? TDestinationFigures() : found->second);
        // The address and the last upload sit in elided labels, which need SetFullText to keep the
        // whole text; the others take plain setText. The label is returned so that the caller can
        // colour it.
        auto set = [&](const char* APrefix, const std::string& AText) {
            auto* label = card->findChild<QLabel*>(QStringLiteral("%1%2").arg(QLatin1String(APrefix)).arg(i));
            if (auto* elided = dynamic_cast<TElidedLabel*>(label)) {
                elided->SetFullText(Q(AText));
            } else {
                label->setText(Q(AText));
            }
            return label;
        };
        set("lblDestinationKind", text.Badge);
        set("lblDestinationName", text.Name);
        set("lblDestinationLocation", text.Location);
        set("lblDestinationUsed", text.Used);
        QLabel* last = set("lblDestinationLast", text.Last);
        if (text.LastFailed) {
            last->setStyleSheet("color: #b91c1c;");
            last->setToolTip(Q(found->second.LastError));
        }
        FDestinationList->addWidget(card);
    }
}

// Opens the editor for a double-click on a watched object that carries a destinationIndex; other
// events go to the base class. The edit may replace the cards, including the clicked one, which
// survives this call because its deletion is deferred.
bool TStoragePage::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::MouseButtonDblClick) {
        const QVariant index = AWatched->property("destinationIndex");
        if (index.isValid()) {
            EditDestination(static_cast<size_t>(index.toULongLong()));
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TStoragePage::AddDestination() {
    if (FConfig == nullptr) {
        return;
    }
    TfrmDestination dialog(FMessages, *FConfig, this);
    if (dialog.exec() == QDialog::Accepted) {
        RefreshDestinations();
    }
}

// FShown is a copy from the last refresh, so the current record is fetched by ID before the dialog
// loads it. If it has been removed meanwhile, the cards are refreshed and no dialog opens.
void TStoragePage::EditDestination(size_t AIndex) {
    if (FConfig == nullptr || AIndex >= FShown.size()) {
        return;
    }
    const TDestination* stored = FConfig->GetDestination(FShown[AIndex].ID);
    if (stored == nullptr) {
        RefreshDestinations();
        return;
    }
    TfrmDestination dialog(FMessages, *FConfig, this);
    dialog.LoadDestination(*stored);
    if (dialog.exec() == QDialog::Accepted) {
        RefreshDestinations();
    }
}

// Collects the ticked cards with the tasks that use each destination, so that the question can
// take those tasks into account. The chosen destinations are copied, which keeps the deletion
// independent of FShown while the question is open.
void TStoragePage::DeleteDestinations() {
    if (FConfig == nullptr) {
        return;
    }
    std::vector<TDestination> chosen;
    std::vector<destination_editor::TDestinationUse> uses;
    for (size_t i = 0; i < FShown.size(); ++i) {
        auto* check = FDestinationCards->findChild<QCheckBox*>(QStringLiteral("chkDestination%1").arg(i));
        if (check != nullptr && check->isChecked()) {
            chosen.push_back(FShown[i]);
            uses.push_back({FShown[i].Name, FConfig->TasksUsingDestination(FShown[i].ID)});
        }
    }
    if (chosen.empty()) {
        FMessages.ShowMessage(this, QStringLiteral("Lütfen silmek istediğiniz hedefi işaretleyin."),
                              QString::fromUtf8(kCaptionInfo), TMessageIcon::Information);
        return;
    }
    if (FMessages.ShowMessage(this, Q(destination_editor::DeleteQuestion(uses)), QStringLiteral("Onay"),
                              TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    // The first failure ends the loop, but earlier deletions stand: if the second of three fails,
    // the first is gone and the third is not tried. The refresh below runs either way and shows
    // what the store still holds.
    for (const TDestination& destination : chosen) {
        try {
            FConfig->DeleteDestination(destination.ID);
        } catch (const std::exception& e) {
            FMessages.ShowMessage(this, QString::fromUtf8(e.what()), QString::fromUtf8(kCaptionError),
                                  TMessageIcon::Error);
            break;
        }
    }
    RefreshDestinations();
}

void TStoragePage::TestDestination(size_t AIndex) {
    if (FConfig == nullptr || AIndex >= FShown.size()) {
        return;
    }
    const TDestination* stored = FConfig->GetDestination(FShown[AIndex].ID);
    if (stored == nullptr) {
        RefreshDestinations();
        return;
    }
    // Works on a copy, because the test may show messages and the stored record could be changed
    // or removed while it runs. The button is held by a QPointer for the same reason: it turns
    // null if its card is deleted.
    const TDestination destination = *stored;
    QPointer<QPushButton> button =
        FDestinationCards->findChild<QPushButton*>(QStringLiteral("btnDestinationTest%1").arg(AIndex));
    if (button != nullptr) {
        button->setEnabled(false);
        button->setText(QStringLiteral("Deneniyor..."));
    }
    bool pinned = false;
    // The callback writes the server's fingerprint into the stored destination. It returns false
    // after showing the error when saving fails, so the test learns that the key was not kept, and
    // it sets pinned only after a successful save.
    TestDestinationInteractively(this, FMessages, destination, [&](const std::string& AFingerprint) {
        TDestination changed = destination;
        changed.HostKey = AFingerprint;
        try {
            FConfig->UpdateDestination(changed);
        } catch (const std::exception& e) {
            FMessages.ShowMessage(
                this, QStringLiteral("Sunucunun anahtarı kaydedilemedi: ") + QString::fromUtf8(e.what()),
                QString::fromUtf8(kCaptionError), TMessageIcon::Error);
            return false;
        }
        pinned = true;
        return true;
    });
    if (button != nullptr) {
        button->setEnabled(true);
        button->setText(QStringLiteral("Test"));
    }
    // A saved key changes the record, so FShown and the cards are read again. This comes after the
    // button is restored, since the refresh replaces that button.
    if (pinned) {
        RefreshDestinations();
    }
}
