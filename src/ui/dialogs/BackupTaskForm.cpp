/*
 * Builds and drives the dialog that creates or edits one backup task on three tabs: connection and
 * databases, schedule and retention, and destinations. The control contents are the working state:
 * ReadConnectionFromControls copies them into FDetectedDB and FConnection before a server is
 * asked, and GetTask copies them into the task. A caller starts with InitializeNewTask or
 * LoadExistingTask, the save button closes the dialog only if ValidateTask agrees, and GetTask
 * then writes the values. Calls that may take long, to a server or the run journal, go through
 * RunAndWait with copies of their inputs.
 */
#include "ui/dialogs/BackupTaskForm.h"

#include "app/BackupRetention.h"
#include "backup/EngineTable.h"
#include "backup/ServerCatalog.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "security/SealKeys.h"
#include "ui/Appearance.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/dialogs/StatusLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace task_editor;

namespace {

using status_label::Q;
using status_label::S;

// Turns Enter in the hand-added name's edit into "Ekle" instead of the
// dialog's default button.
class TEnterFilter : public QObject {
public:
    TEnterFilter(QObject* AParent, std::function<void()> AOnEnter)
        : QObject(AParent), FOnEnter(std::move(AOnEnter)) {}

protected:
    // Returning true ends the key press here, so neither the edit nor the dialog sees it and the
    // default button "Kaydet" is not triggered. Both Enter keys count, the main one (Key_Return)
    // and the keypad's (Key_Enter). Every other event takes the base class's path, so typing works
    // as usual.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(AEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FOnEnter();
                return true;
            }
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FOnEnter;
};

} // namespace

// BuildControls must come first: it creates the widgets and connects their signals. The combo
// boxes are filled only afterwards, and the first item added moves a box from index -1 to 0, which
// already runs the Update... handlers. They reach controls on several pages, so all pages have to
// exist by then.
TfrmBackupTask::TfrmBackupTask(IMessageService& AMessages, QWidget* AParent, TScanFunction AScan)
    : QDialog(AParent), FMessages(AMessages), FScan(std::move(AScan)) {
    // FormCreate
    setObjectName("frmBackupTask");
    setWindowTitle("Yedekleme Görevi");
    setFixedSize(671, 680);
    BuildControls();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() sets the top left corner, so half the dialog's size is taken off the screen's
        // centre. On a free area of 1920 x 1040 at 0,0 the centre is 959,519, the dialog's own
        // centre is 335,339, and the window goes to 624,180.
        move(screen->availableGeometry().center() - rect().center());
    }
    // A form counts as a new task's until LoadExistingTask says otherwise; GetTask and
    // LoadRetentionRuns branch on this flag.
    FIsNewTask = true;
    edtDBType->setVisible(false);
    // An item's index is its engine's position: GetSelectedDBType hands the index straight to
    // DBTypeAtPosition. The box must therefore hold every position in this order, with no sorting
    // and no gaps.
    for (int i = 0; i < DBTypeCount(); ++i) {
        cmbDBType->addItem(Q(DatabaseTypeToString(DBTypeAtPosition(i))));
    }
    cmbDBType->setCurrentIndex(0);
    // The order of these items and of the weekdays below is part of the data:
    // UpdateScheduleControls compares the index with kScheduleWeekly and kScheduleMonthly, and
    // TScheduleFields carries the positions. A changed or translated caption is harmless, a moved
    // one is not.
    cmbScheduleType->addItems({"Günlük", "Haftalık", "Aylık"});
    cmbScheduleType->setCurrentIndex(0);
    cmbDayOfWeek->addItems({"Pazartesi", "Salı", "Carşamba", "Perşembe", "Cuma", "Cumartesi", "Pazar"});
    cmbDayOfWeek->setCurrentIndex(0);
    // Day n sits at index n - 1, so day 1 is index 0 and day 31 is index 30. GetTask adds the 1
    // back and LoadExistingTask takes it off.
    for (int day = 1; day <= 31; ++day) {
        cmbDayOfMonth->addItem(QString::number(day));
    }
    cmbDayOfMonth->setCurrentIndex(0);
    UpdateScheduleControls();
    UpdateBackupTypeControls();
}

TfrmBackupTask::~TfrmBackupTask() = default;

// Stacks a banner and a button bar of 60 pixels each around the tabs, which have the only stretch
// and so take the rest: 680 - 120 leaves 560 pixels, 8 of them the margin above the tabs.
void TfrmBackupTask::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName("pnlTop");
    top->setFixedHeight(60);
    top->setAutoFillBackground(true);
    QPalette topPalette = top->palette();
    topPalette.setColor(QPalette::Window, QColor(58, 58, 58));
    top->setPalette(topPalette);
    auto* title = new QLabel("Yedekleme Görevi", top);
    title->setObjectName("lblBannerTitle");
    // The program's font is sized in pixels, so a size in points is -1: set pixels.
    title->setFont(AppFont(20, true));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titlePalette);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(16, 0, 16, 0);
    topLayout->addWidget(title);
    root->addWidget(top);

    FPages = new QTabWidget(this);
    FPages->setObjectName("pgcMain");
    // The page pointers are kept because ValidateTask brings the page with the problem to the
    // front. Each page is built without a parent; addTab gives it to the tab widget, which then
    // owns it.
    tabGeneral = BuildGeneralPage();
    tabSchedule = BuildSchedulePage();
    tabDestinations = BuildDestinationsPage();
    FPages->addTab(tabGeneral, "Genel");
    FPages->addTab(tabSchedule, "Zamanlama");
    FPages->addTab(tabDestinations, "Hedefler");
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(8, 8, 8, 0);
    middle->addWidget(FPages);
    root->addLayout(middle, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(60);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 0, 16, 0);
    bottomLayout->addStretch(1);
    btnSave = new QPushButton("Kaydet", bottom);
    btnSave->setObjectName("btnSave");
    btnSave->setDefault(true);
    btnSave->setMinimumWidth(110);
    btnCancel = new QPushButton("İptal", bottom);
    btnCancel->setObjectName("btnCancel");
    // A push button in a dialog is auto-default unless told otherwise and would take over Enter
    // while it has the focus. Turning that off here and in BuildGeneralPage's button helper leaves
    // "Kaydet" as the one default button.
    btnCancel->setAutoDefault(false);
    btnCancel->setMinimumWidth(110);
    bottomLayout->addWidget(btnSave);
    bottomLayout->addWidget(btnCancel);
    root->addWidget(bottom);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Fills a four-column grid from top to bottom. The counter `row` is raised by the last widget
// placed in a row, so a new widget in an existing row must be added before the one that carries
// `row++`.
QWidget* TfrmBackupTask::BuildGeneralPage() {
    auto* page = new QWidget;
    page->setObjectName("tabGeneral");
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Gives a widget its parent and object name and returns it with its own type, so the result
    // can go directly into the matching member.
    auto named = [page](auto* widget, const char* name) {
        widget->setParent(page);
        widget->setObjectName(name);
        return widget;
    };
    auto button = [&](const char* caption, const char* name) {
        auto* b = named(new QPushButton(caption), name);
        b->setAutoDefault(false);
        return b;
    };
    int row = 0;
    edtTaskName = named(new QLineEdit, "edtTaskName");
    grid->addWidget(new QLabel("Görev Adı:", page), row, 0);
    grid->addWidget(edtTaskName, row++, 1, 1, 3);

    cmbDBType = named(new QComboBox, "cmbDBType");
    edtDBType = named(new QLineEdit, "edtDBType");
    edtDBType->setReadOnly(true);
    grid->addWidget(new QLabel("Veritabanı Türü:", page), row, 0);
    // The combo box and the read-only edit share one grid cell. The constructor hides the edit, so
    // only one of the two is seen; showing both would draw them over each other.
    grid->addWidget(cmbDBType, row, 1, 1, 3);
    grid->addWidget(edtDBType, row++, 1, 1, 3);

    edtServer = named(new QLineEdit, "edtServer");
    edtPort = named(new QLineEdit, "edtPort");
    // Nine digits at most keep a typed port within 32 bits: 999999999 fits, while ten digits could
    // pass 2147483647. Zero digits are allowed as well, since a blank port is a valid entry that
    // is read as 0.
    edtPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edtPort));
    grid->addWidget(new QLabel("Sunucu:", page), row, 0);
    grid->addWidget(edtServer, row, 1);
    grid->addWidget(new QLabel("Port:", page), row, 2);
    grid->addWidget(edtPort, row++, 3);

    edtConnectionDatabase = named(new QLineEdit, "edtConnectionDatabase");
    chkWindowsAuth = named(new QCheckBox("Windows Authentication"), "chkWindowsAuth");
    grid->addWidget(new QLabel("Bağlantı DB:", page), row, 0);
    grid->addWidget(edtConnectionDatabase, row, 1);
    grid->addWidget(chkWindowsAuth, row++, 2, 1, 2);

    lblUsername = named(new QLabel("Kullanıcı Adı:"), "lblUsername");
    edtUsername = named(new QLineEdit, "edtUsername");
    lblPassword = named(new QLabel("Şifre:"), "lblPassword");
    edtPassword = named(new QLineEdit, "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(lblUsername, row, 0);
    grid->addWidget(edtUsername, row, 1);
    grid->addWidget(lblPassword, row, 2);
    grid->addWidget(edtPassword, row++, 3);

    btnTestConnection = button("Test Et", "btnTestConnection");
    grid->addWidget(btnTestConnection, row++, 3, Qt::AlignRight);

    chkListDatabases = named(new QListWidget, "chkListDatabases");
    btnRefreshDatabases = button("Yenile", "btnRefreshDatabases");
    edtAddDatabase = named(new QLineEdit, "edtAddDatabase");
    edtAddDatabase->setPlaceholderText("Veritabanı adı");
    btnAddDatabase = button("Ekle", "btnAddDatabase");
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(btnRefreshDatabases);
    listButtons->addSpacing(12);
    listButtons->addWidget(new QLabel("Elle ekle:", page));
    listButtons->addWidget(edtAddDatabase);
    listButtons->addWidget(btnAddDatabase);
    listButtons->addStretch(1);
    grid->addWidget(new QLabel("Veritabanları:", page), row, 0, Qt::AlignTop);
    grid->addWidget(chkListDatabases, row, 1, 1, 2);
    grid->addLayout(listButtons, row, 3);
    // This row alone gets a stretch, so the database list takes the height the other rows leave
    // over.
    grid->setRowStretch(row++, 1);

    edtBackupPath = named(new QLineEdit, "edtBackupPath");
    btnBrowse = button("Gözat...", "btnBrowse");
    grid->addWidget(new QLabel("Yedekleme Yolu:", page), row, 0);
    grid->addWidget(edtBackupPath, row, 1, 1, 2);
    grid->addWidget(btnBrowse, row++, 3);

    chkCompressBackup = named(new QCheckBox("Yedeği Sıkıştır"), "chkCompressBackup");
    chkCompressBackup->setChecked(true);
    chkEncryptBackup = named(new QCheckBox("Yedeği Şifrele"), "chkEncryptBackup");
    chkEncryptBackup->setToolTip("Yedek, Ayarlar'da oluşturulan şifreleme anahtarıyla şifrelenir (age); "
                                 "şifresiz yedek dosyası bırakılmaz.");
    chkEnabled = named(new QCheckBox("Görev Etkin"), "chkEnabled");
    chkEnabled->setChecked(true);
    grid->addWidget(chkCompressBackup, row, 1);
    grid->addWidget(chkEncryptBackup, row, 2);
    grid->addWidget(chkEnabled, row++, 3);

    spnStallTimeout = named(new QSpinBox, "spnStallTimeout");
    // The box works in whole minutes while the task stores seconds. StallTimeoutMinutes converts
    // on the way in and StallTimeoutFromEditor on the way back.
    spnStallTimeout->setRange(1, task_editor::kMaxStallTimeoutMinutes);
    spnStallTimeout->setSuffix(" dk");
    spnStallTimeout->setValue(task_editor::StallTimeoutMinutes(kDefaultStallTimeoutSeconds));
    spnStallTimeout->setToolTip("Yedekleme aracı bu kadar dakika hiç ilerlemezse çalıştırma durdurulur.");
    grid->addWidget(new QLabel("Takılma Süresi:", page), row, 0);
    grid->addWidget(spnStallTimeout, row++, 1);

    cmbBackupType = named(new QComboBox, "cmbBackupType");
    // The enum value travels as item data, so it is read with currentData and found with findData,
    // whatever the caption says. Full must stay the first item: UpdateBackupTypeControls selects
    // index 0 when the engine allows no other type.
    for (TBackupType type : {TBackupType::Full, TBackupType::Differential, TBackupType::Log}) {
        cmbBackupType->addItem(Q(task_editor::BackupTypeText(type)), static_cast<int>(type));
    }
    lblBackupTypeNote = named(new QLabel, "lblBackupTypeNote");
    lblBackupTypeNote->setWordWrap(true);
    grid->addWidget(new QLabel("Yedek Türü:", page), row, 0);
    grid->addWidget(cmbBackupType, row++, 1);
    grid->addWidget(lblBackupTypeNote, row++, 1, 1, 3);
    // Connected only after the items are in: the first addItem changes the current index and would
    // run UpdateBackupTypeControls while its note label and the retention controls of the schedule
    // page are not built yet.
    connect(cmbBackupType, &QComboBox::currentIndexChanged, this, [this] { UpdateBackupTypeControls(); });
    connect(cmbDBType, &QComboBox::currentIndexChanged, this, [this] { UpdateBackupTypeControls(); });

    cmbRestoreTest = named(new QComboBox, "cmbRestoreTest");
    for (TRestoreTestMode mode : task_editor::RestoreTestModes()) {
        cmbRestoreTest->addItem(Q(task_editor::RestoreTestText(mode)), static_cast<int>(mode));
    }
    lblRestoreTestNote = named(new QLabel, "lblRestoreTestNote");
    lblRestoreTestNote->setWordWrap(true);
    grid->addWidget(new QLabel("Geri yükleme testi:", page), row, 0);
    grid->addWidget(cmbRestoreTest, row++, 1);
    grid->addWidget(lblRestoreTestNote, row++, 1, 1, 3);
    connect(cmbDBType, &QComboBox::currentIndexChanged, this,
            [this] { lblRestoreTestNote->setText(Q(task_editor::RestoreTestNote(GetSelectedDBType()))); });
    lblRestoreTestNote->setText(Q(task_editor::RestoreTestNote(GetSelectedDBType())));

    lblStatus = named(new QLabel, "lblStatus");
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblStatus->setWordWrap(true);
    grid->addWidget(lblStatus, row++, 0, 1, 4);

    // `activated` and `clicked` fire for the user's own action and not when code calls
    // setCurrentIndex or setChecked. Loading a task therefore does not reset its port or ask the
    // server again, as cmbDBTypeChange does. Code that sets chkWindowsAuth has to call
    // chkWindowsAuthClick itself.
    connect(cmbDBType, &QComboBox::activated, this, [this] { cmbDBTypeChange(); });
    connect(chkWindowsAuth, &QCheckBox::clicked, this, [this] { chkWindowsAuthClick(); });
    connect(btnTestConnection, &QPushButton::clicked, this, [this] { btnTestConnectionClick(); });
    connect(btnRefreshDatabases, &QPushButton::clicked, this, [this] { btnRefreshDatabasesClick(); });
    connect(btnAddDatabase, &QPushButton::clicked, this, [this] { btnAddDatabaseClick(); });
    // The edit is the filter's parent, so the filter is deleted together with it.
    edtAddDatabase->installEventFilter(new TEnterFilter(edtAddDatabase, [this] { btnAddDatabaseClick(); }));
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    return page;
}

QWidget* TfrmBackupTask::BuildDestinationsPage() {
    auto* page = new QWidget;
    page->setObjectName("tabDestinations");
    auto* layout = new QVBoxLayout(page);
    auto* intro = new QLabel("Her yedeğin bir kopyası işaretli hedeflere gönderilir:", page);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    lstDestinations = new QListWidget(page);
    lstDestinations->setObjectName("lstDestinations");
    layout->addWidget(lstDestinations, 1);
    lblDestinationsNote = new QLabel(page);
    lblDestinationsNote->setObjectName("lblDestinationsNote");
    lblDestinationsNote->setWordWrap(true);
    lblDestinationsNote->setStyleSheet("color: #64748b;");
    layout->addWidget(lblDestinationsNote);
    chkKeepLocal = new QCheckBox("Yerel kopyayı sakla", page);
    chkKeepLocal->setObjectName("chkKeepLocal");
    chkKeepLocal->setChecked(true);
    chkKeepLocal->setToolTip("Kapalıyken yedek dosyası tüm hedeflere gönderildikten sonra bu bilgisayardan "
                             "silinir; gönderilemeyen dosya yerinde kalır.");
    layout->addWidget(chkKeepLocal);
    connect(lstDestinations, &QListWidget::itemChanged, this, [this] { UpdateKeepLocalControl(); });
    // Shows the empty state until SetDestinations brings the configured destinations.
    FillDestinations({});
    return page;
}

// Hands the form the configured destinations. FDestinationsKnown lets GetTask write the ticks
// back; without this call the list says nothing about the task, and saving it would wipe the
// stored choice. With a loaded task the ticks are taken from the task, otherwise from the list.
// CheckedDestinations returns its own vector, gathered before FillDestinations clears the rows.
void TfrmBackupTask::SetDestinations(const std::vector<TDestination>& ADestinations) {
    FDestinations = ADestinations;
    FDestinationsKnown = true;
    FillDestinations(FTask != nullptr ? FTask->Destinations() : CheckedDestinations());
}

void TfrmBackupTask::FillDestinations(const std::vector<std::string>& AChecked) {
    // Each row added or ticked would otherwise send itemChanged and run UpdateKeepLocalControl on
    // a half-filled list. It is called once at the end instead, because the blocked signals will
    // not do it.
    const QSignalBlocker quiet(lstDestinations);
    lstDestinations->clear();
    for (const task_editor::TDestinationChoice& choice :
         task_editor::DestinationChoices(FDestinations, AChecked)) {
        auto* item = new QListWidgetItem(Q(choice.Text), lstDestinations);
        // The ID is kept beside the visible text, and CheckedDestinations returns these IDs. The
        // caption can change without affecting what a task stores.
        item->setData(Qt::UserRole, Q(choice.ID));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(choice.Checked ? Qt::Checked : Qt::Unchecked);
    }
    lblDestinationsNote->setText(
        FDestinations.empty()
            ? "Henüz hedef yok: \"Depolama Alanları\" sayfasındaki \"Yeni Hedef Ekle\" ile ekleyebilirsiniz. "
              "Hedefi olmayan görevin yedeği yalnızca bu bilgisayarda kalır."
            : "Hedefi olmayan görevin yedeği yalnızca bu bilgisayarda kalır.");
    UpdateKeepLocalControl();
}

std::vector<std::string> TfrmBackupTask::CheckedDestinations() const {
    std::vector<std::string> ids;
    for (int i = 0; i < lstDestinations->count(); ++i) {
        if (lstDestinations->item(i)->checkState() == Qt::Checked) {
            ids.push_back(S(lstDestinations->item(i)->data(Qt::UserRole).toString()));
        }
    }
    return ids;
}

// Keeping the local copy is a choice only when the backup also goes elsewhere. The box is just
// greyed out and holds its tick; GetTask passes the tick and the number of destinations to
// KeepLocalToSave, which gives the value to store.
void TfrmBackupTask::UpdateKeepLocalControl() {
    chkKeepLocal->setEnabled(!CheckedDestinations().empty());
}

// Lays out the schedule controls above the retention group. Its signals are connected while the
// combo boxes are still empty, so the constructor's filling already runs UpdateScheduleControls;
// every control that method touches exists by then.
QWidget* TfrmBackupTask::BuildSchedulePage() {
    auto* page = new QWidget;
    page->setObjectName("tabSchedule");
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(2, 1);
    chkEnableSchedule = new QCheckBox("Otomatik Zamanlamayı Etkinleştir", page);
    chkEnableSchedule->setObjectName("chkEnableSchedule");
    lblScheduleType = new QLabel("Zamanlama Türü:", page);
    lblScheduleType->setObjectName("lblScheduleType");
    cmbScheduleType = new QComboBox(page);
    cmbScheduleType->setObjectName("cmbScheduleType");
    lblScheduleTime = new QLabel("Saat:", page);
    lblScheduleTime->setObjectName("lblScheduleTime");
    dtpScheduleTime = new QTimeEdit(QTime(1, 0, 0), page);
    dtpScheduleTime->setObjectName("dtpScheduleTime");
    dtpScheduleTime->setDisplayFormat("HH:mm:ss");
    lblDayOfWeek = new QLabel("Haftanın Günü:", page);
    lblDayOfWeek->setObjectName("lblDayOfWeek");
    cmbDayOfWeek = new QComboBox(page);
    cmbDayOfWeek->setObjectName("cmbDayOfWeek");
    lblDayOfMonth = new QLabel("Ayın Günü:", page);
    lblDayOfMonth->setObjectName("lblDayOfMonth");
    cmbDayOfMonth = new QComboBox(page);
    cmbDayOfMonth->setObjectName("cmbDayOfMonth");
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmbScheduleType, dtpScheduleTime, cmbDayOfWeek, cmbDayOfMonth}) {
        w->setMinimumWidth(180);
    }
    grid->addWidget(chkEnableSchedule, 0, 0, 1, 3);
    grid->addWidget(lblScheduleType, 1, 0);
    grid->addWidget(cmbScheduleType, 1, 1);
    grid->addWidget(lblScheduleTime, 2, 0);
    grid->addWidget(dtpScheduleTime, 2, 1);
    grid->addWidget(lblDayOfWeek, 3, 0);
    grid->addWidget(cmbDayOfWeek, 3, 1);
    grid->addWidget(lblDayOfMonth, 4, 0);
    grid->addWidget(cmbDayOfMonth, 4, 1);
    connect(chkEnableSchedule, &QCheckBox::toggled, this, [this] { UpdateScheduleControls(); });
    connect(cmbScheduleType, &QComboBox::currentIndexChanged, this, [this] { UpdateScheduleControls(); });

    grpRetention = new QGroupBox("Saklama", page);
    grpRetention->setObjectName("grpRetention");
    // The range is set before the value because a spin box clamps to its range. The signal is
    // connected last: UpdateRetentionControls reads all the retention boxes and the preview label,
    // and a setValue during construction would reach ones not created yet.
    auto spin = [this](const char* AName, int AMinimum, int AValue, const char* ASuffix, const char* ATip) {
        auto* box = new QSpinBox(grpRetention);
        box->setObjectName(AName);
        box->setRange(AMinimum, kMaxRetentionCount);
        box->setValue(AValue);
        box->setSuffix(ASuffix);
        box->setMinimumWidth(110);
        box->setToolTip(ATip);
        connect(box, &QSpinBox::valueChanged, this, [this] { UpdateRetentionControls(); });
        return box;
    };
    auto check = [this](const char* ACaption, const char* AName) {
        auto* box = new QCheckBox(ACaption, grpRetention);
        box->setObjectName(AName);
        connect(box, &QCheckBox::toggled, this, [this] { UpdateRetentionControls(); });
        return box;
    };
    // The two rules with a check box start at 1, because "off" is the missing tick. The daily,
    // weekly and monthly boxes have no tick and start at 0, which is their "off".
    // RetentionFromControls turns both forms into 0 for a rule that is not used.
    chkKeepLast = check("Son N başarılı yedeği sakla", "chkKeepLast");
    spnKeepLast = spin("spnKeepLast", 1, 10, " yedek", "En yeni bu kadar başarılı yedek silinmez.");
    chkKeepDays = check("N günden eski yedekleri sil", "chkKeepDays");
    spnKeepDays = spin("spnKeepDays", 1, 30, " gün", "Bu kadar günden yeni yedekler silinmez.");
    spnKeepDaily =
        spin("spnKeepDaily", 0, 0, " gün", "Son bu kadar günün her birinin en yeni yedeği silinmez.");
    spnKeepWeekly =
        spin("spnKeepWeekly", 0, 0, " hafta", "Son bu kadar haftanın her birinin en yeni yedeği silinmez.");
    spnKeepMonthly =
        spin("spnKeepMonthly", 0, 0, " ay", "Son bu kadar ayın her birinin en yeni yedeği silinmez.");
    auto* rules = new QGridLayout;
    rules->setColumnStretch(2, 1);
    rules->addWidget(chkKeepLast, 0, 0);
    rules->addWidget(spnKeepLast, 0, 1);
    rules->addWidget(chkKeepDays, 1, 0);
    rules->addWidget(spnKeepDays, 1, 1);
    auto* generations = new QHBoxLayout;
    for (auto [caption, box] : {std::pair{"Günlük:", spnKeepDaily}, std::pair{"Haftalık:", spnKeepWeekly},
                                std::pair{"Aylık:", spnKeepMonthly}}) {
        generations->addWidget(new QLabel(caption, grpRetention));
        generations->addWidget(box);
        generations->addSpacing(8);
    }
    generations->addStretch(1);
    auto* groupLayout = new QVBoxLayout(grpRetention);
    groupLayout->addLayout(rules);
    groupLayout->addWidget(new QLabel("Her dönemin en yeni yedeğini sakla (0 = kapalı):", grpRetention));
    groupLayout->addLayout(generations);
    // Outside the group, so the reason stays readable while the group is off.
    lblRetentionNote = new QLabel(Q(std::string(kRetentionOnlyFullBackups)), page);
    lblRetentionNote->setObjectName("lblRetentionNote");
    lblRetentionNote->setWordWrap(true);
    lblRetentionNote->setVisible(false);
    lblRetentionPreview = new QLabel(page);
    lblRetentionPreview->setObjectName("lblRetentionPreview");
    grid->setRowMinimumHeight(5, 12);
    grid->addWidget(grpRetention, 6, 0, 1, 3);
    grid->addWidget(lblRetentionNote, 7, 0, 1, 3);
    grid->addWidget(lblRetentionPreview, 8, 0, 1, 3);
    grid->setRowStretch(9, 1);
    return page;
}

TDatabaseType TfrmBackupTask::GetSelectedDBType() const {
    return DBTypeAtPosition(cmbDBType->currentIndex());
}

void TfrmBackupTask::SetStatus(const QString& AText, const QColor& AColour) {
    status_label::Show(lblStatus, AText, AColour);
}

void TfrmBackupTask::ProposeDetectedConnection() {
    // Nothing found: the first engine of the list on this machine, as it installs itself.
    const TEngineRow& first = EngineRows().front();
    // The fallback is written in full before the scan, so FDetectedDB and FConnection describe a
    // usable server even if the scan finds nothing. A find replaces both together; they must
    // always describe the same server.
    FDetectedDB = TDetectedDatabase();
    FDetectedDB.DBType = first.Type;
    FDetectedDB.ServiceName = ServerToServiceName(first.Type, "localhost");
    FDetectedDB.Port = first.DefaultPort;
    FConnection = task_editor::ConnectionForServer(first.Type, std::string(), first.DefaultPort);

    std::vector<TDetectedDatabase> found;
    // A scan function given to the constructor takes the place of the real search of the machine.
    if (FScan) {
        found = FScan();
    } else {
        TDBDetector detector(nullptr); // the process-wide logger receives the scan's lines
        detector.ScanSystem();
        found = detector.GetDetectedDatabases();
    }
    if (!found.empty()) {
        // With several servers found, the first one in the scan's order is proposed and the others
        // are dropped.
        FDetectedDB = found.front();
        FConnection = ConnectionForServer(FDetectedDB);
    }
    LoadConnectionToControls(FDetectedDB, FConnection);
}

// Remembers the proposal as well as showing it. cmbDBTypeChange compares the edit with
// FProposedName to tell an untouched proposal from a name the user typed.
void TfrmBackupTask::ProposeTaskName() {
    FProposedName = Q(ProposedTaskName(FConnection.DBType, FConnection.Server));
    edtTaskName->setText(FProposedName);
}

TDatabaseConnection TfrmBackupTask::ConnectionForServer(const TDetectedDatabase& AServer) {
    return task_editor::ConnectionForServer(AServer.DBType, AServer.InstanceName, AServer.Port);
}

// The order matters: the task name is made from FConnection, which ProposeDetectedConnection sets,
// and LoadDatabaseList reads the connection back from the controls, so they have to be filled
// before it runs.
void TfrmBackupTask::InitializeNewTask() {
    FIsNewTask = true;
    ProposeDetectedConnection();
    ProposeTaskName();
    edtBackupPath->setText(Q(GetAppPath("Backups")));
    LoadDatabaseList();
}

// Does the same for a server the caller already knows, so no scan is made.
void TfrmBackupTask::InitializeNewTask(const TDetectedDatabase& ADetectedDB,
                                       const TDatabaseConnection& AConnection) {
    FIsNewTask = true;
    LoadConnectionToControls(ADetectedDB, AConnection);
    ProposeTaskName();
    edtBackupPath->setText(Q(GetAppPath("Backups")));
    LoadDatabaseList();
}

// Keeps a pointer to the caller's task without owning it: the task must outlive the form's use of
// it, and GetTask writes into that same object. FTask and FIsNewTask are set first because
// LoadRetentionRuns returns early without them.
void TfrmBackupTask::LoadExistingTask(TBackupTask& ATask) {
    FTask = &ATask;
    FIsNewTask = false;
    const TConnectionInfo& info = ATask.ConnectionInfo();
    TDetectedDatabase server;
    server.DBType = ATask.DatabaseType();
    server.ServiceName = info.ServiceName;
    server.Port = info.Port;
    LoadConnectionToControls(server, ConnectionOfTask(ATask));
    edtTaskName->setText(Q(ATask.TaskName()));
    edtBackupPath->setText(Q(ATask.BackupPath()));
    chkCompressBackup->setChecked(ATask.CompressBackup());
    chkEncryptBackup->setChecked(ATask.EncryptBackup());
    chkEnabled->setChecked(ATask.Enabled());
    spnStallTimeout->setValue(task_editor::StallTimeoutMinutes(ATask.StallTimeoutSeconds()));
    // findData gives -1 for a value the box does not offer, and index -1 would leave the box
    // without a selection. The maximum with 0 selects the first item then.
    cmbBackupType->setCurrentIndex(
        std::max(0, cmbBackupType->findData(static_cast<int>(ATask.BackupType()))));
    cmbRestoreTest->setCurrentIndex(
        std::max(0, cmbRestoreTest->findData(static_cast<int>(ATask.RestoreTest()))));
    // The runs come before the retention values, since each changed box recalculates the preview
    // from FRetentionRuns. If no journal path is set yet, the list stays empty and SetRunJournal
    // fills it later.
    LoadRetentionRuns();
    const TRetentionSettings& retention = ATask.Retention();
    chkKeepLast->setChecked(retention.KeepLast > 0);
    // A stored 0 means the rule is off. Put into the box it would be clamped to 1, so the box
    // keeps its proposal, 10 backups here and 30 days below, ready for when the user ticks the
    // rule.
    if (retention.KeepLast > 0) {
        spnKeepLast->setValue(retention.KeepLast);
    }
    chkKeepDays->setChecked(retention.KeepDays > 0);
    if (retention.KeepDays > 0) {
        spnKeepDays->setValue(retention.KeepDays);
    }
    spnKeepDaily->setValue(retention.KeepDaily);
    spnKeepWeekly->setValue(retention.KeepWeekly);
    spnKeepMonthly->setValue(retention.KeepMonthly);
    // Called outright because no signal may have come: the engine was set with its signals
    // blocked, and a backup type that stays at index 0 changes nothing either.
    UpdateBackupTypeControls();
    chkEnableSchedule->setChecked(ATask.ScheduleEnabled());
    chkKeepLocal->setChecked(ATask.KeepLocal());
    FillDestinations(ATask.Destinations());

    LoadDatabaseList();
    // The ticks follow LoadDatabaseList, which empties the list. A database of the task that the
    // server did not report is added as a ticked row, so an unreachable server does not make the
    // task lose its databases on the next save.
    for (const std::string& name : ATask.DatabaseList()) {
        CheckDatabaseItem(Q(Trim(name)));
    }

    // Starts from what the controls show, so a position the expression leaves alone is written
    // back unchanged. If the expression cannot be read, the controls are not touched at all.
    TScheduleFields fields;
    fields.TypePosition = cmbScheduleType->currentIndex();
    fields.WeekdayPosition = cmbDayOfWeek->currentIndex();
    fields.DayOfMonth = cmbDayOfMonth->currentIndex() + 1;
    if (ReadScheduleExpression(ATask.ScheduleExpression(), fields)) {
        cmbScheduleType->setCurrentIndex(fields.TypePosition);
        cmbDayOfWeek->setCurrentIndex(fields.WeekdayPosition);
        cmbDayOfMonth->setCurrentIndex(fields.DayOfMonth - 1);
        dtpScheduleTime->setTime(QTime(fields.Hour, fields.Minute, fields.Second));
    }
    UpdateScheduleControls();
}

// Ticks the named row, or adds it ticked if there is none. Both sides are trimmed and compared
// with SameTextAscii, so " Sales " finds the row "Sales" and no second row appears. A new row gets
// the trimmed name.
void TfrmBackupTask::CheckDatabaseItem(const QString& AName) {
    const std::string wanted = Trim(S(AName));
    for (int i = 0; i < chkListDatabases->count(); ++i) {
        QListWidgetItem* item = chkListDatabases->item(i);
        if (SameTextAscii(Trim(S(item->text())), wanted)) {
            item->setCheckState(Qt::Checked);
            return;
        }
    }
    auto* item = new QListWidgetItem(Q(wanted), chkListDatabases);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
}

void TfrmBackupTask::LoadConnectionToControls(const TDetectedDatabase& ADetectedDB,
                                              const TDatabaseConnection& AConnection) {
    FDetectedDB = ADetectedDB;
    FConnection = AConnection;
    const bool sqlServer = UsesWindowsSignIn(AConnection.DBType);
    FConnection.UseWindowsAuth = sqlServer && AConnection.UseWindowsAuth;
    {
        // Blocked so that the change of engine does not run the handlers in the middle of loading,
        // while the other fields still show the former connection. The restore test note is
        // normally set by one of those handlers, so it is set by hand below.
        QSignalBlocker block(cmbDBType);
        cmbDBType->setCurrentIndex(PositionOfDBType(AConnection.DBType));
    }
    edtDBType->setText(Q(EngineRow(AConnection.DBType).DisplayName));
    lblRestoreTestNote->setText(Q(task_editor::RestoreTestNote(AConnection.DBType)));
    edtServer->setText(Q(AConnection.Server));
    // A port below 1 is shown as an empty field, and ReadConnectionFromControls turns an empty
    // field back into 0. So 1433 appears as "1433" and 0 as nothing.
    edtPort->setText(AConnection.Port < 1 ? QString() : QString::number(AConnection.Port));
    edtConnectionDatabase->setText(Q(AConnection.Database));
    edtUsername->setText(Q(AConnection.Username));
    edtPassword->setText(Q(AConnection.Password));
    chkWindowsAuth->setVisible(sqlServer);
    chkWindowsAuth->setChecked(FConnection.UseWindowsAuth);
    // setChecked sends no `clicked`, so the handler is called here. It must follow the user name
    // and password above, because with Windows sign-in it clears both fields.
    chkWindowsAuthClick();
}

// Makes the controls the source of both records: FDetectedDB and FConnection get the same engine
// and port, and the service name is worked out again from the server text. The instance name and
// the connection string have no control of their own, so they are emptied instead of staying
// behind from an earlier server.
void TfrmBackupTask::ReadConnectionFromControls() {
    const TDatabaseType type = GetSelectedDBType();
    int32_t port = 0;
    if (!TryStrToInt(Trim(S(edtPort->text())), port)) {
        port = 0;
    }
    FDetectedDB.DBType = type;
    FDetectedDB.ServiceName = ServerToServiceName(type, S(edtServer->text()));
    FDetectedDB.Port = port;
    FDetectedDB.InstanceName.clear();
    FConnection.DBType = type;
    FConnection.Server = Trim(S(edtServer->text()));
    FConnection.Port = port;
    FConnection.Database = Trim(S(edtConnectionDatabase->text()));
    FConnection.Username = Trim(S(edtUsername->text()));
    FConnection.Password = S(edtPassword->text()); // as typed: blanks may belong to it
    FConnection.UseWindowsAuth = chkWindowsAuth->isChecked();
    FConnection.ConnectionString.clear();
    edtDBType->setText(Q(EngineRow(type).DisplayName));
}

// Asks the server named in the controls and rebuilds the list with every row unticked. A caller
// that wants to keep ticks has to collect them before and restore them after, as
// btnRefreshDatabasesClick does. A failure is not thrown; it ends in the red status and a list of
// fixed names.
void TfrmBackupTask::LoadDatabaseList() {
    ReadConnectionFromControls();
    chkListDatabases->clear();
    SetStatus("Veritabanları yükleniyor...", status_label::Blue);
    // Paints the status at once instead of waiting for the event loop, so the text is on screen
    // before the server is asked.
    lblStatus->repaint();
    auto addItem = [this](const std::string& AName) {
        auto* item = new QListWidgetItem(Q(AName), chkListDatabases);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    };
    // Asked on a worker thread: a client may wait long for its server.
    const TDatabaseConnection connection = FConnection;
    // The lambda takes its own copy of the connection, so the worker never reads the form's
    // members.
    TBackgroundResult<std::vector<std::string>> listed =
        RunAndWait<std::vector<std::string>>([connection] { return ListDatabases(connection); });
    if (listed.Value) {
        for (const std::string& name : *listed.Value) {
            addItem(name);
        }
        SetStatus(QString("%1 veritabanı bulundu").arg(chkListDatabases->count()), status_label::Green);
    } else {
        // The names every such server has, so a task can still be made.
        chkListDatabases->clear();
        for (const std::string& name : FixedDatabaseNames(FConnection.DBType)) {
            addItem(name);
        }
        // The clients' reasons mostly begin with the same words already.
        const QString lead = QStringLiteral("Veritabanı listesi alınamadı");
        const QString reason = QString::fromUtf8(listed.Error);
        // A reason that already opens with the lead is shown alone; any other gets it in front, so
        // "timeout" becomes "Veritabanı listesi alınamadı: timeout".
        SetStatus(reason.startsWith(lead) ? reason : lead + ": " + reason, status_label::Red);
    }
}

// Has three outcomes: true, false for a check that ran and said no, and an exception for a check
// that ended with an error. The worker's error text is thrown again here on the calling thread,
// where btnTestConnectionClick catches and shows it.
bool TfrmBackupTask::CheckConnection() {
    ReadConnectionFromControls();
    const TDatabaseConnection connection = FConnection;
    TBackgroundResult<bool> checked =
        RunAndWait<bool>([connection] { return CheckDatabaseConnection(connection); });
    if (!checked.Value) {
        throw EKestrivoError(checked.Error);
    }
    return *checked.Value;
}

// Greys out what the chosen schedule does not use. With the schedule on and "Haftalık" selected
// the weekday is enabled and the day of the month is not; with "Günlük" both are off. Their labels
// copy the state of their boxes, so the boxes must be set first.
void TfrmBackupTask::UpdateScheduleControls() {
    const bool on = chkEnableSchedule->isChecked();
    cmbScheduleType->setEnabled(on);
    dtpScheduleTime->setEnabled(on);
    lblScheduleType->setEnabled(on);
    lblScheduleTime->setEnabled(on);
    cmbDayOfWeek->setEnabled(on && cmbScheduleType->currentIndex() == kScheduleWeekly);
    cmbDayOfMonth->setEnabled(on && cmbScheduleType->currentIndex() == kScheduleMonthly);
    lblDayOfWeek->setEnabled(cmbDayOfWeek->isEnabled());
    lblDayOfMonth->setEnabled(cmbDayOfMonth->isEnabled());
}

// Reports one problem at a time: first the plain values, then the retention rules, then the
// encryption key, each tested only if the ones before it passed. Returns true without a message if
// nothing is wrong. It changes no task.
bool TfrmBackupTask::ValidateTask() {
    TTaskFormValues values;
    values.TaskName = S(edtTaskName->text());
    values.Server = S(edtServer->text());
    values.BackupPath = S(edtBackupPath->text());
    for (int i = 0; i < chkListDatabases->count(); ++i) {
        if (chkListDatabases->item(i)->checkState() == Qt::Checked) {
            ++values.CheckedDatabases;
            values.DatabaseNames.push_back(S(chkListDatabases->item(i)->text()));
        }
    }
    values.DBType = GetSelectedDBType();
    // Blank and zero must stay apart: an empty field gives 0, meaning no port was entered, while a
    // typed "0" or "000" gives -1 so that it can be refused. "1433" gives 1433.
    const QString port = edtPort->text().trimmed();
    values.Port = port.isEmpty() ? 0 : port.toLongLong();
    if (!port.isEmpty() && values.Port == 0) {
        values.Port = -1; // "0" is no port
    }
    values.Username = S(edtUsername->text());
    // The tick counts only for an engine that has Windows sign-in; for the others the box is
    // hidden.
    values.UseWindowsAuth = UsesWindowsSignIn(*values.DBType) && chkWindowsAuth->isChecked();
    values.ScheduleEnabled = chkEnableSchedule->isChecked();
    values.ScheduleType = cmbScheduleType->currentIndex();
    values.DayOfMonthIndex = cmbDayOfMonth->currentIndex();
    std::optional<TValidationProblem> problem = ValidateTaskValues(values);
    if (!problem) {
        if (std::optional<std::string> refusal =
                RetentionRefusal(RetentionFromControls(), SelectedBackupType())) {
            problem = TValidationProblem{*refusal, TEditorPage::Schedule, TEditorFocus::Unchanged};
        }
    }
    // Encryption needs a key that already exists, so this is asked only when the box is ticked. An
    // empty FSealKeysFolder means the default folder.
    if (!problem && chkEncryptBackup->isChecked()) {
        const TSealKeys keys(FSealKeysFolder.empty() ? TSealKeys::DefaultFolder() : FSealKeysFolder);
        if (std::optional<std::string> refusal =
                SealingRefusal(true, keys.Exists(), TSealKeyPlace::Settings)) {
            problem = TValidationProblem{*refusal, TEditorPage::General, TEditorFocus::Unchanged};
            // TEditorFocus has no entry used for this box, so the focus is set here and Unchanged
            // makes the switch below leave it alone.
            chkEncryptBackup->setFocus();
        }
    }
    if (!problem) {
        return true;
    }
    FMessages.ShowMessage(this, Q(problem->Message), "Hata", TMessageIcon::Error, TMessageButtons::Ok);
    // The page is brought to the front before the focus is set, because a field on a hidden page
    // cannot be typed into.
    FPages->setCurrentWidget(problem->Page == TEditorPage::General ? tabGeneral : tabSchedule);
    switch (problem->Focus) {
    case TEditorFocus::TaskName:
        edtTaskName->setFocus();
        break;
    case TEditorFocus::Server:
        edtServer->setFocus();
        break;
    case TEditorFocus::BackupPath:
        edtBackupPath->setFocus();
        break;
    case TEditorFocus::DayOfMonth:
        cmbDayOfMonth->setFocus();
        break;
    case TEditorFocus::Port:
        edtPort->setFocus();
        break;
    case TEditorFocus::Username:
        edtUsername->setFocus();
        break;
    case TEditorFocus::Unchanged:
        break;
    }
    return false;
}

// Writes the controls into the task and returns a copy of it. A loaded task is changed in place
// through FTask; for a new one the object is made on the first call and reused, so a second call
// updates it instead of starting another. Nothing is checked here, so ValidateTask has to have
// passed first.
TBackupTask TfrmBackupTask::GetTask() {
    ReadConnectionFromControls();
    if (FIsNewTask && !FNewTask) {
        FNewTask = std::make_unique<TBackupTask>();
    }
    TBackupTask& task = FIsNewTask ? *FNewTask : *FTask;
    task.SetTaskName(Trim(S(edtTaskName->text())));
    ApplyConnectionToTask(task, FConnection, FDetectedDB.ServiceName);
    task.SetBackupPath(Trim(S(edtBackupPath->text())));
    task.SetCompressBackup(chkCompressBackup->isChecked());
    task.SetEncryptBackup(chkEncryptBackup->isChecked());
    task.SetScheduleEnabled(chkEnableSchedule->isChecked());
    task.SetEnabled(chkEnabled->isChecked());
    // The old seconds go along with the box's minutes because whole minutes cannot express every
    // stored value: 90 seconds has no exact figure in the box.
    task.SetStallTimeoutSeconds(
        task_editor::StallTimeoutFromEditor(spnStallTimeout->value(), task.StallTimeoutSeconds()));
    task.SetBackupType(SelectedBackupType());
    task.SetRetention(RetentionFromControls());
    task.SetRestoreTest(static_cast<TRestoreTestMode>(cmbRestoreTest->currentData().toInt()));
    if (FDestinationsKnown) {
        const std::vector<std::string> destinations = CheckedDestinations();
        task.SetDestinations(destinations);
        task.SetKeepLocal(task_editor::KeepLocalToSave(chkKeepLocal->isChecked(), destinations.size()));
    }
    // Emptied first, as the list below is the complete choice; adding to the old names would keep
    // unticked databases and double the others.
    task.DatabaseList().Clear();
    for (int i = 0; i < chkListDatabases->count(); ++i) {
        QListWidgetItem* item = chkListDatabases->item(i);
        if (item->checkState() == Qt::Checked) {
            task.DatabaseList().Add(Trim(S(item->text())));
        }
    }
    TScheduleFields fields;
    fields.TypePosition = cmbScheduleType->currentIndex();
    fields.WeekdayPosition = cmbDayOfWeek->currentIndex();
    fields.DayOfMonth = cmbDayOfMonth->currentIndex() + 1;
    const QTime time = dtpScheduleTime->time();
    fields.Hour = time.hour();
    fields.Minute = time.minute();
    fields.Second = time.second();
    task.SetScheduleExpression(BuildScheduleExpression(chkEnableSchedule->isChecked(), fields));
    return task;
}

// Runs when the user picks another engine and resets what depends on it. LoadDatabaseList comes
// last because it reads the controls again: the read at the top still saw the previous engine's
// port and connection database.
void TfrmBackupTask::cmbDBTypeChange() {
    ReadConnectionFromControls();
    const TEngineRow& row = EngineRow(GetSelectedDBType());
    const bool windowsSignIn = row.SignIn == TSignInStyle::WindowsOrUser;
    chkWindowsAuth->setVisible(windowsSignIn);
    // An engine with Windows sign-in starts with it ticked, and any other gets the tick removed
    // while the box is hidden, so no leftover tick reaches FConnection.
    chkWindowsAuth->setChecked(windowsSignIn);
    // The port and the connection database belong to the type: another
    // type's would only make the first connection fail.
    edtPort->setText(row.DefaultPort > 0 ? QString::number(row.DefaultPort) : QString());
    edtConnectionDatabase->setText(Q(row.ConnectionDatabase));
    // A name the editor proposed follows the type; one the user typed stays.
    if (!FProposedName.isEmpty() && edtTaskName->text() == FProposedName) {
        FProposedName = Q(ProposedTaskName(row.Type, Trim(S(edtServer->text()))));
        edtTaskName->setText(FProposedName);
    }
    chkWindowsAuthClick();
    LoadDatabaseList();
}

void TfrmBackupTask::UpdateBackupTypeControls() {
    // Only SQL Server keeps a chain of differential and log backups; another
    // engine's task is a full backup, and the box says why.
    const bool choosable = task_editor::BackupTypeChoosable(GetSelectedDBType());
    if (!choosable) {
        // If the index changes, this calls the method once more through currentIndexChanged. The
        // inner call finds index 0 already set and sends no further signal, so it ends there.
        cmbBackupType->setCurrentIndex(0);
    }
    cmbBackupType->setEnabled(choosable);
    const auto type = static_cast<TBackupType>(cmbBackupType->currentData().toInt());
    lblBackupTypeNote->setText(Q(choosable ? task_editor::BackupTypeNote(type)
                                           : std::string(task_editor::kBackupTypeOnlySqlServer)));
    // Retention depends on the backup type, so its controls have to follow each change made here.
    UpdateRetentionControls();
}

// Asks the engine before the box, so an engine without a choice gives Full even if the box still
// shows another type.
TBackupType TfrmBackupTask::SelectedBackupType() const {
    return task_editor::BackupTypeChoosable(GetSelectedDBType())
               ? static_cast<TBackupType>(cmbBackupType->currentData().toInt())
               : TBackupType::Full;
}

// An unticked rule becomes 0 whatever its box shows: 10 with the tick gives KeepLast 10, without
// it 0. The three period boxes are taken as they are, since their 0 already means off.
TRetentionSettings TfrmBackupTask::RetentionFromControls() const {
    TRetentionSettings settings;
    settings.KeepLast = chkKeepLast->isChecked() ? spnKeepLast->value() : 0;
    settings.KeepDays = chkKeepDays->isChecked() ? spnKeepDays->value() : 0;
    settings.KeepDaily = spnKeepDaily->value();
    settings.KeepWeekly = spnKeepWeekly->value();
    settings.KeepMonthly = spnKeepMonthly->value();
    return settings;
}

// May be called before or after LoadExistingTask: whichever comes second has both the path and the
// task and loads the runs.
void TfrmBackupTask::SetRunJournal(const std::string& APath) {
    FJournalPath = APath;
    LoadRetentionRuns();
    UpdateRetentionControls();
}

void TfrmBackupTask::LoadRetentionRuns() {
    // The runs and the error are both dropped first, so at most one of them is set afterwards and
    // an early return leaves neither from a former load.
    FRetentionRuns.clear();
    FRetentionRunsError.clear();
    if (FIsNewTask || FTask == nullptr || FJournalPath.empty()) {
        return; // a new task has no runs yet
    }
    // A long journal is read on a worker, as the database list is.
    const std::string taskID = FTask->TaskID();
    const std::string path = FJournalPath;
    // The worker gets copies of the task's ID and the path and opens the journal itself, so it
    // shares nothing with the form.
    TBackgroundResult<std::vector<TJournalRecord>> runs = RunAndWait<std::vector<TJournalRecord>>(
        [taskID, path] { return RetentionCandidates(taskID, TRunJournal(path)); });
    if (runs.Value) {
        FRetentionRuns = std::move(*runs.Value);
    } else {
        FRetentionRunsError = runs.Error;
    }
}

void TfrmBackupTask::UpdateRetentionControls() {
    // A chain of differentials or logs is never pruned (the run would not
    // apply the rules either), so the rules are not offered for it.
    const TBackupType type = SelectedBackupType();
    const bool allowed = RetentionAllowed(type);
    grpRetention->setEnabled(allowed);
    lblRetentionNote->setVisible(!allowed);
    // Enabling a box inside a disabled group does not make it usable, so these two lines need not
    // ask whether the rules are allowed.
    spnKeepLast->setEnabled(chkKeepLast->isChecked());
    spnKeepDays->setEnabled(chkKeepDays->isChecked());
    // If the runs could not be read, a preview from the empty list would look like "nothing to
    // delete". The reason is shown instead, after the controls above have been brought up to date.
    if (!FRetentionRunsError.empty()) {
        lblRetentionPreview->setText("Silinecek yedekler hesaplanamadı: " +
                                     QString::fromUtf8(FRetentionRunsError));
        return;
    }
    lblRetentionPreview->setText(
        Q(RetentionPreviewText(PreviewRetention(RetentionFromControls(), type, FRetentionRuns, Now()))));
}

// Windows sign-in needs no user name or password. Both are cleared as well as disabled, so the
// next ReadConnectionFromControls stores none; removing the tick later does not bring them back.
void TfrmBackupTask::chkWindowsAuthClick() {
    const bool sqlLogin = !chkWindowsAuth->isChecked();
    lblUsername->setEnabled(sqlLogin);
    edtUsername->setEnabled(sqlLogin);
    lblPassword->setEnabled(sqlLogin);
    edtPassword->setEnabled(sqlLogin);
    if (!sqlLogin) {
        edtUsername->clear();
        edtPassword->clear();
    }
}

void TfrmBackupTask::btnTestConnectionClick() {
    SetStatus("Bağlantı test ediliyor...", status_label::Blue);
    lblStatus->repaint();
    try {
        if (CheckConnection()) {
            SetStatus("Bağlantı başarılı.", status_label::Green);
            // The list is loaded only after a good test. Its own status, the number of databases
            // or a failure, then replaces the success text.
            LoadDatabaseList();
        } else {
            SetStatus("Bağlantı başarısız.", status_label::Red);
        }
    } catch (const std::exception& e) {
        SetStatus("Bağlantı hatası: " + QString::fromUtf8(e.what()), status_label::Red);
    }
}

// Saves the ticked names as text because the reload deletes the rows. Restoring goes through
// CheckDatabaseItem, so a name added by hand or no longer reported by the server comes back as a
// ticked row.
void TfrmBackupTask::btnRefreshDatabasesClick() {
    QStringList checked;
    for (int i = 0; i < chkListDatabases->count(); ++i) {
        if (chkListDatabases->item(i)->checkState() == Qt::Checked) {
            checked << chkListDatabases->item(i)->text();
        }
    }
    LoadDatabaseList();
    for (const QString& name : checked) {
        CheckDatabaseItem(name);
    }
}

// Reached from the "Ekle" button and from Enter in the edit. CheckedDatabaseName throws for a name
// it refuses; the edit is cleared only after success, so a refused name stays there to be
// corrected.
void TfrmBackupTask::btnAddDatabaseClick() {
    try {
        CheckDatabaseItem(Q(CheckedDatabaseName(S(edtAddDatabase->text()))));
        edtAddDatabase->clear();
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, QString::fromUtf8(e.what()), "Uyarı", TMessageIcon::Warning,
                              TMessageButtons::Ok);
        edtAddDatabase->setFocus();
    }
}

void TfrmBackupTask::btnBrowseClick() {
    QString folder = FMessages.ChooseFolder(this, "Yedekleme Klasörü Seçin", edtBackupPath->text());
    // An empty result means no folder was chosen, and the current path stays. Qt gives paths with
    // forward slashes, so on Windows "C:/Backups" is shown as "C:\Backups".
    if (!folder.isEmpty()) {
        edtBackupPath->setText(QDir::toNativeSeparators(folder));
    }
}

// If validation fails the dialog stays open with all entries intact. Accepting only closes it with
// a positive result; the values reach the task when GetTask is called.
void TfrmBackupTask::btnSaveClick() {
    if (ValidateTask()) {
        accept();
    }
}
