/*
 * Shows the detected database servers in a table, checks their saved connections and passes the
 * chosen server on to the task list and to task creation. Table rows follow the order of the
 * detector's list, and a row number is used as an index into it, so RefreshDatabaseList has to run
 * after that list changes. Check results live in FConnectionStatus under StatusKey; saved
 * connections are read and written under SavedConnectionKey. Attach supplies the detector and the
 * connection store, then LoadConnectionStatuses starts one background check per detected server
 * with a saved connection, and each result is recorded and followed by a rebuild of the table.
 * Optional hooks link the view to its surroundings and are tested before they are called.
 */
#include "ui/pages/DatabasesView.h"

#include "backup/EngineTable.h"
#include "backup/ServerCatalog.h"
#include "core/StrUtils.h"
#include "discovery/DBDetector.h"
#include "logging/Logger.h"
#include "persistence/ConnectionManager.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/dialogs/BackupTaskForm.h"
#include "ui/dialogs/DBConnectionForm.h"
#include "ui/pages/PageCommon.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Columns 2 to 5 (type, instance, running state, port) have no constant and are written as plain
// numbers in BuildControls and RefreshDatabaseList. Moving or inserting a column means changing
// both methods and these values together.
constexpr int kIconColumn = 0;
constexpr int kStatusColumn = 1;
constexpr int kCheckedColumn = 6;
constexpr int kColumnCount = 7;
// The sample date given to fit() in BuildControls has this shape. A longer format needs a longer
// sample, or the column comes out too narrow.
constexpr char kCheckedFormat[] = "dd.MM.yyyy HH:mm";

// The key of FConnectionStatus. Reads, writes and erasures of a check result must go through this
// same form; the unsanitized SavedConnectionKey is for the connection store and the log.
std::string StatusKey(const TDetectedDatabase& ADatabase) {
    return TConnectionManager::SanitizeKeyName(SavedConnectionKey(ADatabase));
}

// What the "Instance / Servis" column shows: a SQL Server instance by its
// name, a server that shares its service or program with others with its
// instance beside the service.
QString InstanceText(const TDetectedDatabase& ADatabase) {
    if (ADatabase.InstanceName.empty()) {
        return Q(ADatabase.ServiceName);
    }
    // An engine whose every instance is a service of its own (SQL Server):
    // the instance name says it all.
    if (EngineRow(ADatabase.DBType).ServiceName != nullptr) {
        return Q(ADatabase.InstanceName);
    }
    // A service "db" with the instance "two" reads "db (two)".
    return Q(ADatabase.ServiceName + " (" + ADatabase.InstanceName + ")");
}
// In pixels. The icon column is 16 wider (40) and a row 6 taller (30), so the icon keeps a margin
// on both axes.
constexpr int kIconSize = 24;

// The first column: the row's background (white, the highlight when selected
// in the focused list, the button face when selected without focus) and the
// engine's icon centred on it; rows without a type get no icon.
class TIconColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Replaces the base painting altogether, so text put into this column would not be drawn. That
    // is why the "nothing detected" caption goes into column 1.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override {
        const bool selected = AOption.state & QStyle::State_Selected;
        // The focus is asked of the table itself, which the style option carries as its widget.
        // Without a widget a selected row is painted as unfocused.
        const bool focused = AOption.widget != nullptr && AOption.widget->hasFocus();
        const QPalette& palette = AOption.palette;
        APainter->fillRect(AOption.rect, !selected ? QColor(Qt::white)
                                         : focused ? palette.color(QPalette::Highlight)
                                                   : palette.color(QPalette::Button));
        const QIcon icon = AIndex.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            QRect target(0, 0, kIconSize, kIconSize);
            target.moveCenter(AOption.rect.center());
            icon.paint(APainter, target);
        }
    }
};

} // namespace

// The hooks are moved into place before the body runs. BuildControls must come before
// RefreshDatabaseList, which writes into the table created there.
TDatabasesView::TDatabasesView(TLogger& ALogger, IMessageService& AMessages, TDatabasesViewHooks AHooks,
                               QWidget* AParent)
    : QWidget(AParent), FLogger(ALogger), FMessages(AMessages), FHooks(std::move(AHooks)) {
    setObjectName("DatabasesView");
    BuildControls();
    RefreshDatabaseList();
}

TDatabasesView::~TDatabasesView() = default;

void TDatabasesView::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Tespit Edilen Veritabanları", this);
    title->setObjectName("lblDatabases");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    btnScanDatabases = new QPushButton("Veritabanlarını Tara", this);
    btnScanDatabases->setObjectName("btnScanDatabases");
    connect(btnScanDatabases, &QPushButton::clicked, this, [this] { btnScanDatabasesClick(); });
    header->addWidget(btnScanDatabases);
    root->addLayout(header);

    lvDatabases = new QTableWidget(0, kColumnCount, this);
    lvDatabases->setObjectName("lvDatabases");
    lvDatabases->setHorizontalHeaderLabels({"", "Bağlantı Durumu", "Veritabanı Türü", "Instance / Servis",
                                            "Çalışma Durumu", "Port", "Son Kontrol"});
    const QFontMetrics metrics(lvDatabases->font());
    QFont headerFont = lvDatabases->horizontalHeader()->font();
    headerFont.setBold(true);
    const QFontMetrics headerMetrics(headerFont);
    // Width of the widest sample text plus 20 pixels, measured in both the cell font and the bold
    // header font because either may be the wider. A text 90 wide in a cell and 100 in bold gives
    // 120. A new, longer status text belongs in the sample lists below, or it may be cut off.
    auto fit = [&](std::initializer_list<const char*> ATexts) {
        int width = 0;
        for (const char* text : ATexts) {
            width = std::max({width, metrics.horizontalAdvance(QString::fromUtf8(text)) + 20,
                              headerMetrics.horizontalAdvance(QString::fromUtf8(text)) + 20});
        }
        return width;
    };
    lvDatabases->setColumnWidth(kIconColumn, kIconSize + 16);
    lvDatabases->setColumnWidth(1, fit({"Bağlantı Durumu", "Bağlantı Başarılı", "Kontrol Ediliyor..."}));
    lvDatabases->setColumnWidth(2, fit({"Veritabanı Türü", "Microsoft SQL Server", "Oracle Database"}));
    lvDatabases->setColumnWidth(4, fit({"Çalışma Durumu", "Durdurulmuş"}));
    lvDatabases->setColumnWidth(5, fit({"Port", "50000"}));
    lvDatabases->setColumnWidth(kCheckedColumn, fit({"Son Kontrol", "15.12.2026 16:40"}));
    // Instance and service names have no known longest sample, so this column takes whatever width
    // the others leave.
    lvDatabases->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    lvDatabases->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvDatabases->horizontalHeader()->setMinimumSectionSize(20);
    lvDatabases->verticalHeader()->setVisible(false);
    lvDatabases->verticalHeader()->setDefaultSectionSize(kIconSize + 6);
    lvDatabases->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDatabases->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDatabases->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDatabases->setWordWrap(false);
    // The table does not take ownership of a delegate; passing it as the parent is what gets the
    // delegate deleted.
    lvDatabases->setItemDelegateForColumn(kIconColumn, new TIconColumnDelegate(lvDatabases));
    lvDatabases->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of an item view arrive at its viewport, not at the table, so the filter has to
    // sit there. eventFilter compares against the same object.
    lvDatabases->viewport()->installEventFilter(this);
    root->addWidget(lvDatabases, 1);

    popupDatabases = new QMenu(this);
    popupDatabases->setObjectName("popupDatabases");
    popupDatabases->addAction("Bağlantıyı Test Et", this, [this] { mnuTestConnectionClick(); })
        ->setObjectName("mnuTestConnection");
    popupDatabases->addAction("Bağlantı Bilgilerini Sil", this, [this] { mnuDeleteConnectionClick(); })
        ->setObjectName("mnuDeleteConnection");
    popupDatabases->addSeparator();
    popupDatabases->addAction("Yedekleme Görevi Oluştur", this, [this] { mnuCreateBackupTaskClick(); })
        ->setObjectName("mnuCreateBackupTask");
    // The position comes in viewport coordinates, so it is mapped through the viewport; mapping
    // through the table would shift the menu by the header's height. The menu entries act on the
    // selected row, not on this position.
    connect(lvDatabases, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        popupDatabases->popup(lvDatabases->viewport()->mapToGlobal(APos));
    });
}

// Turns left clicks on the table into lvDatabasesClick and lvDatabasesDblClick. A single click is
// passed on, so the table still handles it; a double click is consumed. Other buttons and events
// go through untouched.
bool TDatabasesView::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == lvDatabases->viewport()) {
        // Only the mouse events are QMouseEvents: the type is asked first.
        const QEvent::Type type = AEvent->type();
        const bool left = (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) &&
                          static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton;
        if (left && type == QEvent::MouseButtonRelease) {
            lvDatabasesClick();
        } else if (left && type == QEvent::MouseButtonDblClick) {
            // The first click of the two has already selected the row under it.
            lvDatabasesDblClick();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// Either pointer may be null, and the methods that use them check for it. Without a connection
// store the old check results are dropped. The table is not rebuilt here, so the caller has to
// follow with RefreshDatabaseList; LoadConnectionStatuses returns early, without a rebuild, when
// there is no store or nothing is saved.
void TDatabasesView::Attach(TDBDetector* ADetector, TConnectionManager* AConnections) {
    FDetector = ADetector;
    FConnections = AConnections;
    if (FConnections == nullptr) {
        FConnectionStatus.clear();
    }
}

void TDatabasesView::SetStatusText(const QString& AText) {
    if (FHooks.SetStatusText) {
        FHooks.SetStatusText(AText);
    }
}

// No entry in the map means the server was never checked or its result was erased, which is
// different from a failed check.
QString TDatabasesView::ConnectionStatusText(const TDetectedDatabase& ADatabase) const {
    auto found = FConnectionStatus.find(StatusKey(ADatabase));
    if (found == FConnectionStatus.end()) {
        return "Test Edilmedi";
    }
    switch (found->second.State) {
    case TConnectionCheck::TState::Checking:
        return "Kontrol Ediliyor...";
    case TConnectionCheck::TState::Succeeded:
        return "Bağlantı Başarılı";
    case TConnectionCheck::TState::Failed:
        // Leaves the switch for the shared return below, so the function also returns a text if
        // the state matches no case.
        break;
    }
    return "Bağlantı Hatalı";
}

// Tries the server's own key first, then the plain service name if that differs. AConnection is
// written only when true is returned, so callers may keep using their own value after a false.
bool TDatabasesView::LoadSaved(const TDetectedDatabase& ADatabase, TDatabaseConnection& AConnection) {
    if (FConnections == nullptr) {
        return false;
    }
    std::vector<std::string> keys{SavedConnectionKey(ADatabase)};
    if (keys.front() != ADatabase.ServiceName) {
        keys.push_back(ADatabase.ServiceName); // a record from before servers had keys of their own
    }
    for (const std::string& key : keys) {
        // The try sits inside the loop, so an unreadable record under the first key still lets the
        // second key be tried.
        try {
            TDatabaseConnection loaded;
            if (!FConnections->LoadConnection(key, loaded)) {
                continue;
            }
            // A record under the old key was saved for one server of the
            // program: it is that server's only when their ports agree.
            if (key != keys.front() && loaded.Port != 0 && ADatabase.Port != 0 &&
                loaded.Port != ADatabase.Port) {
                // With 5433 detected and 5432 in the old record, the record belongs to another
                // server and is skipped. A port of 0 on either side means unknown and does not
                // rule the record out.
                continue;
            }
            AConnection = loaded;
            return true;
        } catch (const std::exception& e) {
            // A value of the wrong kind is one unreadable record, not a failed window.
            FLogger.Warning("Bağlantı", "Kayıtlı bağlantı okunamadı", key + ": " + e.what());
        }
    }
    return false;
}

// Creates the entry if there is none. The time is that of recording the result, and a success
// discards the reason, so callers need not clear it themselves.
void TDatabasesView::RecordCheck(const std::string& AKey, bool ASucceeded, const QString& AReason) {
    TConnectionCheck& check = FConnectionStatus[AKey];
    check.State = ASucceeded ? TConnectionCheck::TState::Succeeded : TConnectionCheck::TState::Failed;
    check.CheckedAt = QDateTime::currentDateTime();
    check.Reason = ASucceeded ? QString() : AReason;
}

// Starts the background checks and returns without waiting for them. The rebuild at the end shows
// the servers as being checked; each finished check then rebuilds the table again.
void TDatabasesView::LoadConnectionStatuses() {
    if (FConnections == nullptr) {
        return;
    }
    // Used only for the early return and the logged count. The checks go by the detected servers,
    // so three saved connections with one matching server detected start a single check.
    const std::vector<std::string> names = FConnections->GetSavedConnections();
    if (names.empty()) {
        FLogger.Info("Başlangıç", "Kayıtlı veritabanı bağlantısı bulunamadı");
        return;
    }
    FLogger.Info("Başlangıç", std::to_string(names.size()) + " kayıtlı bağlantı bulundu");
    // A saved password may have changed since it worked: each server is asked
    // again, off the window's thread, and shows when it was last asked.
    const std::vector<TDetectedDatabase> found =
        FDetector != nullptr ? FDetector->GetDetectedDatabases() : std::vector<TDetectedDatabase>();
    int started = 0;
    for (const TDetectedDatabase& database : found) {
        TDatabaseConnection connection;
        if (!LoadSaved(database, connection)) {
            continue;
        }
        const std::string key = StatusKey(database);
        const std::string server = SavedConnectionKey(database);
        // Replaces an earlier result before the check starts, so the table does not go on showing
        // the old outcome while the new one is pending.
        FConnectionStatus[key] = TConnectionCheck();
        ++FPendingChecks;
        ++started;
        // The worker gets its own copy of the connection and touches no member of the view. The
        // key and server name are copied as well, so the result finds its entry even if the
        // detector's list has changed by then.
        RunInBackground<bool>(
            this, [connection] { return CheckDatabaseConnection(connection); },
            [this, key, server](const TBackgroundResult<bool>& AResult) {
                --FPendingChecks;
                const bool succeeded = AResult.Value.value_or(false);
                // No value means the check threw, and its error text is the reason. A value of
                // false is reported as empty server details. For a value of true this text is set
                // too, but RecordCheck drops it.
                const QString reason = AResult.Value ? QString("Sunucu bilgisi boş") : Q(AResult.Error);
                RecordCheck(key, succeeded, reason);
                if (succeeded) {
                    FLogger.Info("Bağlantı", server + " bağlantısı kontrol edildi: başarılı");
                } else {
                    FLogger.Warning("Bağlantı", server + " bağlantısı kontrol edildi: başarısız", U8(reason));
                }
                RefreshDatabaseList();
            });
    }
    FLogger.Info("Başlangıç", std::to_string(started) + " kayıtlı bağlantı arka planda kontrol ediliyor");
    RefreshDatabaseList();
}

// Row of the selected server, or -1 without a selection. Whole rows are selected, one at a time,
// so the first selected cell is enough.
int TDatabasesView::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = lvDatabases->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

// Copies the selected server out of the detector's current list, so the caller's copy stays valid
// if the list changes later. Returns false without a selection, without a detector, or when the
// row lies beyond the list; ADatabase is then left as it was.
bool TDatabasesView::SelectedDetected(TDetectedDatabase& ADatabase) const {
    const int row = SelectedRow();
    if (row < 0 || FDetector == nullptr) {
        return false;
    }
    const std::vector<TDetectedDatabase> found = FDetector->GetDetectedDatabases();
    if (row >= static_cast<int>(found.size())) {
        return false;
    }
    ADatabase = found[static_cast<size_t>(row)];
    return true;
}

// Rebuilds the table from the detector's list and FConnectionStatus. Safe to call without a
// detector: the list then counts as empty and the caption row is shown.
void TDatabasesView::RefreshDatabaseList() {
    const std::vector<TDetectedDatabase> found =
        FDetector != nullptr ? FDetector->GetDetectedDatabases() : std::vector<TDetectedDatabase>();
    std::string remembered;
    const int selected = SelectedRow();
    if (selected >= 0 && selected < static_cast<int>(found.size())) {
        remembered = SavedConnectionKey(found[static_cast<size_t>(selected)]);
    }

    // Holds until the method returns, so clearing, refilling and reselecting emit none of the
    // table's own signals.
    QSignalBlocker block(lvDatabases);
    lvDatabases->clearSelection();
    // The caption row of an empty list spans columns 1 to 6. Left in place, that span would cover
    // the cells of the first server.
    lvDatabases->clearSpans();
    lvDatabases->setRowCount(0);
    // An empty list still needs one row, for the caption.
    lvDatabases->setRowCount(static_cast<int>(found.empty() ? 1 : found.size()));
    int row = 0;
    for (const TDetectedDatabase& database : found) {
        auto* icon = new QTableWidgetItem;
        icon->setData(Qt::UserRole, static_cast<int>(database.DBType));
        if (FHooks.Icon) {
            icon->setIcon(FHooks.Icon(database.DBType));
        }
        lvDatabases->setItem(row, kIconColumn, icon);
        auto* status = new QTableWidgetItem(ConnectionStatusText(database));
        QString checked = "-";
        // Inside this if, found is the check record and hides the server list of the same name. A
        // record without a valid time, such as a check still running, keeps the "-" and gets no
        // tooltip.
        if (auto found = FConnectionStatus.find(StatusKey(database));
            found != FConnectionStatus.end() && found->second.CheckedAt.isValid()) {
            checked = found->second.CheckedAt.toString(kCheckedFormat);
            status->setToolTip("Son kontrol: " + found->second.CheckedAt.toString("dd.MM.yyyy HH:mm:ss") +
                               (found->second.Reason.isEmpty() ? QString() : "\n" + found->second.Reason));
        }
        lvDatabases->setItem(row, kStatusColumn, status);
        lvDatabases->setItem(row, 2, new QTableWidgetItem(Q(DatabaseTypeToString(database.DBType))));
        lvDatabases->setItem(row, 3, new QTableWidgetItem(InstanceText(database)));
        lvDatabases->setItem(row, 4, new QTableWidgetItem(database.IsRunning ? "Çalışıyor" : "Durdurulmuş"));
        lvDatabases->setItem(
            row, 5, new QTableWidgetItem(database.Port > 0 ? QString::number(database.Port) : QString("-")));
        lvDatabases->setItem(row, kCheckedColumn, new QTableWidgetItem(checked));
        ++row;
    }
    if (!remembered.empty()) {
        for (size_t i = 0; i < found.size(); ++i) {
            if (SameTextAscii(SavedConnectionKey(found[i]), remembered)) {
                lvDatabases->selectRow(static_cast<int>(i));
                lvDatabases->setCurrentCell(static_cast<int>(i), kIconColumn);
                break;
            }
        }
    }
    // With servers present but none selected, the first one is chosen. Selecting a row from code
    // does not pass through eventFilter, so the task filter is set by hand, silently because the
    // user did not ask for it.
    if (!found.empty() && SelectedRow() < 0 && !found.front().ServiceName.empty()) {
        lvDatabases->selectRow(0);
        lvDatabases->setCurrentCell(0, kIconColumn);
        SelectDatabase(found.front().ServiceName, true);
    }
    if (found.empty()) {
        // The caption row stands for no server and cannot be selected.
        for (int column = 0; column < kColumnCount; ++column) {
            auto* item =
                new QTableWidgetItem(column == 1 ? "Hiçbir veritabanı sistemi tespit edilemedi" : "");
            item->setFlags(Qt::ItemIsEnabled);
            lvDatabases->setItem(0, column, item);
        }
        // Row 0, from column 1, one row high and 7 - 1 = 6 columns wide: everything right of the
        // icon column.
        lvDatabases->setSpan(0, 1, 1, kColumnCount - 1);
    }
}

// Sets the service name the task list is filtered by. The hook runs even for an unchanged name, so
// a repeated click refreshes the tasks; the log entry is written only for a real change to a
// non-empty name that was not silent.
void TDatabasesView::SelectDatabase(const std::string& AServiceName, bool ASilent) {
    // Has to be worked out before the assignment below, which would make the two names equal.
    const bool changed = !SameTextAscii(AServiceName, FSelectedDatabase);
    FSelectedDatabase = AServiceName;
    if (FHooks.RefreshTaskList) {
        FHooks.RefreshTaskList();
    }
    if (changed && !ASilent && !AServiceName.empty()) {
        FLogger.Info("Görevler", "Görev listesi filtrelendi", "Veritabanı: " + AServiceName);
    }
}

// A selected server becomes the task filter and no selection removes it. If a row is selected but
// no server stands behind it, the filter stays as it is.
void TDatabasesView::lvDatabasesClick() {
    TDetectedDatabase database;
    if (SelectedDetected(database)) {
        SelectDatabase(database.ServiceName, false);
    } else if (SelectedRow() < 0) {
        FSelectedDatabase.clear();
        if (FHooks.RefreshTaskList) {
            FHooks.RefreshTaskList();
        }
    }
}

// Opens the connection dialog for the selected server, prefilled from a saved record if one can be
// read, and stores the result when it is accepted. Works on a copy of the server taken before the
// dialog opens.
void TDatabasesView::lvDatabasesDblClick() {
    TDetectedDatabase database;
    if (FConnections == nullptr || !SelectedDetected(database)) {
        return;
    }
    const std::string server = SavedConnectionKey(database);
    TfrmDBConnection dialog(FMessages, window());
    dialog.LoadDatabaseInfo(database);
    TDatabaseConnection saved;
    if (LoadSaved(database, saved)) {
        dialog.LoadSavedConnection(saved);
        FLogger.Info("Bağlantı", "Kayıtlı bağlantı bilgileri yüklendi", "Servis: " + server);
    }
    // The dialog runs its own event loop, in which Attach may be called with a null store, so the
    // pointer is tested again before saving.
    if (dialog.exec() != QDialog::Accepted || FConnections == nullptr) {
        return;
    }
    const TDatabaseConnection connection = dialog.GetConnectionInfo();
    // Saved under the server's own key even if the values were loaded from the old service-name
    // record. LoadSaved tries this key first and finds the new record from then on.
    FConnections->SaveConnection(server, connection);
    if (dialog.ConnectionTested()) {
        // No reason is passed, so after a failed test in the dialog the tooltip shows only the
        // time.
        RecordCheck(StatusKey(database), dialog.ConnectionSuccess(), QString());
    } else {
        FConnectionStatus.erase(StatusKey(database)); // saved unchecked: nothing is known yet
    }
    RefreshDatabaseList();
    if (dialog.ConnectionSuccess()) {
        FLogger.Info("Bağlantı", server + " veritabanına bağlantı başarılı",
                     "Sunucu: " + connection.Server + ", Veritabanı: " + connection.Database);
    } else {
        FLogger.Warning("Bağlantı", server + " veritabanına bağlantı başarısız");
    }
}

// The test is made in the connection dialog, so this opens the same one as a double click.
void TDatabasesView::mnuTestConnectionClick() {
    lvDatabasesDblClick();
}

// Asks first, then removes the saved records and the check result. Erasing the result before the
// rebuild is what brings the row back to "Test Edilmedi".
void TDatabasesView::mnuDeleteConnectionClick() {
    TDetectedDatabase database;
    if (FConnections == nullptr || !SelectedDetected(database)) {
        return;
    }
    if (FMessages.ShowMessage(this,
                              Q(SavedConnectionKey(database)) +
                                  " için kayıtlı bağlantı bilgilerini silmek istediğinizden emin misiniz?",
                              "Onay", TMessageIcon::Question,
                              TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    // The record from before servers had keys of their own goes too, or it would be read again.
    FConnections->DeleteConnection(SavedConnectionKey(database));
    FConnections->DeleteConnection(database.ServiceName);
    FConnectionStatus.erase(StatusKey(database));
    RefreshDatabaseList();
    FLogger.Info("Bağlantı", "Bağlantı bilgileri silindi", "Servis: " + SavedConnectionKey(database));
    FMessages.ShowMessage(this, "Bağlantı bilgileri silindi.", "Bilgi", TMessageIcon::Information,
                          TMessageButtons::Ok);
}

// Gives the connection to start a new task with: the saved one if it can be read, otherwise one
// derived from the detected server. False means only that no server is selected.
bool TDatabasesView::ProposalForSelected(TDetectedDatabase& AServer, TDatabaseConnection& AConnection) {
    if (!SelectedDetected(AServer)) {
        return false;
    }
    if (!LoadSaved(AServer, AConnection)) {
        AConnection = TfrmBackupTask::ConnectionForServer(AServer);
    }
    return true;
}

void TDatabasesView::mnuCreateBackupTaskClick() {
    TDetectedDatabase database;
    TDatabaseConnection connection;
    // The hook is tested first, so without one the saved connections are not read at all.
    if (!FHooks.CreateTask || !ProposalForSelected(database, connection)) {
        return;
    }
    FHooks.CreateTask(database, connection);
}

// Scans on the window's thread, so the window waits until it is done; the button is disabled and
// the wait cursor shown meanwhile. A std::exception from the scan or the rebuild ends in the
// status text, a message box and the log.
void TDatabasesView::btnScanDatabasesClick() {
    btnScanDatabases->setEnabled(false);
    SetStatusText("Sistem taranıyor...");
    // Override cursors are stacked, so this call needs exactly one restoreOverrideCursor, made
    // below for both success and a caught error.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string error;
    try {
        // The scan comes before the rebuild and the counts, which read the detector afterwards.
        // Without the hook the present list is simply shown again.
        if (FHooks.ScanSystem) {
            FHooks.ScanSystem();
        }
        RefreshDatabaseList();
        // Both counts are 0 without a detector. Three servers with two running read "3 veritabanı
        // sistemi tespit edildi (2 çalışıyor)".
        const int count = FDetector != nullptr ? FDetector->GetDatabaseCount() : 0;
        const int running = FDetector != nullptr ? FDetector->GetRunningDatabaseCount() : 0;
        SetStatusText(QString("Tarama tamamlandı. %1 veritabanı sistemi tespit edildi (%2 çalışıyor)")
                          .arg(count)
                          .arg(running));
        FLogger.Info("DBDetector", "Sistem taraması tamamlandı",
                     std::to_string(count) + " veritabanı tespit edildi");
    } catch (const std::exception& e) {
        error = e.what();
        SetStatusText("Tarama sırasında hata oluştu");
    }
    // The ordinary cursor again before the message box waits for the user.
    QApplication::restoreOverrideCursor();
    if (!error.empty()) {
        FMessages.ShowMessage(this, "Sistem taraması sırasında hata oluştu: " + Q(error), "Hata",
                              TMessageIcon::Error, TMessageButtons::Ok);
        FLogger.Error("DBDetector", "Tarama hatası", error);
    }
    // Reached only after an error box has been closed, so a new scan cannot be started from the
    // button while the message is open.
    btnScanDatabases->setEnabled(true);
}
