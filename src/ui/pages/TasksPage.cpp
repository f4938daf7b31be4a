/*
 * Shows the backup tasks in a filtered table and turns the buttons into changes of the task store
 * or commands to the run owner. FTaskList holds pointers to tasks in the store; ReloadTasks renews
 * them and RefreshTaskList draws them, so a change to the store needs both, in that order, and
 * ChangeStore sees to it. Rows carry only a task ID, which is looked up again for each command.
 * One timer starts due tasks and another shows the progress of a running backup, while a listener
 * on the run owner reports how each run ended.
 */
#include "ui/pages/TasksPage.h"

#include "app/RunOwner.h"
#include "backup/EngineTable.h"
#include "backup/RunProgress.h"
#include "backup/SchedulerUnit.h"
#include "backup/TaskEditorLogic.h"
#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "ui/MainWindowText.h"
#include "ui/MessageService.h"
#include "ui/dialogs/BackupTaskForm.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

QString Quoted(const std::string& AText) {
    return "\"" + Q(AText) + "\"";
}

// A time of zero or below means that there is none yet and is shown as a dash. In the format, mm
// is the month and nn the minutes.
QString ListTime(TDateTime AValue) {
    return AValue > 0 ? Q(FormatDateTime("dd.mm.yyyy hh:nn", AValue)) : QString("-");
}

const char* const kCaptionInfo = "Bilgi";
const char* const kCaptionWarning = "Uyarı";
const char* const kCaptionError = "Hata";

} // namespace

// The controls are built first because RefreshTaskList writes into lvTasks. The timers start last,
// when the list is already filled. The references are not owned and must outlive the page; the
// hooks are optional and are tested before each use, apart from ScanMachine, which is handed to
// the editor as it is.
TTasksPage::TTasksPage(TConfigManager& AConfig, TLogger& ALogger, IMessageService& AMessages,
                       TRunOwner& ARuns, TTasksPageHooks AHooks, QWidget* AParent)
    : QWidget(AParent), FConfig(AConfig), FLogger(ALogger), FMessages(AMessages), FRuns(ARuns),
      FHooks(std::move(AHooks)) {
    setObjectName("TasksPage");
    BuildControls();
    // The listener captures this, so the token is kept for the destructor to remove it with.
    FRunListener = FRuns.AddListener([this](const TRunRecord& ARecord) { OnRunFinished(ARecord); });
    ReloadTasks();
    RefreshTaskList();
    tmrScheduler = new QTimer(this);
    tmrScheduler->setObjectName("tmrScheduler");
    tmrScheduler->setInterval(1000); // due times carry seconds; the check is cheap
    connect(tmrScheduler, &QTimer::timeout, this, [this] { tmrSchedulerTimer(); });
    tmrScheduler->start();
    // The running backup's bytes, rate and time, twice a second; the buttons
    // follow the run's state.
    tmrProgress = new QTimer(this);
    tmrProgress->setObjectName("tmrProgress");
    tmrProgress->setInterval(500);
    connect(tmrProgress, &QTimer::timeout, this, [this] { ShowRunProgress(); });
    tmrProgress->start();
}

// Without this, a run that ends after the page is gone would call OnRunFinished on a destroyed
// object. The run owner must therefore still exist here.
TTasksPage::~TTasksPage() {
    FRuns.RemoveListener(FRunListener);
}

void TTasksPage::BuildControls() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The vertical tabs on the left.
    auto* tabColumn = new QVBoxLayout;
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(0);
    // The button ids 0, 1 and 2 are cast to TTaskFilter on a click, and SetFilter casts the other
    // way to find the tab. The rows of the table below must stay in the order of that enum's
    // values.
    FTabs = new QButtonGroup(this);
    FTabs->setExclusive(true);
    const std::pair<const char*, const char*> tabs[] = {{"tabAllTasks", "Tüm Görevler"},
                                                        {"tabActiveTasks", "Aktif Görevler"},
                                                        {"tabPassiveTasks", "Pasif Görevler"}};
    int id = 0;
    for (const auto& [name, caption] : tabs) {
        auto* tab = new QPushButton(caption, this);
        tab->setObjectName(name);
        tab->setCheckable(true);
        tab->setFixedSize(200, 50);
        tab->setChecked(id == 0);
        FTabs->addButton(tab, id++);
        tabColumn->addWidget(tab);
    }
    tabColumn->addStretch(1);
    root->addLayout(tabColumn);
    connect(FTabs, &QButtonGroup::idClicked, this,
            [this](int AId) { SetFilter(static_cast<TTaskFilter>(AId)); });

    auto* content = new QVBoxLayout;
    content->setContentsMargins(8, 0, 0, 0);
    // Makes a button with its object name and click handler. The names matter beyond styling:
    // ShowRunProgress finds the pause button as "btnPauseBackup" to change its caption.
    auto button = [this](const char* caption, const char* name, auto handler) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };

    auto* actions = new QWidget(this);
    actions->setObjectName("pnlLocalTaskActions");
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 4, 0, 4);
    actionLayout->addWidget(button("Yeni Görev", "btnNewTask", [this] { mnuCreateBackupTaskClick(); }));
    actionLayout->addWidget(button("İsim Değiştir", "btnEditTask", [this] { btnEditTaskClick(); }));
    actionLayout->addWidget(button("Görev Sil", "btnDeleteTask", [this] { btnDeleteTaskClick(); }));
    actionLayout->addWidget(button("Görev Kopyala", "btnCopyTask", [this] { btnCopyTaskClick(); }));
    actionLayout->addStretch(1);
    content->addWidget(actions);

    lvTasks = new QTableWidget(0, 7, this);
    lvTasks->setObjectName("lvTasks");
    lvTasks->setHorizontalHeaderLabels({"Durum", "Görev Adı", "Veritabanı", "DB Sayısı", "Zamanlama",
                                        "Son Başarılı Yedek", "Sonraki Yedekleme"});
    // The listed widths, widened where this font would cut a header, a type
    // name or a date; the task name takes the room left.
    const QFontMetrics metrics(lvTasks->font());
    QFont headerFont = lvTasks->horizontalHeader()->font();
    headerFont.setBold(true); // some styles draw the header bold
    const QFontMetrics headerMetrics(headerFont);
    const int padding = 16;
    // Returns the largest of the given width and each text's width plus 16 pixels of padding,
    // measured in both the cell font and the bold header font. With fit(50, ...) a text 30 pixels
    // wide needs 46 and the column stays at 50; one of 40 needs 56 and widens it.
    auto fit = [&](int AWidth, std::initializer_list<const char*> ATexts) {
        for (const char* text : ATexts) {
            AWidth = std::max({AWidth, metrics.horizontalAdvance(QString::fromUtf8(text)) + padding,
                               headerMetrics.horizontalAdvance(QString::fromUtf8(text)) + padding});
        }
        return AWidth;
    };
    const int widths[] = {fit(50, {"Durum"}),
                          150,
                          fit(100, {"Veritabanı", "PostgreSQL", "SQL Server", "Bilinmeyen"}),
                          fit(65, {"DB Sayısı"}),
                          fit(80, {"Zamanlama", "Aktif", "Pasif"}),
                          fit(110, {"Son Başarılı Yedek", "00.00.0000 00:00"}),
                          fit(111, {"Sonraki Yedekleme", "00.00.0000 00:00"})};
    for (int i = 0; i < 7; ++i) {
        lvTasks->setColumnWidth(i, widths[i]);
    }
    lvTasks->horizontalHeader()->setMinimumSectionSize(40);
    // Column 1 stretches over the space the other columns leave, so its 150 above is only a
    // starting value.
    lvTasks->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvTasks->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvTasks->verticalHeader()->setVisible(false);
    lvTasks->verticalHeader()->setDefaultSectionSize(28);
    lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTasks->setShowGrid(true);
    lvTasks->setIconSize(QSize(24, 24));
    lvTasks->setWordWrap(false);
    // A double-click anywhere on the list edits, also off the rows.
    lvTasks->viewport()->installEventFilter(this);
    content->addWidget(lvTasks, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("Panel1");
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 4, 0, 4);
    bottomLayout->addWidget(button("Yedeklemeyi Başlat", "btnStartBackup", [this] { btnRunTaskClick(); }));
    bottomLayout->addWidget(
        button("Test Yedekleme", "btnTestBackup", [this] { emit testBackupRequested(); }));
    bottomLayout->addWidget(button("İptal Et", "btnCancelBackup", [this] { btnCancelBackupClick(); }));
    bottomLayout->addWidget(button("Duraklat", "btnPauseBackup", [this] { btnPauseBackupClick(); }));
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(
        button("Arka Planda Çalış", "btnMinimizeToTray", [this] { emit backgroundRequested(); }));
    bottomLayout->addWidget(button("Çıkış", "btnExit", [this] { emit exitRequested(); }));
    content->addWidget(bottom);
    root->addLayout(content, 1);
}

// The filter sits on the viewport because that is the widget of an item view that receives the
// mouse events. Returning true keeps the table from handling the double-click as well.
bool TTasksPage::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == lvTasks->viewport() && AEvent->type() == QEvent::MouseButtonDblClick) {
        // The first click of the two has already selected the row under it.
        btnEditTaskClick();
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// Callers return silently on nullptr, since the warning has been shown here. The pointer leads
// into the store, so it must not be used after a change that may delete or replace the task.
TBackupTask* TTasksPage::SelectedOrWarn(const char* AWarning) {
    TBackupTask* task = GetSelectedTask();
    if (task == nullptr) {
        FMessages.ShowMessage(this, QString::fromUtf8(AWarning), kCaptionWarning, TMessageIcon::Warning);
    }
    return task;
}

void TTasksPage::ShowError(const std::exception& AError) {
    FMessages.ShowMessage(this, QString::fromUtf8(AError.what()), kCaptionError, TMessageIcon::Error);
}

// Runs one change of the store and returns true only if it reports success. An exception is shown
// to the user and gives false, but still reloads the list. A plain false reloads nothing and shows
// no message. Pointers to tasks taken before the call may be dead afterwards, so callers copy the
// names and IDs they need beforehand.
bool TTasksPage::ChangeStore(const std::function<bool()>& AChange) {
    bool changed = false;
    bool failed = false;
    try {
        changed = AChange();
    } catch (const std::exception& e) {
        ShowError(e);
        failed = true;
    }
    // A save that failed may follow a change the store already made in
    // memory (a deleted task is gone): the list must not keep a stale entry.
    if (changed || failed) {
        ReloadTasks();
        RefreshTaskList();
    }
    return changed;
}

void TTasksPage::SetStatusText(const QString& AText) {
    if (FHooks.SetStatusText) {
        FHooks.SetStatusText(AText);
    }
}

QString TTasksPage::ShortTypeName(TDatabaseType AType) const {
    return QString::fromUtf8(EngineRow(AType).ShortName);
}

// Drops the old pointers and fetches them anew, working out each task's next run on the stored
// task itself, which is where the last column reads it. The table is not touched; RefreshTaskList
// has to follow.
void TTasksPage::ReloadTasks() {
    FTaskList.clear();
    for (TBackupTask* task : FConfig.GetAllTasks()) {
        TScheduler::UpdateTaskNextRun(*task);
        FTaskList.push_back(task);
    }
    FLogger.Info("Görevler", std::to_string(FTaskList.size()) + " görev yüklendi");
}

// Checking the tab from code does not emit idClicked, so this can be called by a click or by other
// code without calling itself again.
void TTasksPage::SetFilter(TTaskFilter AFilter) {
    FFilter = AFilter;
    if (QAbstractButton* tab = FTabs->button(static_cast<int>(AFilter))) {
        tab->setChecked(true);
    }
    RefreshTaskList();
}

// Rebuilds the table from FTaskList, with painting off so that the half-filled state is not seen.
// The selection is lost on purpose at the end, so a caller that wants a row selected calls
// SelectTask afterwards.
void TTasksPage::RefreshTaskList() {
    lvTasks->setUpdatesEnabled(false);
    lvTasks->clearSelection();
    lvTasks->setRowCount(0);
    std::vector<TBackupTask*> shown;
    shown.reserve(FTaskList.size());
    for (TBackupTask* task : FTaskList) {
        // For the passive tab the comparison with Active is false, so a task passes when Enabled()
        // is false too; for the active tab both sides have to be true.
        if (FFilter == TTaskFilter::All || task->Enabled() == (FFilter == TTaskFilter::Active)) {
            shown.push_back(task);
        }
    }
    // An empty result still needs one row to hold the caption.
    lvTasks->setRowCount(static_cast<int>(shown.empty() ? 1 : shown.size()));
    int row = 0;
    for (TBackupTask* task : shown) {
        auto* status = new QTableWidgetItem;
        if (FHooks.Icon) {
            status->setIcon(FHooks.Icon(task->DatabaseType()));
        }
        // The ID is the row's only link to its task. GetSelectedTask and SelectTask read it from
        // column 0 under this same role.
        status->setData(Qt::UserRole, Q(task->TaskID()));
        // The last run's outcome: a mark, with when it ran and why it failed in the tooltip.
        if (task->LastBackupTime() > 0) {
            const QString when = Q(FormatDateTime("dd.mm.yyyy hh:nn", task->LastBackupTime()));
            status->setText(task->LastRunFailed() ? QStringLiteral("✖") : QStringLiteral("✔"));
            status->setForeground(task->LastRunFailed() ? QColor(0xC6, 0x28, 0x28)
                                                        : QColor(0x2E, 0x7D, 0x32));
            status->setToolTip(task->LastRunFailed()
                                   ? "Son çalıştırma başarısız (" + when + "):\n" + Q(task->LastError())
                                   : "Son çalıştırma başarılı (" + when + ")");
        }
        lvTasks->setItem(row, 0, status);
        lvTasks->setItem(row, 1, new QTableWidgetItem(Q(task->TaskName())));
        lvTasks->setItem(row, 2, new QTableWidgetItem(ShortTypeName(task->DatabaseType())));
        lvTasks->setItem(row, 3, new QTableWidgetItem(QString::number(task->DatabaseList().Count())));
        lvTasks->setItem(row, 4, new QTableWidgetItem(task->ScheduleEnabled() ? "Aktif" : "Pasif"));
        auto* lastSuccess = new QTableWidgetItem(ListTime(task->LastSuccessTime()));
        // The column shows the last success only, so the tooltip adds the last attempt, which is
        // later when recent runs have failed.
        lastSuccess->setToolTip("Son deneme: " + ListTime(task->LastBackupTime()));
        lvTasks->setItem(row, 5, lastSuccess);
        lvTasks->setItem(row, 6, new QTableWidgetItem(ListTime(task->NextBackupTime())));
        ++row;
    }
    if (shown.empty()) {
        // The caption row carries no task.
        const char* caption = FFilter == TTaskFilter::Active    ? "Aktif görev yok"
                              : FFilter == TTaskFilter::Passive ? "Pasif görev yok"
                                                                : "Henüz görev oluşturulmadı";
        // This item has no ID, so selecting the caption row gives nullptr in GetSelectedTask and
        // the commands answer with their warning.
        lvTasks->setItem(0, 0, new QTableWidgetItem);
        auto* item = new QTableWidgetItem(caption);
        lvTasks->setItem(0, 1, item);
        // The caption spreads over columns 1 to 6. The other branch clears the span, otherwise the
        // first task's row would keep its cells merged.
        lvTasks->setSpan(0, 1, 1, 6);
    } else {
        lvTasks->clearSpans();
    }
    lvTasks->setCurrentItem(nullptr);
    lvTasks->clearSelection();
    lvTasks->setUpdatesEnabled(true);
}

// Goes from the selection to the row, from there to the ID in column 0, and asks the store for the
// task instead of trusting a pointer kept in the table. The result is nullptr with nothing
// selected or on the caption row.
TBackupTask* TTasksPage::GetSelectedTask() const {
    const QList<QTableWidgetItem*> selected = lvTasks->selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    QTableWidgetItem* first = lvTasks->item(selected.front()->row(), 0);
    if (first == nullptr) {
        return nullptr;
    }
    const QString id = first->data(Qt::UserRole).toString();
    return id.isEmpty() ? nullptr : FConfig.GetTask(id.toStdString());
}

// Does nothing when no row has the ID, for instance when the current filter hides the task.
void TTasksPage::SelectTask(const std::string& ATaskID) {
    for (int row = 0; row < lvTasks->rowCount(); ++row) {
        QTableWidgetItem* item = lvTasks->item(row, 0);
        if (item != nullptr && item->data(Qt::UserRole).toString() == Q(ATaskID)) {
            lvTasks->selectRow(row);
            return;
        }
    }
}

// Starts from the server chosen elsewhere in the program if the hook is set and reports one
// through its two output records; otherwise the editor opens with an empty new task.
void TTasksPage::mnuCreateBackupTaskClick() {
    TDetectedDatabase server;
    TDatabaseConnection connection;
    if (FHooks.SelectedServer && FHooks.SelectedServer(server, connection)) {
        CreateTaskFor(server, connection);
        return;
    }
    CreateTask([](TfrmBackupTask& AEditor) { AEditor.InitializeNewTask(); });
}

void TTasksPage::CreateTaskFor(const TDetectedDatabase& AServer, const TDatabaseConnection& AConnection) {
    CreateTask([&](TfrmBackupTask& AEditor) { AEditor.InitializeNewTask(AServer, AConnection); });
}

// Shared by both ways of creating a task; APrepare fills the editor after it knows the
// destinations and before it is shown. Cancelling leaves the store untouched.
void TTasksPage::CreateTask(const std::function<void(TfrmBackupTask&)>& APrepare) {
    auto editor = std::make_unique<TfrmBackupTask>(FMessages, this, FHooks.ScanMachine);
    editor->SetDestinations(FConfig.Destinations());
    APrepare(*editor);
    if (editor->exec() != QDialog::Accepted) {
        return;
    }
    auto task = std::make_unique<TBackupTask>(editor->GetTask());
    // The name and the database count are read now because the task is moved into the store below,
    // while the log entry is written only after that succeeded.
    const std::string name = task->TaskName();
    const size_t databases = task->DatabaseList().Count();
    if (!ChangeStore([&] { return FConfig.AddTask(std::move(task)); })) {
        return;
    }
    FLogger.Info("Yedekleme", "Yeni yedekleme görevi oluşturuldu",
                 "Görev: " + name + ", Veritabanı: " + std::to_string(databases) + " adet");
    FMessages.ShowMessage(this, "Yedekleme görevi başarıyla oluşturuldu!", kCaptionInfo,
                          TMessageIcon::Information);
}

void TTasksPage::btnEditTaskClick() {
    TBackupTask* selected = SelectedOrWarn("Lütfen düzenlemek istediğiniz görevi seçin.");
    if (selected == nullptr) {
        return;
    }
    // The editor works on a copy; the store takes the changes on OK only.
    TBackupTask edited = *selected;
    auto editor = std::make_unique<TfrmBackupTask>(FMessages, this, FHooks.ScanMachine);
    editor->SetRunJournal(FRuns.JournalPath()); // what its retention would delete comes from the runs
    editor->SetDestinations(FConfig.Destinations());
    try {
        editor->LoadExistingTask(edited);
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    if (editor->exec() != QDialog::Accepted) {
        return;
    }
    // The return value is not needed: the steps below read edited, the record handed to
    // LoadExistingTask, so this call has to come before them.
    editor->GetTask();
    // A rename onto another task's name would make two tasks of one name.
    if (TBackupTask* other = FConfig.GetTaskByName(edited.TaskName());
        other != nullptr && other->TaskID() != edited.TaskID()) {
        // A task that keeps its name finds itself with the same ID and does not get here; only
        // another task's name is refused.
        FMessages.ShowMessage(this, Quoted(edited.TaskName()) + " adında bir görev zaten mevcut!",
                              kCaptionError, TMessageIcon::Error);
        return;
    }
    if (!ChangeStore([&] { return FConfig.UpdateTask(edited); })) {
        return;
    }
    FLogger.Info("Görevler", "Görev güncellendi", edited.TaskName());
    FMessages.ShowMessage(this, "Görev başarıyla güncellendi.", kCaptionInfo, TMessageIcon::Information);
}

void TTasksPage::btnDeleteTaskClick() {
    TBackupTask* task = SelectedOrWarn("Lütfen silmek istediğiniz görevi seçin.");
    if (task == nullptr) {
        return;
    }
    if (FMessages.ShowMessage(
            this, Quoted(task->TaskName()) + " görevini silmek istediğinizden emin misiniz?", "Onay",
            TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    // The ID is copied and the log entry written before the deletion, because the task pointer
    // cannot be relied on once ChangeStore has run.
    const std::string id = task->TaskID();
    FLogger.Info("Görevler", "Görev siliniyor", task->TaskName());
    if (ChangeStore([&] { return FConfig.DeleteTask(id); })) {
        FMessages.ShowMessage(this, "Görev silindi.", kCaptionInfo, TMessageIcon::Information);
    }
}

void TTasksPage::btnCopyTaskClick() {
    TBackupTask* task = SelectedOrWarn("Lütfen kopyalamak istediğiniz görevi seçin.");
    if (task == nullptr) {
        return;
    }
    const std::vector<std::string> databases(task->DatabaseList().begin(), task->DatabaseList().end());
    // The name is built with two limits: a maximum length in bytes that depends on the task's
    // database names, and a check against the store that tells whether a candidate is already
    // taken.
    const std::string name = task_editor::CopyTaskName(
        task->TaskName(), task_editor::MaxTaskNameBytes(databases),
        [this](const std::string& AName) { return FConfig.GetTaskByName(AName) != nullptr; });
    auto copy = std::make_unique<TBackupTask>(task_editor::CopyTask(*task, name));
    // Read before the copy is moved into the store, as it is needed afterwards to find the new
    // row.
    const std::string id = copy->TaskID();
    TScheduler::UpdateTaskNextRun(*copy);
    if (!ChangeStore([&] { return FConfig.AddTask(std::move(copy)); })) {
        return;
    }
    FLogger.Info("Görevler", "Görev kopyalandı", name);
    // ChangeStore has rebuilt the table without a selection, so the copy can only be selected now.
    SelectTask(id);
}

// Only one backup runs at a time, so a second start is refused with a message before the run owner
// is asked. Start can still throw, and its reason is then shown as a warning and nothing is logged
// as started.
void TTasksPage::btnRunTaskClick() {
    TBackupTask* task = SelectedOrWarn("Lütfen çalıştırmak istediğiniz görevi seçin.");
    if (task == nullptr) {
        return;
    }
    if (FRuns.IsRunning()) {
        FMessages.ShowMessage(this,
                              "Hali hazırda bir yedekleme işlemi devam ediyor. Lütfen bitmesini bekleyin.",
                              kCaptionWarning, TMessageIcon::Warning);
        return;
    }
    // Copied before the start, so the texts below do not depend on the task pointer once the run
    // is under way.
    const std::string name = task->TaskName();
    const std::string target = task->BackupPath();
    try {
        FRuns.Start(*task, TRunTrigger::Manual);
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, QString::fromUtf8(e.what()), kCaptionWarning, TMessageIcon::Warning);
        return;
    }
    if (FHooks.AppendLogLine) {
        FHooks.AppendLogLine("[" + Q(FormatDateTime("dd.mm.yyyy hh:nn:ss", Now())) +
                             "] [BİLGİ] [Yedekleme] " + Quoted(name) + " görevi başlatıldı.");
    }
    FMessages.ShowMessage(this,
                          Quoted(name) + " görevi yedekleme işlemi başlatıldı.\r\n\r\nHedef: " + Q(target) +
                              "\r\n\r\nİşlem durumu Ayarlar sayfasındaki \"Log Kayıtları\" bölümünden takip "
                              "edilebilir.",
                          kCaptionInfo, TMessageIcon::Information);
}

void TTasksPage::btnCancelBackupClick() {
    if (!FRuns.IsRunning()) {
        FMessages.ShowMessage(this, "Devam eden bir yedekleme yok.", kCaptionInfo, TMessageIcon::Information);
        return;
    }
    if (FMessages.ShowMessage(this,
                              "Devam eden yedekleme iptal edilsin mi?\r\n\r\nYarım kalan dosya silinir; "
                              "tamamlanmış veritabanlarının dosyaları kalır.",
                              "Onay", TMessageIcon::Question,
                              TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    // The outcome is not reported here; OnRunFinished writes the final status text when the run
    // has ended.
    FRuns.Cancel();
    SetStatusText("Yedekleme iptal ediliyor...");
}

void TTasksPage::btnPauseBackupClick() {
    if (!FRuns.IsRunning()) {
        FMessages.ShowMessage(this, "Devam eden bir yedekleme yok.", kCaptionInfo, TMessageIcon::Information);
        return;
    }
    FRuns.Pause(!FRuns.IsPaused());
    // Changes the button's caption at once instead of at the next tick, which may be half a second
    // away.
    ShowRunProgress();
}

// Called by the timer, after a pause and when a run ends. The caption is set before the early
// return, so that a finished run puts the button back to "Duraklat". IsRunning covers the whole
// run, while the snapshot's Running covers only the part that has progress to show.
void TTasksPage::ShowRunProgress() {
    const bool running = FRuns.IsRunning();
    if (auto* pause = findChild<QPushButton*>("btnPauseBackup")) {
        pause->setText(running && FRuns.IsPaused() ? "Devam Et" : "Duraklat");
    }
    if (!running) {
        return;
    }
    // Taken once, so the status text and the progress hook show the same moment.
    const TRunProgressSnapshot progress = TRunProgress::Current().Snapshot();
    if (!progress.Running) {
        return; // the run's after-work (seal, mail) is under way
    }
    SetStatusText(Q(ProgressText(progress)));
    if (FHooks.ShowProgress) {
        FHooks.ShowProgress(progress);
    }
}

// The order matters: the list is redrawn to show the new outcome, ShowRunProgress resets the pause
// button, and the status text comes last so that no progress text replaces it. A cancelled run is
// reported as such before success or failure is looked at.
void TTasksPage::OnRunFinished(const TRunRecord& ARecord) {
    RefreshTaskList();
    ShowRunProgress();
    if (ARecord.Result.Cancelled) {
        SetStatusText(Quoted(ARecord.TaskName) + " iptal edildi.");
        return;
    }
    if (ARecord.Result.Success) {
        // A successful run may still carry a warning, which then takes the place of the backup
        // file's path in the status text.
        const std::string warning = mainwindow::FinishedRunWarning(ARecord.Result);
        SetStatusText(warning.empty() ? "Yedekleme tamamlandı: " + Q(ARecord.Result.BackupFilePath)
                                      : "Yedekleme uyarıyla tamamlandı: " + Q(warning));
        return;
    }
    SetStatusText("Hata: " + Q(ARecord.Result.ErrorMessage));
    if (ARecord.Trigger == TRunTrigger::Manual) {
        // The user started it and waits for it: the failure is said, not only noted below.
        const QString reason = Q(ARecord.Result.ErrorMessage).trimmed();
        // Only the first line goes into the message and the full reason into the details. A reason
        // "A\nB" shows "A" with both lines as details; a reason of one line equals firstLine and
        // passes empty details.
        const QString firstLine = reason.section('\n', 0, 0).trimmed();
        FMessages.ShowDetailed(this, Quoted(ARecord.TaskName) + " görevi başarısız oldu:\n" + firstLine,
                               firstLine == reason ? QString() : reason, kCaptionError, TMessageIcon::Error);
    }
}

// Runs each second on the page's timer. The choice of the due task is left to the run owner, so
// the page keeps no schedule of its own.
void TTasksPage::tmrSchedulerTimer() {
    FRuns.StartFirstDue();
}
