/*
 * Restores one journaled run: the user picks a file, a source and a target, and a worker does the
 * copying. The constructor builds the widgets, fills them for the first restorable file and then
 * asks the server which databases exist. Edits lead to UpdateState, which reads the widgets into a
 * TRestoreForm and derives from it what is shown and enabled. StartRestore hands copies of the
 * choices to the worker, and Finished takes the result, then closes the dialog or prepares another
 * try. FRestoring and FCancelling, both changed on the dialog's side, decide which controls are
 * live.
 */
#include "ui/dialogs/RestoreDialog.h"

#include "app/RunOwner.h"
#include "backup/RunProgress.h"
#include "backup/ServerCatalog.h"
#include "backup/TaskEditorLogic.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/pages/PageCommon.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kCaption = "Geri Yükle";

QLabel* Note(QWidget* AParent, const char* AName, const char* AStyle) {
    auto* label = new QLabel(AParent);
    label->setObjectName(AName);
    label->setTextFormat(Qt::PlainText); // names a user typed are never markup
    // Lines broken by the text itself: a word-wrapped label is given too little height in a dialog's layout.
    label->setWordWrap(false);
    label->setStyleSheet(QString::fromUtf8(AStyle));
    return label;
}

} // namespace

TRestoreDialog::TRestoreDialog(const TJournalRecord& ARun, const TConfigManager& AConfig, TRunOwner& ARuns,
                               IMessageService& AMessages,
                               const std::function<std::optional<std::string>()>& ARemembered,
                               QWidget* AParent)
    : QDialog(AParent), FRun(ARun), FConfig(AConfig), FRuns(ARuns), FMessages(AMessages) {
    setObjectName("frmRestore");
    setWindowTitle(QStringLiteral("Geri Yükle - ") + Q(ARun.TaskName));
    resize(620, 0);
    FKind = RestoreTargetKindOf(ARun);
    FFiles = RestorableFiles(ARun, AConfig);
    // One sealed file is enough to fetch the kept passphrase. The false asks the question as if
    // none were remembered, since FRemembered is not filled yet.
    const bool sealed = std::any_of(FFiles.begin(), FFiles.end(), [](const TBackupFileRecord& AFile) {
        return RestoreNeedsPassphrase(AFile, false);
    });
    // Calling an empty std::function throws, so a caller with no kept passphrase can pass none.
    if (sealed && ARemembered) {
        FRemembered = ARemembered();
    }

    auto* layout = new QVBoxLayout(this);
    auto* heading = Note(this, "lblRestoreRun", "");
    heading->setText(QStringLiteral("\"%1\" görevinin %2 tarihli yedeği geri yüklenecek.")
                         .arg(Q(ARun.TaskName), Q(FormatDateTime("dd.mm.yyyy hh:nn:ss", ARun.Start))));
    layout->addWidget(heading);

    auto* form = new QFormLayout();
    FDatabase = new QComboBox(this);
    FDatabase->setObjectName("cmbRestoreDatabase");
    // Rows are added in the order of FFiles, so a row number is also an index into FFiles.
    // ChosenFile depends on that; sorting the box or skipping a file here would restore the wrong
    // one.
    for (const TBackupFileRecord& file : FFiles) {
        FDatabase->addItem(file.Database.empty() ? QStringLiteral("(anlık görüntü)") : Q(file.Database));
    }
    FDatabase->setEnabled(FFiles.size() > 1);
    form->addRow(QStringLiteral("Veritabanı:"), FDatabase);

    FSource = new QComboBox(this);
    FSource->setObjectName("cmbRestoreSource");
    form->addRow(QStringLiteral("Kaynak:"), FSource);

    FTarget = new QLineEdit(this);
    FTarget->setObjectName("edtRestoreTarget");
    auto* targetRow = new QHBoxLayout();
    targetRow->addWidget(FTarget, 1);
    FFolder = new QPushButton(QStringLiteral("Klasör Seç..."), this);
    FFolder->setObjectName("btnRestoreFolder");
    // UpdateState later changes whether this button is enabled but not whether it is visible, so
    // for the other kinds it stays hidden.
    FFolder->setVisible(FKind == TRestoreTargetKind::Folder);
    targetRow->addWidget(FFolder);
    form->addRow(FKind == TRestoreTargetKind::Folder ? QStringLiteral("Klasör:")
                 : FKind == TRestoreTargetKind::File ? QStringLiteral("Hedef dosya:")
                                                     : QStringLiteral("Hedef veritabanı:"),
                 targetRow);

    FOverwriteNote = Note(this, "lblRestoreOverwrite", "color: #c0392b;");
    form->addRow(FOverwriteNote);
    FConfirm = new QLineEdit(this);
    FConfirm->setObjectName("edtRestoreConfirm");
    FConfirmLabel = new QLabel(QStringLiteral("Onay:"), this);
    form->addRow(FConfirmLabel, FConfirm);

    FPassphraseLabel = new QLabel(QStringLiteral("Şifreleme parolası:"), this);
    FPassphrase = new QLineEdit(this);
    FPassphrase->setObjectName("edtRestorePassphrase");
    FPassphrase->setEchoMode(QLineEdit::Password);
    form->addRow(FPassphraseLabel, FPassphrase);
    layout->addLayout(form);

    FMissing = Note(this, "lblRestoreMissing", "color: #6b7280;");
    layout->addWidget(FMissing);
    FProgress = Note(this, "lblRestoreProgress", "");
    layout->addWidget(FProgress);

    // The box's own accepted and rejected signals are left unconnected. The roles only place the
    // buttons, and the clicked connections below do the work, so pressing the start button does
    // not close the dialog.
    auto* buttons = new QDialogButtonBox(this);
    FStart = buttons->addButton(QStringLiteral("Geri yükle"), QDialogButtonBox::AcceptRole);
    FStart->setObjectName("btnRestoreStart");
    FCancel = buttons->addButton(QStringLiteral("İptal Et"), QDialogButtonBox::ActionRole);
    FCancel->setObjectName("btnRestoreCancel");
    FClose = buttons->addButton(QStringLiteral("Kapat"), QDialogButtonBox::RejectRole);
    FClose->setObjectName("btnRestoreClose");
    layout->addWidget(buttons);
    // The buttons do their own work: a press of Enter must not close the dialog.
    FStart->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    FClose->setAutoDefault(false);
    connect(FStart, &QPushButton::clicked, this, &TRestoreDialog::StartRestore);
    connect(FCancel, &QPushButton::clicked, this, &TRestoreDialog::CancelRestore);
    connect(FClose, &QPushButton::clicked, this, &TRestoreDialog::reject);
    connect(FFolder, &QPushButton::clicked, this, &TRestoreDialog::ChooseFolder);
    // Connected after the rows were added: the first addItem changes the index from -1 to 0 and
    // would otherwise run FillForDatabase while FSource and FTarget are still null.
    connect(FDatabase, &QComboBox::currentIndexChanged, this, &TRestoreDialog::FillForDatabase);
    connect(FTarget, &QLineEdit::textChanged, this, &TRestoreDialog::UpdateState);
    connect(FConfirm, &QLineEdit::textChanged, this, &TRestoreDialog::UpdateState);
    connect(FPassphrase, &QLineEdit::textChanged, this, &TRestoreDialog::UpdateState);

    FProgressTimer = new QTimer(this);
    // Four looks a second at the progress. The timer runs from StartRestore until Finished.
    FProgressTimer->setInterval(250);
    connect(FProgressTimer, &QTimer::timeout, this, &TRestoreDialog::ShowProgress);

    // This first fill runs while FExisting is still empty. When the listing arrives its callback
    // runs UpdateState again, so the overwrite check is repeated with the real names.
    FillForDatabase();
    AskExistingDatabases();
}

// Gives a pointer into FFiles, which stays valid because the vector is not changed after the
// constructor. An empty box has index -1 and gives null, so callers must test for it.
const TBackupFileRecord* TRestoreDialog::ChosenFile() const {
    const int index = FDatabase->currentIndex();
    return index < 0 || index >= static_cast<int>(FFiles.size()) ? nullptr
                                                                 : &FFiles[static_cast<size_t>(index)];
}

// Starts the form over for the chosen file. The typed confirmation and passphrase are dropped, so
// a name typed to approve overwriting one database cannot count for another.
void TRestoreDialog::FillForDatabase() {
    const TBackupFileRecord* file = ChosenFile();
    FSource->clear();
    // Replaced before the target is set below: setText fires textChanged, and UpdateState then
    // reads FSources.
    FSources = file != nullptr ? RestoreSources(*file, FConfig) : std::vector<TRestoreSource>();
    for (const TRestoreSource& source : FSources) {
        FSource->addItem(Q(source.Text));
    }
    FTarget->setText(file != nullptr ? Q(ProposedRestoreTarget(FKind, *file, Now())) : QString());
    FConfirm->clear();
    FPassphrase->clear();
    UpdateState();
}

// There is something to ask only for a database target whose task is still configured. Otherwise
// the listing counts as done at once and FExisting stays as it was.
void TRestoreDialog::AskExistingDatabases() {
    const TBackupTask* task = FConfig.GetTask(FRun.TaskID);
    if (FKind != TRestoreTargetKind::Database || task == nullptr) {
        FListingDone = true;
        return;
    }
    // Asked beside the window: a server that is slow to answer must not hold it.
    const TDatabaseConnection connection = task_editor::ConnectionOfTask(*task);
    // The worker gets its own copy of the connection, so it touches neither the dialog nor a task
    // that may be edited meanwhile. The second function changes widgets and therefore belongs on
    // the GUI thread.
    RunInBackground<std::vector<std::string>>(
        this, [connection] { return ListServerDatabases(connection); },
        [this](const TBackgroundResult<std::vector<std::string>>& AListed) {
            // Unanswered, the engine itself still refuses an existing target not named again.
            FExisting = AListed.Value ? *AListed.Value : std::vector<std::string>();
            FListingDone = true;
            UpdateState();
        });
}

// Builds a new value from the current widget text at each call, so UpdateState and StartRestore
// judge by the same rules and neither works from an old form.
TRestoreForm TRestoreDialog::Form() const {
    TRestoreForm form;
    form.Target = U8(FTarget->text());
    form.Confirm = U8(FConfirm->text());
    if (const TBackupFileRecord* file = ChosenFile()) {
        form.Overwrites = RestoreOverwrites(FKind, form.Target, *file, FExisting);
        // A remembered passphrase is passed as a yes or no; its text is handed over later, by
        // RestoreOptionsFor.
        form.NeedsPassphrase = RestoreNeedsPassphrase(*file, FRemembered.has_value());
    }
    form.Passphrase = U8(FPassphrase->text());
    return form;
}

// The one place that turns the dialog's state into what is visible and enabled. Call it after
// changing FRestoring, FCancelling, FExisting or FSources. It writes to labels but not to the edit
// fields, so it cannot set itself off through textChanged.
void TRestoreDialog::UpdateState() {
    const TRestoreForm form = Form();
    FOverwriteNote->setVisible(form.Overwrites);
    FConfirm->setVisible(form.Overwrites);
    FConfirmLabel->setVisible(form.Overwrites);
    if (form.Overwrites) {
        FOverwriteNote->setText(
            QStringLiteral("\"%1\" zaten var: geri yükleme onun üzerine yazar ve içindekiler yedektekilerle "
                           "değişir.\nOnaylamak için adını aşağıya aynen yazın.")
                .arg(FTarget->text().trimmed()));
    }
    FPassphraseLabel->setVisible(form.NeedsPassphrase);
    FPassphrase->setVisible(form.NeedsPassphrase);
    const std::string missing =
        ChosenFile() == nullptr ? "Geri yüklenebilecek dosya yok." : RestoreFormMissing(form);
    // Blank during a restore: StartRestore empties the passphrase field, and the form of a sealed
    // file could then read as incomplete although its restore is under way.
    FMissing->setText(FRestoring ? QString() : Q(missing));
    FStart->setEnabled(!FRestoring && missing.empty() && !FSources.empty());
    FCancel->setEnabled(FRestoring && !FCancelling);
    FClose->setEnabled(!FRestoring);
    for (QWidget* field :
         std::initializer_list<QWidget*>{FDatabase, FSource, FTarget, FFolder, FConfirm, FPassphrase}) {
        // The database box has a second condition. With one file and no restore running it gives
        // true && (false || false), so it stays off, while FTarget gives true && (true || false)
        // and is on.
        field->setEnabled(!FRestoring && (field != FDatabase || FFiles.size() > 1));
    }
}

void TRestoreDialog::ChooseFolder() {
    const QString folder = FMessages.ChooseFolder(
        this, QStringLiteral("Anlık görüntünün kopyalanacağı klasör"), FTarget->text());
    // An empty answer leaves the target as it was. A chosen folder goes through setText, which
    // also refreshes the overwrite note.
    if (!folder.isEmpty()) {
        FTarget->setText(folder);
    }
}

// Anything that can stop the restore is settled before a flag changes, so an early return leaves
// the dialog as the user filled it. The form is tested again here and not left to the button's
// enabled state.
void TRestoreDialog::StartRestore() {
    const TBackupFileRecord* file = ChosenFile();
    const TRestoreForm form = Form();
    if (file == nullptr || !RestoreFormMissing(form).empty() || FRestoring) {
        return;
    }
    const int source = FSource->currentIndex();
    // The source rows follow the order of FSources, so the row number finds the matching From.
    const std::string from = source >= 0 && source < static_cast<int>(FSources.size())
                                 ? FSources[static_cast<size_t>(source)].From
                                 : "";
    try {
        FRuns.BeginRestore(); // refused while a backup runs: both use the same tools
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, QString::fromUtf8(e.what()), QString::fromUtf8(kCaption),
                              TMessageIcon::Warning);
        return;
    }
    // Uses the form read at the top of this method, which still holds the passphrase after the
    // field is emptied on the next line.
    const TRestoreOptions options = RestoreOptionsFor(FRun, *file, form, from, FRemembered);
    FPassphrase->clear(); // kept no longer than the restore needs it
    FRestoring = true;
    FCancelling = false;
    FProgress->setText(QStringLiteral("Geri yükleme başlıyor..."));
    FProgressTimer->start();
    UpdateState();
    // The worker must not capture this, because the window may be gone before the restore ends. It
    // gets pointers to the two objects that outlive the dialog, and copies of the journal path and
    // the options.
    const TConfigManager* config = &FConfig;
    TRunOwner* runs = &FRuns;
    const std::string journal = FRuns.JournalPath();
    RunInBackground<std::vector<TRestoreDone>>(
        this,
        [config, runs, journal, options] {
            // Ended here, not by the dialog: the next run may start whatever becomes of the window.
            struct TEnd {
                TRunOwner* Runs;
                // A destructor also runs when RestoreRun throws, so the BeginRestore above is
                // matched on failure too, and before the result reaches Finished.
                ~TEnd() { Runs->EndRestore(); }
            } end{runs};
            return RestoreRun(*config, TRunJournal(journal), options);
        },
        [this](const TBackgroundResult<std::vector<TRestoreDone>>& AResult) {
            // The pointer leads into AResult and is good only during this call; null tells
            // Finished that there is no list, just the error text.
            Finished(AResult.Value ? &*AResult.Value : nullptr, AResult.Error);
        });
}

void TRestoreDialog::CancelRestore() {
    if (!FRestoring || FCancelling) {
        return;
    }
    // The restore goes on while the question is open and may end before it is answered. FRestoring
    // is therefore read again after the Yes; the order of the || matters, as the box must have
    // closed first.
    if (FMessages.ShowMessage(
            this,
            QStringLiteral("Devam eden geri yükleme iptal edilsin mi?\r\n\r\nGeri yüklemenin "
                           "oluşturduğu veritabanı ya da dosya silinir."),
            QStringLiteral("Onay"), TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes ||
        !FRestoring) {
        return;
    }
    // From here ShowProgress leaves the label alone, so the cancelling text stays. FRestoring
    // remains true until the worker has really stopped and Finished runs.
    FCancelling = true;
    FRuns.Cancel();
    FProgress->setText(QStringLiteral("Geri yükleme iptal ediliyor..."));
    UpdateState();
}

// Escape and the window's close button arrive here as well. Returning without QDialog::reject
// keeps the window open, even after the user agreed to cancel; it can be closed once Finished has
// cleared FRestoring.
void TRestoreDialog::reject() {
    if (FRestoring) {
        CancelRestore();
        return;
    }
    QDialog::reject();
}

void TRestoreDialog::ShowProgress() {
    const TRunProgressSnapshot progress = TRunProgress::Current().Snapshot();
    // Until the snapshot says that something runs, the starting text set by StartRestore stays in
    // place.
    if (progress.Running && !FCancelling) {
        FProgress->setText(Q(ProgressText(progress)));
    }
}

// Stops the timer and clears both flags before showing a message, because a message box runs its
// own event loop. A cancel question still open at that moment then finds FRestoring false and does
// nothing.
void TRestoreDialog::Finished(const std::vector<TRestoreDone>* ADone, const std::string& AError) {
    FProgressTimer->stop();
    FRestoring = false;
    FCancelling = false;
    FProgress->clear();
    const QString caption = QString::fromUtf8(kCaption);
    if (ADone == nullptr) {
        // Refused before anything was done (the run or its task gone meanwhile).
        FMessages.ShowMessage(this, Q(AError), caption, TMessageIcon::Warning);
        UpdateState();
        return;
    }
    const TRestoreEnd end = RestoreEndOf(*ADone);
    UpdateState(); // the buttons as they are now, under the message
    // Sent for success, failure and cancellation alike, but not for the refusal above. It comes
    // before the message, so listeners need not wait for the user to close it.
    emit restoreFinished();
    if (end.Success) {
        // Redis's steps to load the snapshot are part of the message, not hidden behind it.
        FMessages.ShowMessage(this, Q(end.Details.empty() ? end.Text : end.Text + "\n\n" + end.Details),
                              caption, TMessageIcon::Information);
        accept();
        return;
    }
    FMessages.ShowDetailed(this, Q(end.Text), Q(end.Details), caption,
                           end.Cancelled ? TMessageIcon::Warning : TMessageIcon::Error);
    // What is there may have changed: the target proposed again, the server asked again.
    FillForDatabase();
    // False again until the new answer comes; AskExistingDatabases sets it back at once when there
    // is nothing to ask. Until then FExisting keeps the earlier names.
    FListingDone = false;
    AskExistingDatabases();
}
