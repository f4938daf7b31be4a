/*
 * Builds the settings page and moves its values between the controls and the configuration, the
 * system's start-up entry, the mail manager and the encryption key store. The constructor creates
 * the controls first and then loads the stored values, because the later methods look controls up
 * by object name and use the result without a null check. Saving runs the other way: controls are
 * read, checked, put into the configuration and written out. Slow key work runs through RunAndWait
 * on copies of the key store, and its errors come back as text for a message box.
 */
#include "ui/pages/SettingsPage.h"

#include "app/BackupUploads.h"
#include "app/RunOwner.h"

#include "ui/LogView.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "mail/MailManager.h"
#include "mail/MailText.h"
#include "persistence/ConfigManager.h"
#include "persistence/RememberedPassphrase.h"
#include "platform/Autostart.h"
#include "platform/SystemInfo.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/dialogs/LoginForm.h"
#include "ui/pages/PageCommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One check box of the general group and the setting behind it. BuildGeneralGroup makes the box
// from a row, LoadGeneralSettings fills it and SaveGeneralSettings stores it, so a new plain
// on/off setting needs just a new row.
struct TGeneralSetting {
    const char* Key;
    // The Qt object name. It has to be unique within the page, since findChild is what ties the
    // row to its check box.
    const char* Control;
    // UTF-8 text, so it has to go through QString::fromUtf8 for the Turkish letters.
    const char* Caption;
    // Used while nothing is stored under the key. It is text because the stored value is compared
    // with "true"; another spelling such as "True" leaves the box unchecked.
    const char* Default;
};

// In the order they are saved.
const TGeneralSetting GeneralSettings[] = {
    {"AutoStartWithWindows", "chkStartWithWindows", "Windows başlangıcında programı otomatik başlat",
     "false"},
    {"MinimizeToTrayOnStart", "chkMinimizeToTray", "Kapat düğmesine basılınca sistem tepsisine küçült",
     "false"},
    {"ShowNotifications", "chkShowNotifications", "Yedekleme tamamlandığında bildirim göster", "true"},
    {"RememberPasswordForScheduledTasks", "chkRememberPassword",
     "Şifreleme parolasını cihazda hatırla (geri yüklemeler için; zamanlanmış yedeklemeler parolasız "
     "şifrelenir)",
     "false"},
    {kBackgroundModeSetting, "chkBackgroundMode", "Arka plan modu (daha düşük CPU/disk önceliği)", "true"},
};

// Where no Windows starts the program, a desktop session's log-in does.
const char* const AutostartKey = "AutoStartWithWindows";
const char* const SessionAutostartCaption = "Oturum açıldığında programı otomatik başlat";

const char* const SpeedLimitKey = kSpeedLimitSetting;
const char* const SealLogCategory = "Şifreleme";

// Asked before the key is made: what losing the passphrase means, plainly.
const char* const SealInitQuestion =
    "Şifreleme anahtarı bu parolayla oluşturulacak.\n\n"
    "Bu anahtarla şifrelenen yedekler yalnızca bu parolayla ya da dışa aktarılan anahtar dosyasıyla "
    "açılabilir. Parolayı unutur ve anahtarı dışa aktarmamış olursanız şifreli yedekler hiçbir şekilde "
    "açılamaz.\n\n"
    "Parola ve anahtar daha sonra değiştirilemez.\n\n"
    "Devam edilsin mi?";

// The object name is the edit's address for the rest of the class: loading and saving find it with
// findChild, so renaming it here means changing those calls too.
QLineEdit* NamedEdit(const char* AName, QWidget* AParent) {
    auto* edit = new QLineEdit(AParent);
    edit->setObjectName(AName);
    return edit;
}

// Restricts typing to digits but not the amount: an empty field and a number too large for an int
// both pass. The code that reads the field has to deal with those cases. Text set from code with
// setText is not filtered either.
QValidator* DigitsOnly(QObject* AParent) {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), AParent);
}

// Callers connect the returned pointer themselves; the name identifies the button in the object
// tree, and the parent owns it.
QPushButton* NamedButton(const char* AName, const QString& ACaption, QWidget* AParent) {
    auto* button = new QPushButton(ACaption, AParent);
    button->setObjectName(AName);
    return button;
}

// The bandwidth limits, for downloads and uploads: the control names' part,
// the box's title, the setting keys, and what a refused limit is called.
struct TBandwidthSetting {
    // Goes in the middle of each control name, so it must stay the same in building, loading and
    // saving.
    const char* Part; // "Download": rbDownloadUnlimited, rbDownloadLimited, edtDownloadLimit, cmbDownloadUnit
    const char* Title;
    // Holds "true" or "false". The limit and its unit are stored beside it even when it is
    // "false", so a typed number survives switching the limit off.
    const char* OnKey;
    const char* LimitKey;
    const char* UnitKey;
    // Begins the error sentence in SaveGeneralSettings, as in "İndirme hızı ...".
    const char* What;
};

// SpeedBox, LoadGeneralSettings and SaveGeneralSettings all loop over this table, and its order is
// also the left-to-right order of the boxes.
const TBandwidthSetting BandwidthSettings[] = {
    {"Download", " İndirme Hızı ", kDownloadLimitOnSetting, kDownloadLimitSetting, kDownloadLimitUnitSetting,
     "İndirme"},
    {"Upload", " Yükleme Hızı ", kUploadLimitOnSetting, kUploadLimitSetting, kUploadLimitUnitSetting,
     "Yükleme"},
};

// Joins the three parts without separators: "rb", the "Download" row and "Limited" give
// "rbDownloadLimited". Both the builder and the lookups call this, which keeps the names in step.
// The parts are plain ASCII, so Latin-1 reads them unchanged.
QString ControlName(const char* APrefix, const TBandwidthSetting& ASetting, const char* ASuffix) {
    return QString::fromLatin1(APrefix) + QString::fromLatin1(ASetting.Part) + QString::fromLatin1(ASuffix);
}

// One of the two bandwidth boxes; the limit field is open while "Sınırlı" is chosen.
QGroupBox* SpeedBox(const TBandwidthSetting& ASetting, QWidget* AParent) {
    // The box is the direct parent of its two radio buttons. Qt makes radio buttons with the same
    // parent exclusive, so the download choice and the upload choice do not disturb each other.
    auto* box = new QGroupBox(QString::fromUtf8(ASetting.Title), AParent);
    box->setObjectName(ControlName("grp", ASetting, "Speed"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Sınır"), box), 0, 0);
    auto* unlimited = new QRadioButton(QStringLiteral("Sınırsız"), box);
    unlimited->setObjectName(ControlName("rb", ASetting, "Unlimited"));
    unlimited->setChecked(true);
    grid->addWidget(unlimited, 0, 1);
    auto* limited = new QRadioButton(QStringLiteral("Sınırlı"), box);
    limited->setObjectName(ControlName("rb", ASetting, "Limited"));
    grid->addWidget(limited, 0, 2);
    auto* limit = new QLineEdit(QStringLiteral("0"), box);
    limit->setObjectName(ControlName("edt", ASetting, "Limit"));
    limit->setValidator(DigitsOnly(limit));
    limit->setMaximumWidth(80);
    // Has to match the "Sınırsız" button checked above. The connection below reacts to changes
    // alone, and loading a stored "unlimited" checks a button that is already checked, which sends
    // no signal.
    limit->setEnabled(false);
    grid->addWidget(limit, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Hız Birimi"), box), 1, 0);
    auto* unit = new QComboBox(box);
    unit->setObjectName(ControlName("cmb", ASetting, "Unit"));
    // The order matters: index 1 is MB/sn, both for the preselection here and for the fallback in
    // LoadGeneralSettings. The texts matter too, as they are what is stored as the unit and passed
    // to BandwidthBytesPerSecond.
    unit->addItems({QStringLiteral("KB/sn"), QStringLiteral("MB/sn")});
    unit->setCurrentIndex(1);
    // One row high and two columns wide, so the unit list sits under both radio buttons.
    grid->addWidget(unit, 1, 1, 1, 2);
    // Follows the "Sınırlı" button alone. Choosing "Sınırsız" unchecks it through Qt's
    // exclusivity, so the same signal closes the field again.
    QObject::connect(limited, &QRadioButton::toggled, limit, &QLineEdit::setEnabled);
    return box;
}

} // namespace

// The managers, logger and message service are kept by the page for its later slots, so they have
// to outlive it. The mail manager may be null; MailManager() then falls back to the global one.
// The key store starts at its default folder until SetSealKeys replaces it.
TSettingsPage::TSettingsPage(TConfigManager& AConfigManager, TLogger& ALogger, IMessageService& AMessages,
                             TAuthManager& AAuthManager, TMailManager* AMailManager, QWidget* AParent)
    : QWidget(AParent), FConfigManager(AConfigManager), FLogger(ALogger), FMessages(AMessages),
      FAuthManager(AAuthManager), FMailManager(AMailManager), FSealKeys(TSealKeys::DefaultFolder()) {
    setObjectName("scGPPageControlPage3");
    auto* page = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(BuildGeneralGroup(), 1);
    FMailPanel = BuildMailPanel();
    // An explicit hide, which ToggleMailSettings later reads back with isHidden() to decide
    // whether to open the panel.
    FMailPanel->hide();
    top->addWidget(FMailPanel, 1);
    page->addLayout(top);

    auto* logs = new QGroupBox(QStringLiteral(" Log Kayıtları "), this);
    auto* logLayout = new QVBoxLayout(logs);
    FLogView = new TLogView(logs);
    FLogView->setObjectName("Memo1"); // mmoLogs
    FLogView->setReadOnly(true);
    FLogView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    // A missing family would be replaced by whatever Qt finds closest. Where Consolas is not
    // installed, the system's own fixed-width font is taken instead, so that columns in the log
    // still line up.
    if (!QFontDatabase::families().contains(QStringLiteral("Consolas"))) {
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    FLogView->setFont(mono);
    logLayout->addWidget(FLogView);
    // The stretch factor gives the log the spare height; the settings row above and the footer
    // below have none.
    page->addWidget(logs, 1);

    TPageFooter footer = AddPageFooter(page, this);
    // The clicks are passed on as the page's own signals; what they lead to is decided by whoever
    // is connected.
    connect(footer.Background, &QPushButton::clicked, this, &TSettingsPage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &TSettingsPage::exitRequested);

    // These three calls need the complete widget tree. UpdateSealControls also settles which of
    // the two key panels is visible, as both have been built by now.
    LoadGeneralSettings();
    LoadMailSettingsToUI();
    UpdateSealControls();
}

// Makes the general settings column: the check boxes from the table, the speed limits, the buttons
// and the key box. Values are not filled in here; LoadGeneralSettings does that once the
// constructor has built everything.
QWidget* TSettingsPage::BuildGeneralGroup() {
    auto* group = new QGroupBox(QStringLiteral(" Genel Ayarlar "), this);
    group->setObjectName("grpGeneralSettings");
    auto* layout = new QVBoxLayout(group);
    for (const TGeneralSetting& s : GeneralSettings) {
        // The string_view makes this a comparison of the characters; two const char pointers would
        // compare addresses. Just the autostart row can get the other caption, and its key and
        // control name stay the same on both kinds of system.
        const bool sessionLogin = std::string_view(s.Key) == AutostartKey &&
                                  platform::CurrentAutostartKind() == platform::AutostartKind::SessionLogin;
        auto* check =
            new QCheckBox(QString::fromUtf8(sessionLogin ? SessionAutostartCaption : s.Caption), group);
        check->setObjectName(s.Control);
        layout->addWidget(check);
    }
    // A click, not a change: loading the stored settings must not ask anything.
    connect(group->findChild<QCheckBox*>("chkRememberPassword"), &QCheckBox::clicked, this,
            &TSettingsPage::RememberPassphraseClicked);
    // This limit concerns writing the backup file and is always in MB/sn. It is separate from the
    // download and upload limits in the boxes further down, which have their own unit.
    auto* speedRow = new QHBoxLayout();
    speedRow->addWidget(new QLabel(QStringLiteral("Hız limiti (MB/sn, 0 = limitsiz)"), group));
    QLineEdit* speed = NamedEdit("edtSpeedLimit", group);
    speed->setValidator(DigitsOnly(speed));
    speed->setMaximumWidth(100);
    speedRow->addWidget(speed);
    speedRow->addStretch(1);
    layout->addLayout(speedRow);
    auto* hint =
        new QLabel(QStringLiteral("Örnek: 25 yazarsanız yedek dosyası en çok 25 MB/sn hızla yazılır. "
                                  "SQL Server ve Oracle yedek dosyasını sunucu kendisi yazar; bu sınır "
                                  "onlara uygulanmaz."),
                   group);
    hint->setObjectName("lblSpeedLimitHint");
    hint->setWordWrap(true);
    hint->setStyleSheet("color: #64748b;");
    layout->addWidget(hint);

    auto* bandwidth = new QGroupBox(QStringLiteral(" Bant Genişliği Ayarları "), group);
    auto* speeds = new QHBoxLayout(bandwidth);
    for (const TBandwidthSetting& setting : BandwidthSettings) {
        speeds->addWidget(SpeedBox(setting, bandwidth));
    }
    layout->addWidget(bandwidth);

    auto* buttons = new QHBoxLayout();
    QPushButton* save = NamedButton("scGPButtonSaveSettings", QStringLiteral("Ayarları Kaydet"), group);
    QPushButton* decrypt = NamedButton("scGPButtonDecryptTool", QStringLiteral("Genel Şifre Girişi"), group);
    QPushButton* mail = NamedButton("scGPButtonEmailSettings", QStringLiteral("E-posta Ayarları"), group);
    QPushButton* password = NamedButton("btnChangePassword", QStringLiteral("Şifre Değiştir"), group);
    connect(save, &QPushButton::clicked, this, &TSettingsPage::SaveGeneralSettings);
    connect(decrypt, &QPushButton::clicked, this, [this] { ShowPlaceholderCommand(FMessages, this); });
    connect(mail, &QPushButton::clicked, this, &TSettingsPage::ToggleMailSettings);
    connect(password, &QPushButton::clicked, this, &TSettingsPage::ChangePassword);
    for (QPushButton* b : {save, decrypt, mail, password}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(BuildSealGroup(group));
    layout->addStretch(1);
    return group;
}

// Builds both states of the key box: the form for making a key and the view of an existing one.
// UpdateSealControls shows one and hides the other, so making a key needs no rebuilding of
// widgets.
QGroupBox* TSettingsPage::BuildSealGroup(QWidget* AParent) {
    auto* group = new QGroupBox(QStringLiteral(" Şifreleme "), AParent);
    group->setObjectName("grpSealKeys");
    auto* layout = new QVBoxLayout(group);

    FSealNewPanel = new QWidget(group);
    FSealNewPanel->setObjectName("pnlSealInit");
    auto* form = new QFormLayout(FSealNewPanel);
    form->setContentsMargins(0, 0, 0, 0);
    auto* intro =
        new QLabel(QStringLiteral("Henüz şifreleme anahtarı yok. Yedekleri şifrelemek için en az %1 "
                                  "karakterlik bir şifreleme parolası belirleyin.")
                       .arg(TSealKeys::kMinPassphraseLength),
                   FSealNewPanel);
    intro->setWordWrap(true);
    form->addRow(intro);
    // The two fields differ in name and caption alone. CreateSealKeys finds them by these names
    // and compares what they hold.
    for (auto [name, caption] : {std::pair{"edtSealPassphrase", "Şifreleme parolası:"},
                                 std::pair{"edtSealPassphraseAgain", "Şifreleme parolası (tekrar):"}}) {
        QLineEdit* edit = NamedEdit(name, FSealNewPanel);
        edit->setEchoMode(QLineEdit::Password);
        form->addRow(QString::fromUtf8(caption), edit);
    }
    QPushButton* init =
        NamedButton("btnSealInit", QStringLiteral("Şifreleme Anahtarı Oluştur"), FSealNewPanel);
    connect(init, &QPushButton::clicked, this, &TSettingsPage::CreateSealKeys);
    auto* initRow = new QHBoxLayout();
    initRow->addWidget(init);
    initRow->addStretch(1);
    form->addRow(QString(), initRow);
    layout->addWidget(FSealNewPanel);

    FSealKeyPanel = new QWidget(group);
    FSealKeyPanel->setObjectName("pnlSealKey");
    auto* keyLayout = new QVBoxLayout(FSealKeyPanel);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    auto* state = new QLabel(QStringLiteral("Şifreleme anahtarı oluşturuldu. Şifreli yedekler bu alıcıya "
                                            "(açık anahtar) şifrelenir:"),
                             FSealKeyPanel);
    state->setObjectName("lblSealState");
    state->setWordWrap(true);
    keyLayout->addWidget(state);
    QLineEdit* recipient = NamedEdit("edtSealRecipient", FSealKeyPanel);
    recipient->setReadOnly(true); // read-only, still selectable and copyable
    keyLayout->addWidget(recipient);
    auto* exportRow = new QHBoxLayout();
    QPushButton* exportKey =
        NamedButton("btnSealExport", QStringLiteral("Anahtarı Dışa Aktar"), FSealKeyPanel);
    connect(exportKey, &QPushButton::clicked, this, &TSettingsPage::ExportSealKey);
    exportRow->addWidget(exportKey);
    exportRow->addStretch(1);
    keyLayout->addLayout(exportRow);
    layout->addWidget(FSealKeyPanel);
    return group;
}

// Builds the mail form with its starting values, such as port 587 and TLS on; LoadMailSettingsToUI
// then overwrites them with the stored ones. "Kaydet" and "Test" both read the form through
// ReadMailControls, so they work on the same values.
QGroupBox* TSettingsPage::BuildMailPanel() {
    auto* panel = new QGroupBox(QStringLiteral("E-posta Bildirim Ayarları"), this);
    panel->setObjectName("grpMailSettings");
    auto* layout = new QVBoxLayout(panel);
    auto* enabled = new QCheckBox(QStringLiteral("E-posta bildirimleri aktif"), panel);
    enabled->setObjectName("chkMailEnabled");
    layout->addWidget(enabled);

    auto* form = new QFormLayout();
    auto* hostRow = new QHBoxLayout();
    hostRow->addWidget(NamedEdit("edtSMTPHost", panel), 1);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), panel));
    QLineEdit* port = NamedEdit("edtSMTPPort", panel);
    port->setText(QStringLiteral("587"));
    port->setValidator(DigitsOnly(port));
    port->setMaximumWidth(70);
    hostRow->addWidget(port);
    form->addRow(QStringLiteral("SMTP Host:"), hostRow);
    form->addRow(QStringLiteral("Kullanıcı Adı:"), NamedEdit("edtSMTPUser", panel));
    QLineEdit* pass = NamedEdit("edtSMTPPass", panel);
    pass->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Şifre:"), pass);
    form->addRow(QStringLiteral("Gönderen Adres:"), NamedEdit("edtMailFrom", panel));
    form->addRow(QStringLiteral("Gönderen Adı:"), NamedEdit("edtMailFromName", panel));
    form->addRow(QStringLiteral("Alıcı Adres:"), NamedEdit("edtMailTo", panel));
    auto* caRow = new QHBoxLayout();
    QLineEdit* ca = NamedEdit("edtMailCAFile", panel);
    ca->setPlaceholderText(QStringLiteral("Özel sertifika otoritesi (isteğe bağlı)"));
    caRow->addWidget(ca, 1);
    QPushButton* chooseCa = NamedButton("btnChooseMailCAFile", QStringLiteral("..."), panel);
    chooseCa->setMaximumWidth(36);
    caRow->addWidget(chooseCa);
    form->addRow(QStringLiteral("CA Dosyası:"), caRow);
    layout->addLayout(form);
    connect(chooseCa, &QPushButton::clicked, this, [this, ca] {
        QString file =
            FMessages.ChooseFile(this, QStringLiteral("CA dosyası seçin"), ca->text(),
                                 QStringLiteral("Sertifika (*.pem *.crt *.cer);;Tüm dosyalar (*)"));
        // An empty name means no file was chosen; the path already in the field is then left
        // alone.
        if (!file.isEmpty()) {
            ca->setText(file);
        }
    });

    auto* flags = new QHBoxLayout();
    auto* ssl = new QCheckBox(QStringLiteral("SSL"), panel);
    ssl->setObjectName("chkMailSSL");
    auto* tls = new QCheckBox(QStringLiteral("TLS"), panel);
    tls->setObjectName("chkMailTLS");
    tls->setChecked(true);
    flags->addWidget(ssl);
    flags->addWidget(tls);
    flags->addStretch(1);
    QPushButton* save = NamedButton("btnSaveMailSettings", QStringLiteral("Kaydet"), panel);
    QPushButton* test = NamedButton("btnTestMail", QStringLiteral("Test"), panel);
    connect(save, &QPushButton::clicked, this, &TSettingsPage::SaveMailSettings);
    connect(test, &QPushButton::clicked, this, &TSettingsPage::SendTestMail);
    flags->addWidget(save);
    flags->addWidget(test);
    layout->addLayout(flags);
    layout->addStretch(1);
    return panel;
}

// Fills the general controls from the configuration. setChecked sends toggled but not clicked, so
// the passphrase box can be set here without RememberPassphraseClicked asking for anything.
void TSettingsPage::LoadGeneralSettings() {
    for (const TGeneralSetting& s : GeneralSettings) {
        findChild<QCheckBox*>(s.Control)->setChecked(FConfigManager.GetSetting(s.Key, s.Default) == "true");
    }
    // The start-up entry itself is the truth: the user (or another copy) may
    // have added or removed it outside the program since it was saved.
    AutostartCheck()->setChecked(platform::AutostartEnabled());
    findChild<QLineEdit*>("edtSpeedLimit")->setText(Q(FConfigManager.GetSetting(SpeedLimitKey, "0")));
    for (const TBandwidthSetting& b : BandwidthSettings) {
        const bool on = FConfigManager.GetSetting(b.OnKey, "false") == "true";
        // Checking one button of the pair is enough, as Qt unchecks the other. When this turns
        // "Sınırlı" on, its toggled signal also opens the limit field.
        findChild<QRadioButton*>(ControlName("rb", b, on ? "Limited" : "Unlimited"))->setChecked(true);
        findChild<QLineEdit*>(ControlName("edt", b, "Limit"))
            ->setText(Q(FConfigManager.GetSetting(b.LimitKey, "0")));
        auto* unit = findChild<QComboBox*>(ControlName("cmb", b, "Unit"));
        // findText gives -1 for a text that is not in the list: a stored "GB/sn" would end up at
        // index 1, MB/sn, while "KB/sn" gives 0.
        const int index = unit->findText(Q(FConfigManager.GetSetting(b.UnitKey, "MB/sn")));
        unit->setCurrentIndex(index < 0 ? 1
                                        : index); // an unknown unit reads as MB/sn, as the uploads take it
    }
}

QCheckBox* TSettingsPage::AutostartCheck() const {
    return findChild<QCheckBox*>("chkStartWithWindows");
}

// Brings the system's start-up entry in line with the check box, then sets the box to what the
// system reports. Returns an empty text on success, otherwise the message for the user.
// SaveGeneralSettings has to call it before it reads the boxes, so that the real state is what
// gets stored.
QString TSettingsPage::ApplyAutostart() {
    QCheckBox* check = AutostartCheck();
    const bool wanted = check->isChecked();
    QString reason;
    try {
        if (wanted) {
            // Written again on every save: the program may have moved since.
            platform::EnableAutostart(platform::ExecutablePath());
        } else {
            platform::DisableAutostart();
        }
    } catch (const std::exception& e) {
        // The exception is kept as text and not passed on: the state still has to be read back
        // below, and the other settings are still to be saved.
        reason = QString::fromUtf8(e.what());
    }
    // What the system now holds is what is shown and stored, never the wish alone.
    const bool real = platform::AutostartEnabled();
    check->setChecked(real);
    // A rewrite that failed over an entry already there leaves it as it was,
    // perhaps naming the program's old place: that is said too.
    if (real == wanted && reason.isEmpty()) {
        // Both conditions are needed. Enabling that throws while an old entry exists gives real ==
        // wanted but a reason, so it is reported. Disabling that raises nothing yet leaves the
        // entry in place gives an empty reason but real != wanted, and is reported as well.
        return QString();
    }
    // Chosen by what the user asked for, not by the resulting state, so the message names the
    // action that did not work.
    const QString headline = wanted ? QStringLiteral("Programın otomatik başlatılması ayarlanamadı.")
                                    : QStringLiteral("Programın otomatik başlatılması kapatılamadı.");
    FLogger.Error("Ayarlar", U8(headline), U8(reason));
    return reason.isEmpty() ? headline : headline + QStringLiteral("\n\n") + reason;
}

// Saves in a fixed order: check both bandwidth limits, apply autostart, copy the controls into the
// configuration, write it, then report. The check comes first because ApplyAutostart already
// changes the system and could not simply be abandoned afterwards.
void TSettingsPage::SaveGeneralSettings() {
    // A limit that is no limit is refused before anything is changed.
    for (const TBandwidthSetting& b : BandwidthSettings) {
        auto* limit = findChild<QLineEdit*>(ControlName("edt", b, "Limit"));
        // A result of 0 bytes per second marks a limit that cannot be used. With "Sınırlı" chosen,
        // the field's initial "0" is refused here. With "Sınırsız" chosen the number is not looked
        // at, so a leftover "0" does not block saving.
        if (findChild<QRadioButton*>(ControlName("rb", b, "Limited"))->isChecked() &&
            BandwidthBytesPerSecond(
                "true", U8(limit->text()),
                U8(findChild<QComboBox*>(ControlName("cmb", b, "Unit"))->currentText())) == 0) {
            FMessages.ShowMessage(
                this,
                QString::fromUtf8(b.What) +
                    QStringLiteral(" hızı \"Sınırlı\" seçiliyken sınır 0'dan büyük bir tam "
                                   "sayı olmalıdır (en çok 2147483647). Ayarlar kaydedilmedi."),
                QStringLiteral("Hata"), TMessageIcon::Error);
            limit->setFocus();
            return;
        }
    }
    const QString autostartError = ApplyAutostart();
    for (const TGeneralSetting& s : GeneralSettings) {
        // Runs after ApplyAutostart, which may have changed the start-up box; a refused autostart
        // is therefore stored as "false" and not as the user's wish.
        FConfigManager.SetSetting(s.Key, findChild<QCheckBox*>(s.Control)->isChecked() ? "true" : "false");
    }
    FConfigManager.SetSetting(SpeedLimitKey, Trim(U8(findChild<QLineEdit*>("edtSpeedLimit")->text())));
    for (const TBandwidthSetting& b : BandwidthSettings) {
        const bool on = findChild<QRadioButton*>(ControlName("rb", b, "Limited"))->isChecked();
        const std::string limit = Trim(U8(findChild<QLineEdit*>(ControlName("edt", b, "Limit"))->text()));
        FConfigManager.SetSetting(b.OnKey, on ? "true" : "false");
        // An empty field can get this far just with "Sınırsız" chosen, and is stored as "0", the
        // same value that loading assumes for a missing limit.
        FConfigManager.SetSetting(b.LimitKey, limit.empty() ? "0" : limit);
        FConfigManager.SetSetting(b.UnitKey,
                                  U8(findChild<QComboBox*>(ControlName("cmb", b, "Unit"))->currentText()));
    }
    try {
        FConfigManager.Save();
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, QStringLiteral("Ayarlar kaydedilemedi: ") + QString::fromUtf8(e.what()),
                              QStringLiteral("Hata"), TMessageIcon::Error);
        // Leaves before the messages below, since both of them state that settings were saved.
        return;
    }
    // Reached after the file has been written, so the text can say that the other settings were
    // kept even though the start-up entry could not be changed.
    if (!autostartError.isEmpty()) {
        FMessages.ShowMessage(this, autostartError + QStringLiteral("\n\nDiğer ayarlar kaydedildi."),
                              QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    FMessages.ShowMessage(this, QStringLiteral("Ayarlar kaydedildi."), QStringLiteral("Bilgi"),
                          TMessageIcon::Information);
}

// Copies the stored mail settings into the form. These setters trigger no saving, so what the user
// types later stays in the form until "Kaydet" or "Test" is clicked.
void TSettingsPage::LoadMailSettingsToUI() {
    TMailSettings s = FConfigManager.GetMailSettings();
    findChild<QCheckBox*>("chkMailEnabled")->setChecked(s.Enabled);
    findChild<QLineEdit*>("edtSMTPHost")->setText(Q(s.SMTPHost));
    findChild<QLineEdit*>("edtSMTPPort")->setText(QString::number(s.SMTPPort));
    findChild<QLineEdit*>("edtSMTPUser")->setText(Q(s.Username));
    findChild<QLineEdit*>("edtSMTPPass")->setText(Q(s.Password));
    findChild<QLineEdit*>("edtMailFrom")->setText(Q(s.FromAddress));
    findChild<QLineEdit*>("edtMailFromName")->setText(Q(s.FromName));
    findChild<QLineEdit*>("edtMailTo")->setText(Q(s.ToAddress));
    // The CA file is read from its own setting and not from the mail settings structure;
    // SaveMailSettings stores it under the same key.
    findChild<QLineEdit*>("edtMailCAFile")->setText(Q(FConfigManager.GetSetting(MailCAFileSettingKey, "")));
    findChild<QCheckBox*>("chkMailSSL")->setChecked(s.UseSSL);
    findChild<QCheckBox*>("chkMailTLS")->setChecked(s.UseTLS);
}

// Collects the form into one structure for both saving and testing. Nothing is stored or refused
// here. The text fields are trimmed, so a host pasted with a space at either end still works.
TMailSettings TSettingsPage::ReadMailControls() const {
    auto text = [this](const char* AName) { return Trim(U8(findChild<QLineEdit*>(AName)->text())); };
    TMailSettings s;
    s.Enabled = findChild<QCheckBox*>("chkMailEnabled")->isChecked();
    s.UseSSL = findChild<QCheckBox*>("chkMailSSL")->isChecked();
    s.UseTLS = findChild<QCheckBox*>("chkMailTLS")->isChecked();
    s.SMTPHost = text("edtSMTPHost");
    int32_t port = 0;
    // An empty port field does not parse as a number and becomes 587, while "25" stays 25. The
    // form keeps showing what was typed; the replacement is in the returned structure.
    s.SMTPPort = TryStrToInt(text("edtSMTPPort"), port) ? port : 587;
    s.Username = text("edtSMTPUser");
    s.Password = text("edtSMTPPass");
    s.FromAddress = text("edtMailFrom");
    s.FromName = text("edtMailFromName");
    s.ToAddress = text("edtMailTo");
    s.CAFile = text("edtMailCAFile");
    return s;
}

// The manager given to the constructor wins over the global one. It is looked up on every call, so
// a global manager set after the page was built is still found. The result can be null, and both
// callers check for that.
TMailManager* TSettingsPage::MailManager() const {
    return FMailManager != nullptr ? FMailManager : GlobalMailManager;
}

void TSettingsPage::ToggleMailSettings() {
    // Make this the active page of whatever tab control holds it.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        // The walk upwards is needed because QTabWidget keeps its pages inside an internal stacked
        // widget, so a page's direct parent is not the tab control. The indexOf test skips tab
        // controls that do not hold this page itself as a tab.
        if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs != nullptr && tabs->indexOf(this) >= 0) {
            tabs->setCurrentWidget(this);
            break;
        }
    }
    // Sent whether or not a tab control was found, so a window that arranges its pages in another
    // way can still bring this one forward.
    emit activateRequested();
    // isHidden() tells whether the panel itself was hidden, regardless of its parents. isVisible()
    // would also be false while the whole page is out of view, and an open panel would then be
    // mistaken for a closed one.
    FMailPanel->setVisible(FMailPanel->isHidden());
    if (!FMailPanel->isHidden()) {
        FMailPanel->raise();
    }
}

// Stores the form and hands the same values to the running mail manager, so they apply without a
// restart. With no manager they are simply saved.
void TSettingsPage::SaveMailSettings() {
    TMailSettings s = ReadMailControls();
    // Stored separately because loading takes the CA file from this key. Both this value and the
    // mail settings have to be set before the one Save() that writes them.
    FConfigManager.SetSetting(MailCAFileSettingKey, s.CAFile);
    FConfigManager.SetMailSettings(s);
    FConfigManager.Save();
    if (TMailManager* manager = MailManager()) {
        manager->UpdateSettings(s);
    }
    FMessages.ShowMessage(this, QStringLiteral("E-posta ayarları kaydedildi."), QStringLiteral("Bilgi"),
                          TMessageIcon::Information);
}

void TSettingsPage::SendTestMail() {
    // What is typed is tested, switched on or not: the test is how a user
    // finds out whether the settings work before relying on them.
    TMailSettings s = ReadMailControls();
    TMailManager* manager = MailManager();
    if (manager != nullptr) {
        // Has to come before the send: SendTestEmailAsync receives the recipient, subject and
        // body, but no server settings. Nothing is written to the configuration here.
        manager->UpdateSettings(s);
    }
    FLogger.Info(MailLogCategory, "Test maili gönderiliyor...");
    std::string body = TestMailBody(Now(), platform::ComputerName(), UserFormatSettings());
    // The answer can arrive after the page is gone. A QPointer turns null when its object is
    // destroyed, so the callback can notice that and return; a captured this would dangle.
    QPointer<TSettingsPage> self(this);
    auto done = [self](bool ASuccess, const std::string& AReason) {
        if (self.isNull()) {
            return;
        }
        if (ASuccess) {
            self->FMessages.ShowMessage(self, QStringLiteral("Test maili başarıyla gönderildi."),
                                        QStringLiteral("Bilgi"), TMessageIcon::Information);
        } else {
            self->FMessages.ShowMessage(
                self, QStringLiteral("Test maili gönderilemedi!\n\n") + QString::fromStdString(AReason),
                QStringLiteral("Hata"), TMessageIcon::Error);
        }
        // Sent after the message box has been closed, and for failures too, including the case
        // without a manager, which goes through the same callback.
        emit self->testMailFinished(ASuccess);
    };
    if (manager == nullptr) {
        done(false, "E-posta gönderimi bu derlemede kullanılamıyor."); // no manager: nothing can be sent
        return;
    }
    manager->SendTestEmailAsync(s.ToAddress, TestMailSubject, body, done);
}

// Reuses the login dialog in its change-password mode, which has to be set before exec() shows it.
// The dialog's result is ignored, as nothing on this page depends on the password.
void TSettingsPage::ChangePassword() {
    TfrmLogin dialog(FAuthManager, FLogger, FMessages, this);
    dialog.SetLoginMode(lmChangePassword);
    dialog.exec();
}

// Points the page at another key folder and scrypt work factor. The controls are refreshed at
// once, because the new folder may or may not already hold a key. The factor is used when
// CreateSealKeys makes a key; existing keys are not touched.
void TSettingsPage::SetSealKeys(const std::filesystem::path& AFolder, int AScryptLogN) {
    FSealKeys = TSealKeys(AFolder);
    FSealScryptLogN = AScryptLogN;
    UpdateSealControls();
}

// Shows the creation form or the key view, depending on whether a key exists, and fills in the
// recipient. To be called whenever the key store or its folder changes; without a key the
// recipient field is emptied.
void TSettingsPage::UpdateSealControls() {
    const bool exists = FSealKeys.Exists();
    FSealNewPanel->setVisible(!exists);
    FSealKeyPanel->setVisible(exists);
    QString recipient;
    if (exists) {
        try {
            recipient = Q(FSealKeys.Recipient());
        } catch (const std::exception& e) {
            recipient = QString::fromUtf8(e.what()); // a damaged key file says so where the key would be
        }
    }
    findChild<QLineEdit*>("edtSealRecipient")->setText(recipient);
}

// Makes the key in steps that can each end it: check the passphrase, ask for confirmation, run
// scrypt. The typed passphrase stays in the form when one of them fails or is declined, so the
// user can try again without retyping.
void TSettingsPage::CreateSealKeys() {
    auto* edit = findChild<QLineEdit*>("edtSealPassphrase");
    auto* again = findChild<QLineEdit*>("edtSealPassphraseAgain");
    // Taken exactly as typed. Unlike the mail fields it is not trimmed, because a space is part of
    // the passphrase and has to be typed again when the key is opened.
    const std::string passphrase = U8(edit->text());
    if (std::optional<std::string> problem = TSealKeys::NewPassphraseProblem(passphrase, U8(again->text()))) {
        FMessages.ShowMessage(this, Q(*problem + "."), QStringLiteral("Hata"), TMessageIcon::Error);
        edit->setFocus();
        return;
    }
    // Anything but an explicit Yes stops here, before a key has been made.
    if (FMessages.ShowMessage(this, QString::fromUtf8(SealInitQuestion), QStringLiteral("Şifreleme Anahtarı"),
                              TMessageIcon::Warning, TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    // scrypt takes a moment at the real work factor: the window keeps painting.
    TBackgroundResult<std::string> made =
        RunAndWait<std::string>([keys = FSealKeys, passphrase, logN = FSealScryptLogN]() mutable {
            return keys.Init(passphrase, logN);
        });
    if (!made.Value) {
        FMessages.ShowMessage(this, Q(made.Error), QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    // Cleared once the key exists. The local copy is still needed further down, where the
    // passphrase may be remembered.
    edit->clear();
    again->clear();
    FLogger.Info(SealLogCategory, "Şifreleme anahtarı oluşturuldu, alıcı: " + *made.Value);
    QString text =
        QStringLiteral("Şifreleme anahtarı oluşturuldu.\n\nAnahtarı \"Anahtarı Dışa Aktar\" ile dışa "
                       "aktarıp güvenli bir yerde saklayın: parola unutulursa şifreli yedekler "
                       "yalnızca o dosyayla açılabilir.");
    auto* remember = findChild<QCheckBox*>("chkRememberPassword");
    // This completes the case RememberPassphraseClicked leaves open: the box was ticked while
    // there was no key yet. The passphrase is at hand now, so the user is not asked for it a
    // second time.
    if (remember->isChecked()) {
        try {
            TRememberedPassphrase(FConfigManager, FAuthManager).Store(passphrase);
        } catch (const std::exception& e) {
            // The key has been made and stays valid, so failing to remember the passphrase just
            // unticks the box and adds a paragraph to the success message.
            remember->setChecked(false);
            text += QStringLiteral("\n\nParola cihazda saklanamadı: ") + QString::fromUtf8(e.what());
        }
    }
    // Comes before the message, so the page behind it already shows the recipient and the export
    // button that the text mentions.
    UpdateSealControls();
    FMessages.ShowMessage(this, text, QStringLiteral("Bilgi"), TMessageIcon::Information);
}

// Asks for the passphrase and then the target file; leaving either empty ends the export silently.
// The key is written by a background task, and an exception there, like one from a bad path, comes
// back as an error text.
void TSettingsPage::ExportSealKey() {
    const QString caption = QStringLiteral("Anahtarı Dışa Aktar");
    const QString passphrase = FMessages.AskPassword(this, caption, QStringLiteral("Şifreleme parolası:"));
    if (passphrase.isEmpty()) {
        return;
    }
    const QString file =
        FMessages.ChooseSaveFile(this, caption, QDir(QDir::homePath()).filePath("kestrivo-anahtar.txt"),
                                 QStringLiteral("Anahtar dosyası (*.txt);;Tüm dosyalar (*)"));
    if (file.isEmpty()) {
        return;
    }
    // The Qt strings are converted to UTF-8 and to a path before the task starts, so the lambda
    // owns plain copies of everything it needs.
    TBackgroundResult<bool> written =
        RunAndWait<bool>([keys = FSealKeys, passphrase = U8(passphrase), path = PathFromUtf8(U8(file))] {
            keys.ExportIdentity(path, passphrase);
            return true;
        });
    if (!written.Value) {
        FMessages.ShowMessage(this, Q(written.Error), QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    FLogger.Info(SealLogCategory, "Şifreleme anahtarı dışa aktarıldı: " + U8(file));
    FMessages.ShowMessage(this,
                          QStringLiteral("Anahtar dışa aktarıldı: %1\n\nBu dosyayla her şifreli yedek age "
                                         "aracıyla açılabilir (age -d -i <anahtar dosyası> <yedek>.age). "
                                         "Dosyayı güvenli bir yerde saklayın.")
                              .arg(QDir::toNativeSeparators(file)),
                          QStringLiteral("Bilgi"), TMessageIcon::Information);
}

// Handles the user's click on the box, with the new state in AChecked. Unticking forgets the
// passphrase at once; ticking keeps it just after it has opened the key. Calling setChecked in
// here does not send clicked again, so undoing the tick cannot re-enter this method.
void TSettingsPage::RememberPassphraseClicked(bool AChecked) {
    auto* check = findChild<QCheckBox*>("chkRememberPassword");
    TRememberedPassphrase remembered(FConfigManager, FAuthManager);
    try {
        if (!AChecked) {
            remembered.Forget();
            return;
        }
        // Without a key the choice waits for "Ayarları Kaydet"; the
        // passphrase is kept when the key is made.
        if (!FSealKeys.Exists()) {
            return;
        }
        const QString passphrase = FMessages.AskPassword(this, QStringLiteral("Şifreleme Parolasını Hatırla"),
                                                         QStringLiteral("Şifreleme parolası:"));
        // Cancelling or entering nothing takes the tick back, as no passphrase has been stored.
        if (passphrase.isEmpty()) {
            check->setChecked(false);
            return;
        }
        // Opening the key is a trial run and its result is dropped. It keeps a mistyped passphrase
        // from being remembered and then failing later, when a backup is to be opened.
        TBackgroundResult<bool> opened = RunAndWait<bool>([keys = FSealKeys, passphrase = U8(passphrase)] {
            keys.Identity(passphrase); // raises for a wrong one
            return true;
        });
        if (!opened.Value) {
            check->setChecked(false);
            FMessages.ShowMessage(this, Q(opened.Error), QStringLiteral("Hata"), TMessageIcon::Error);
            return;
        }
        remembered.Store(U8(passphrase));
    } catch (const std::exception& e) {
        // Undoes the click in both directions: a failed Store unticks the box and a failed Forget
        // ticks it again.
        check->setChecked(!AChecked); // as the stored settings still are
        FMessages.ShowMessage(this, QString::fromUtf8(e.what()), QStringLiteral("Hata"), TMessageIcon::Error);
        return;
    }
    FMessages.ShowMessage(this,
                          QStringLiteral("Şifreleme parolası bu cihazda korunarak saklandı; şifreli yedekler "
                                         "açılırken yeniden sorulmaz."),
                          QStringLiteral("Bilgi"), TMessageIcon::Information);
}

// Adds the line and moves to the end even if the user had scrolled up; appendPlainText alone keeps
// following the text just while the view is already at the bottom.
void TSettingsPage::AppendLogLine(const QString& ALine) {
    FLogView->appendPlainText(ALine);
    FLogView->moveCursor(QTextCursor::End);
    FLogView->verticalScrollBar()->setValue(FLogView->verticalScrollBar()->maximum());
}
