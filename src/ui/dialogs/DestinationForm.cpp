/*
 * Builds the form for one backup destination, turns its fields into a record and holds the test
 * dialogue with the user. The kind combo drives a stack of three pages, and a combo row and its
 * page share one index. LoadDestination fills the fields and remembers the stored record;
 * EnteredDestination reads the selected kind's fields back and merges the kept secrets, and both
 * Test and Save start from its result. The pinned server key is tied to the host and port it was
 * accepted for, and ShowPinnedKey decides whether it is shown and therefore whether it is saved.
 */
#include "ui/dialogs/DestinationForm.h"

#include "backup/DestinationEditorLogic.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "transfer/Transport.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/pages/PageCommon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// The order of the combo rows. The constructor adds the pages in the same order (S3 is 0, Sftp 1,
// Folder 2), so a kind added or moved here needs its page added or moved to the same place.
const TDestinationKind kKinds[] = {TDestinationKind::S3, TDestinationKind::Sftp, TDestinationKind::Folder};

// What a test on the worker found: passed, or a server key to ask about.
struct TTestOutcome {
    // True only when the transport's Test returned without throwing.
    bool Passed = false;
    // Filled when the server showed a key that is not pinned. Other exceptions produce no outcome
    // at all and arrive as the text in result.Error.
    std::string Fingerprint;
};

QString Quoted(const std::string& AText) {
    return QStringLiteral("\"") + Q(AText) + QStringLiteral("\"");
}

} // namespace

// ADestination is taken by value because an accepted key is written into it for the second try.
// The caller's own record does not change, so APin is the only way the key gets out of here.
bool TestDestinationInteractively(QWidget* AParent, IMessageService& AMessages, TDestination ADestination,
                                  const std::function<bool(const std::string& AFingerprint)>& APin) {
    // One question per test: a server that shows another key after the
    // pinned one is refused rather than asked about again.
    bool asked = false;
    // Runs at most twice. With a new server the first pass ends in an unknown key, the user says
    // Yes and the loop continues; the second pass finds asked already set, so whatever it brings
    // ends in a return.
    while (true) {
        // Override cursors stack, so each set needs one restore. It is restored before the outcome
        // is looked at, so the user does not answer a question under a wait cursor.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // The worker gets its own copy, captured by value, and so does not share ADestination,
        // which this thread changes after a Yes.
        const TDestination destination = ADestination;
        TBackgroundResult<TTestOutcome> result = RunAndWait<TTestOutcome>([destination] {
            try {
                MakeTransport(destination)->Test();
                return TTestOutcome{true, {}};
            } catch (const THostKeyUnknown& e) {
                // Caught on the worker and returned as a value, because a failure that leaves the
                // job comes back as plain text and the fingerprint could no longer be asked about.
                return TTestOutcome{false, e.Fingerprint()};
            }
        });
        QGuiApplication::restoreOverrideCursor();
        if (result.Value && result.Value->Passed) {
            AMessages.ShowMessage(AParent,
                                  Quoted(ADestination.Name) +
                                      QStringLiteral(" hedefi çalışıyor: bir deneme dosyası yazıldı, geri "
                                                     "okundu ve silindi."),
                                  QStringLiteral("Bilgi"), TMessageIcon::Information);
            return true;
        }
        // A value that did not pass can only be an unknown key. If the question was already asked,
        // this is skipped and the new key is reported as an error below.
        if (result.Value && !asked) {
            asked = true;
            const std::string& fingerprint = result.Value->Fingerprint;
            const QString question =
                QStringLiteral("%1:%2 sunucusuna ilk kez bağlanılıyor.\n\nSunucunun anahtarı: %3\n\nBu "
                               "anahtara güveniyor musunuz? Evet derseniz anahtar kaydedilir ve bu sunucuya "
                               "bundan sonra yalnızca bu anahtarla bağlanılır.")
                    .arg(Q(ADestination.Host))
                    .arg(ADestination.Port)
                    .arg(Q(fingerprint));
            if (AMessages.ShowMessage(AParent, question, QStringLiteral("Sunucu Anahtarı"),
                                      TMessageIcon::Question,
                                      TMessageButtons::YesNo) != TMessageResult::Yes) {
                AMessages.ShowMessage(AParent,
                                      QStringLiteral("Sunucunun anahtarı onaylanmadı; hedef denenmedi."),
                                      QStringLiteral("Bilgi"), TMessageIcon::Information);
                return false;
            }
            // The key is handed over before the second try, so it stays pinned even if that try
            // then fails for another reason, such as a wrong password.
            if (!APin(fingerprint)) {
                return false;
            }
            ADestination.HostKey = fingerprint;
            continue;
        }
        // Two cases are left here: a value means the server showed an unpinned key again after the
        // question, and no value means the test failed with the text in result.Error.
        const QString reason = result.Value
                                   ? QStringLiteral("Sunucu yine onaylanmamış bir anahtar gösterdi: ") +
                                         Q(result.Value->Fingerprint)
                                   : Q(result.Error);
        AMessages.ShowMessage(AParent,
                              Quoted(ADestination.Name) + QStringLiteral(" hedefi denenemedi:\n") + reason,
                              QStringLiteral("Hata"), TMessageIcon::Error);
        return false;
    }
}

// The pages have to exist before the first SelectKind, which switches the stack, and before
// UpdateSignInControls, which uses the SFTP page's controls. The window title is the one for a new
// destination; LoadDestination replaces it.
TfrmDestination::TfrmDestination(IMessageService& AMessages, TConfigManager& AConfig, QWidget* AParent)
    : QDialog(AParent), FMessages(AMessages), FConfig(AConfig) {
    setObjectName("frmDestination");
    setWindowTitle(QStringLiteral("Yeni Hedef"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout();
    edtName = new QLineEdit(this);
    edtName->setObjectName("edtName");
    edtName->setPlaceholderText(QStringLiteral("Örn. Bulut yedekleri"));
    top->addRow(QStringLiteral("Hedef adı:"), edtName);
    cmbKind = new QComboBox(this);
    cmbKind->setObjectName("cmbKind");
    auto* model = new QStandardItemModel(cmbKind);
    for (TDestinationKind kind : kKinds) {
        const bool available = TransportAvailable(kind);
        auto* item = new QStandardItem(Q(DestinationKindText(kind)) +
                                       (available ? QString() : QStringLiteral(" (bu sürümde yok)")));
        // The kind travels as item data, so SelectedKind and SelectKind do not depend on the row
        // number matching the enum's value.
        item->setData(static_cast<int>(kind), Qt::UserRole);
        if (!available) {
            // A disabled row cannot be picked by hand, but setCurrentIndex still reaches it, so a
            // stored destination of a kind this build lacks is still shown as what it is.
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
        model->appendRow(item);
    }
    cmbKind->setModel(model);
    top->addRow(QStringLiteral("Tür:"), cmbKind);
    layout->addLayout(top);

    FPages = new QStackedWidget(this);
    FPages->addWidget(BuildS3Page());
    FPages->addWidget(BuildSftpPage());
    FPages->addWidget(BuildFolderPage());
    layout->addWidget(FPages);
    // The row number is passed on unchanged as the page number, which works only while the pages
    // above follow the order of kKinds.
    connect(cmbKind, &QComboBox::currentIndexChanged, FPages, &QStackedWidget::setCurrentIndex);

    auto* buttons = new QHBoxLayout();
    btnTest = new QPushButton(QStringLiteral("Test"), this);
    btnTest->setObjectName("btnTest");
    btnOK = new QPushButton(QStringLiteral("Kaydet"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("İptal"), this);
    btnCancel->setObjectName("btnCancel");
    for (QPushButton* b : {btnTest, btnCancel}) {
        // A QDialog makes an auto-default button the default one while it has the focus. Switching
        // that off keeps Enter on the save button.
        b->setAutoDefault(false);
    }
    buttons->addWidget(btnTest);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The first kind this build reaches.
    for (TDestinationKind kind : kKinds) {
        if (TransportAvailable(kind)) {
            SelectKind(kind);
            break;
        }
    }
    UpdateSignInControls();
    resize(520, sizeHint().height());
}

// The placeholders are only samples: a region left empty goes into the record empty, not as the
// text shown in grey. Both check boxes start on for a new destination, and LoadDestination
// overwrites them with the stored choices.
QWidget* TfrmDestination::BuildS3Page() {
    auto* page = new QWidget(this);
    page->setObjectName("pgS3");
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    auto edit = [page](const char* AName, const QString& APlaceholder) {
        auto* e = new QLineEdit(page);
        e->setObjectName(AName);
        e->setPlaceholderText(APlaceholder);
        return e;
    };
    edtEndpoint = edit("edtEndpoint", QStringLiteral("https://s3.eu-central-1.amazonaws.com"));
    edtRegion = edit("edtRegion", QStringLiteral("us-east-1"));
    edtBucket = edit("edtBucket", QString());
    edtPrefix = edit("edtPrefix", QStringLiteral("(isteğe bağlı) kestrivo/magaza1"));
    edtAccessKey = edit("edtAccessKey", QString());
    edtSecret = edit("edtSecret", QString());
    edtSecret->setEchoMode(QLineEdit::Password);
    chkPathStyle = new QCheckBox(QStringLiteral("Yol biçimli adres (adres/kova/dosya)"), page);
    chkPathStyle->setObjectName("chkPathStyle");
    chkPathStyle->setChecked(true);
    chkChecksums = new QCheckBox(QStringLiteral("Parça sağlama toplamları (Content-MD5 / SHA-256)"), page);
    chkChecksums->setObjectName("chkChecksums");
    chkChecksums->setChecked(true);
    form->addRow(QStringLiteral("Adres (endpoint):"), edtEndpoint);
    form->addRow(QStringLiteral("Bölge:"), edtRegion);
    form->addRow(QStringLiteral("Kova (bucket):"), edtBucket);
    form->addRow(QStringLiteral("Ön ek:"), edtPrefix);
    form->addRow(QStringLiteral("Erişim anahtarı:"), edtAccessKey);
    form->addRow(QStringLiteral("Gizli anahtar:"), edtSecret);
    form->addRow(QString(), chkPathStyle);
    form->addRow(QString(), chkChecksums);
    return page;
}

QWidget* TfrmDestination::BuildSftpPage() {
    auto* page = new QWidget(this);
    page->setObjectName("pgSftp");
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    auto edit = [page](const char* AName) {
        auto* e = new QLineEdit(page);
        e->setObjectName(AName);
        return e;
    };
    edtHost = edit("edtHost");
    spnPort = new QSpinBox(page);
    spnPort->setObjectName("spnPort");
    // The range replaces a port check when the record is read. setValue clamps to it too, so a
    // stored 0 would show as 1.
    spnPort->setRange(1, 65535);
    spnPort->setValue(22);
    edtUser = edit("edtUser");
    edtRemotePath = edit("edtRemotePath");
    edtRemotePath->setPlaceholderText(QStringLiteral("/yedekler"));
    rbPassword = new QRadioButton(QStringLiteral("Parola"), page);
    rbPassword->setObjectName("rbPassword");
    rbKeyFile = new QRadioButton(QStringLiteral("Özel anahtar dosyası"), page);
    rbKeyFile->setObjectName("rbKeyFile");
    rbPassword->setChecked(true);
    auto* group = new QButtonGroup(page);
    group->addButton(rbPassword);
    group->addButton(rbKeyFile);
    auto* signIn = new QHBoxLayout();
    signIn->addWidget(rbPassword);
    signIn->addWidget(rbKeyFile);
    signIn->addStretch(1);
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    edtKeyFile = edit("edtKeyFile");
    btnBrowseKey = new QPushButton(QStringLiteral("Gözat..."), page);
    btnBrowseKey->setObjectName("btnBrowseKey");
    btnBrowseKey->setAutoDefault(false);
    auto* keyRow = new QHBoxLayout();
    keyRow->addWidget(edtKeyFile, 1);
    keyRow->addWidget(btnBrowseKey);
    edtKeyPassphrase = edit("edtKeyPassphrase");
    edtKeyPassphrase->setEchoMode(QLineEdit::Password);
    edtHostKey = edit("edtHostKey");
    // The user cannot type a key; it gets here only through ShowPinnedKey. EnteredDestination
    // reads this text back, so the key shown is the key saved.
    edtHostKey->setReadOnly(true);
    edtHostKey->setPlaceholderText(QStringLiteral("Henüz onaylanmadı (Test ile sorulur)"));
    form->addRow(QStringLiteral("Sunucu:"), edtHost);
    form->addRow(QStringLiteral("Port:"), spnPort);
    form->addRow(QStringLiteral("Kullanıcı:"), edtUser);
    form->addRow(QStringLiteral("Uzak klasör:"), edtRemotePath);
    form->addRow(QStringLiteral("Giriş:"), signIn);
    form->addRow(QStringLiteral("Parola:"), edtPassword);
    form->addRow(QStringLiteral("Anahtar dosyası:"), keyRow);
    form->addRow(QStringLiteral("Anahtar parolası:"), edtKeyPassphrase);
    form->addRow(QStringLiteral("Sunucu anahtarı:"), edtHostKey);
    // The two radio buttons exclude each other, so choosing either one toggles rbPassword, and
    // this one connection covers both directions.
    connect(rbPassword, &QRadioButton::toggled, this, [this] { UpdateSignInControls(); });
    connect(btnBrowseKey, &QPushButton::clicked, this, [this] { btnBrowseKeyClick(); });
    // The pinned key is the server's: another address hides it (and it is not saved).
    connect(edtHost, &QLineEdit::textChanged, this, [this] { ShowPinnedKey(); });
    connect(spnPort, &QSpinBox::valueChanged, this, [this] { ShowPinnedKey(); });
    return page;
}

// This field and edtRemotePath on the SFTP page both feed the record's Path. The selected kind
// decides which of them is read or filled.
QWidget* TfrmDestination::BuildFolderPage() {
    auto* page = new QWidget(this);
    page->setObjectName("pgFolder");
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    edtFolder = new QLineEdit(page);
    edtFolder->setObjectName("edtFolder");
    edtFolder->setPlaceholderText(QStringLiteral("Başka bir disk ya da ağ paylaşımı"));
    btnBrowseFolder = new QPushButton(QStringLiteral("Gözat..."), page);
    btnBrowseFolder->setObjectName("btnBrowseFolder");
    btnBrowseFolder->setAutoDefault(false);
    auto* row = new QHBoxLayout();
    row->addWidget(edtFolder, 1);
    row->addWidget(btnBrowseFolder);
    form->addRow(QStringLiteral("Klasör:"), row);
    connect(btnBrowseFolder, &QPushButton::clicked, this, [this] { btnBrowseFolderClick(); });
    return page;
}

TDestinationKind TfrmDestination::SelectedKind() const {
    return static_cast<TDestinationKind>(cmbKind->currentData(Qt::UserRole).toInt());
}

// findData gives -1 for a kind that has no row; the first row is taken then.
void TfrmDestination::SelectKind(TDestinationKind AKind) {
    const int index = cmbKind->findData(static_cast<int>(AKind), Qt::UserRole);
    cmbKind->setCurrentIndex(index < 0 ? 0 : index);
    // Set directly as well, because the combo signals only a real change: selecting the row that
    // is already current would leave the stack on its old page.
    FPages->setCurrentIndex(cmbKind->currentIndex());
}

// Only enables and disables. Text in the fields of the other sign-in method stays, so switching
// back finds it again, while EnteredDestination reads just the chosen method's fields.
void TfrmDestination::UpdateSignInControls() {
    const bool key = rbKeyFile->isChecked();
    edtPassword->setEnabled(!key);
    edtKeyFile->setEnabled(key);
    btnBrowseKey->setEnabled(key);
    edtKeyPassphrase->setEnabled(key);
}

// The pinned key itself is kept while hidden. With a key pinned for port 22, changing the port to
// 2222 empties the field and going back to 22 shows it again. Before anything is pinned
// FPinnedPort is 0, which the spin box cannot reach, so nothing matches.
void TfrmDestination::ShowPinnedKey() {
    const bool same =
        SameTextAscii(Trim(U8(edtHost->text())), FPinnedHost) && spnPort->value() == FPinnedPort;
    edtHostKey->setText(same ? Q(FPinnedHostKey) : QString());
}

void TfrmDestination::LoadDestination(const TDestination& ADestination) {
    FStored = ADestination;
    // Set before the fields are filled, because edtHost and spnPort call ShowPinnedKey as they
    // change and it compares against these three values.
    FPinnedHostKey = ADestination.HostKey;
    FPinnedHost = Trim(ADestination.Host);
    FPinnedPort = ADestination.Port;
    setWindowTitle(QStringLiteral("Hedefi Düzenle"));
    edtName->setText(Q(ADestination.Name));
    SelectKind(ADestination.Kind);
    edtEndpoint->setText(Q(ADestination.Endpoint));
    edtRegion->setText(Q(ADestination.Region));
    edtBucket->setText(Q(ADestination.Bucket));
    edtPrefix->setText(Q(ADestination.Prefix));
    edtAccessKey->setText(Q(ADestination.AccessKey));
    chkPathStyle->setChecked(ADestination.PathStyle);
    chkChecksums->setChecked(ADestination.Checksums);
    edtHost->setText(Q(ADestination.Host));
    spnPort->setValue(ADestination.Port);
    edtUser->setText(Q(ADestination.User));
    edtKeyFile->setText(Q(ADestination.KeyFile));
    (ADestination.KeyFile.empty() ? rbPassword : rbKeyFile)->setChecked(true);
    // Called outright because setText and setValue signal only a change: a stored port of 22 on a
    // fresh dialog signals nothing.
    ShowPinnedKey();
    // Path has one meaning per kind, so it goes only to the matching page and a local folder does
    // not turn up as a remote path.
    if (ADestination.Kind == TDestinationKind::Sftp) {
        edtRemotePath->setText(Q(ADestination.Path));
    } else if (ADestination.Kind == TDestinationKind::Folder) {
        edtFolder->setText(Q(ADestination.Path));
    }
    // Secrets stay in the store: an empty field keeps the stored one.
    const QString kept = QString::fromUtf8(destination_editor::KeptSecretPlaceholder);
    // The placeholder appears only where a secret is stored, so the user can tell an empty field
    // that keeps something from one that is simply empty.
    edtSecret->setPlaceholderText(ADestination.Secret.empty() ? QString() : kept);
    edtPassword->setPlaceholderText(ADestination.Password.empty() ? QString() : kept);
    edtKeyPassphrase->setPlaceholderText(ADestination.KeyPassphrase.empty() ? QString() : kept);
    UpdateSignInControls();
}

// Starts from a blank record and reads only the selected kind's fields, so text left on another
// page does not get in. The stored ID is carried over; it is empty for a new destination, which is
// what IsNew looks at.
TDestination TfrmDestination::EnteredDestination() const {
    TDestination d;
    d.ID = FStored.ID;
    d.Name = Trim(U8(edtName->text()));
    d.Kind = SelectedKind();
    switch (d.Kind) {
    case TDestinationKind::S3:
        d.Endpoint = Trim(U8(edtEndpoint->text()));
        d.Region = Trim(U8(edtRegion->text()));
        d.Bucket = Trim(U8(edtBucket->text()));
        d.Prefix = Trim(U8(edtPrefix->text()));
        d.AccessKey = Trim(U8(edtAccessKey->text()));
        // Secrets are taken exactly as typed, unlike the trimmed fields around them, since a space
        // may belong to a password or key.
        d.Secret = U8(edtSecret->text());
        d.PathStyle = chkPathStyle->isChecked();
        d.Checksums = chkChecksums->isChecked();
        break;
    case TDestinationKind::Sftp:
        d.Host = Trim(U8(edtHost->text()));
        d.Port = spnPort->value();
        d.User = Trim(U8(edtUser->text()));
        d.Path = Trim(U8(edtRemotePath->text()));
        if (rbKeyFile->isChecked()) {
            d.KeyFile = Trim(U8(edtKeyFile->text()));
            d.KeyPassphrase = U8(edtKeyPassphrase->text());
        } else {
            d.Password = U8(edtPassword->text());
        }
        // Read from the field and not from FPinnedHostKey, so a key hidden because the host or
        // port changed is left out of the record.
        d.HostKey = U8(edtHostKey->text());
        break;
    case TDestinationKind::Folder:
        d.Path = Trim(U8(edtFolder->text()));
        break;
    }
    if (IsNew()) {
        return d;
    }
    TDestination merged = destination_editor::MergeKeptSecrets(d, FStored);
    // With key sign-in the password field is not read, so to the merge it looks like a field left
    // empty to keep its stored value. The password is therefore cleared after the merge, not
    // before.
    if (merged.Kind == TDestinationKind::Sftp && rbKeyFile->isChecked()) {
        merged.Password.clear(); // the key signs in; no password left behind for it
    }
    return merged;
}

// Tests the details as entered, kept secrets included, without saving them. A record that is
// incomplete on its face is reported here, before a worker is started.
void TfrmDestination::btnTestClick() {
    const TDestination destination = EnteredDestination();
    if (const std::string problem = DestinationProblem(destination); !problem.empty()) {
        FMessages.ShowMessage(this, Q(problem), QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    // An accepted key is shown here and saved with the rest on OK.
    TestDestinationInteractively(this, FMessages, destination, [this](const std::string& AFingerprint) {
        FPinnedHostKey = AFingerprint;
        // Trimmed the same way as in LoadDestination and ShowPinnedKey, so the comparison matches
        // at once and the accepted key appears.
        FPinnedHost = Trim(U8(edtHost->text()));
        FPinnedPort = spnPort->value();
        ShowPinnedKey();
        // The key is only held in the dialog here, so keeping it cannot be refused and the test
        // goes on.
        return true;
    });
}

// Saving does not require a passed test. FSaved is set only after the store took the record, so a
// refusal leaves it as it was and the fields stay open for correction.
void TfrmDestination::btnOKClick() {
    TDestination destination = EnteredDestination();
    try {
        if (IsNew()) {
            FConfig.AddDestination(destination);
        } else if (!FConfig.UpdateDestination(destination)) {
            throw std::runtime_error("Hedef bulunamadı; başka bir pencereden silinmiş olabilir.");
        }
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, QString::fromUtf8(e.what()), QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    FSaved = destination;
    accept();
}

void TfrmDestination::btnBrowseKeyClick() {
    const QString file = FMessages.ChooseFile(this, QStringLiteral("Özel Anahtar Dosyası"),
                                              edtKeyFile->text(), QStringLiteral("Tüm dosyalar (*)"));
    // An empty answer means nothing was chosen; the path already in the field is kept.
    if (!file.isEmpty()) {
        edtKeyFile->setText(file);
    }
}

void TfrmDestination::btnBrowseFolderClick() {
    const QString folder = FMessages.ChooseFolder(this, QStringLiteral("Hedef Klasör"), edtFolder->text());
    if (!folder.isEmpty()) {
        edtFolder->setText(folder);
    }
}
