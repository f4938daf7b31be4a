/*
 * Shows the connection settings of one detected server, checks them on request and hands them back
 * as a TDatabaseConnection. LoadDatabaseInfo comes first, because it stores the FDetectedDB that
 * the other methods consult and fills the fields with the engine's defaults; LoadSavedConnection
 * may then lay stored values over them. TestConnection starts a check, and its outcome arrives in
 * FinishCheck, which sets the two flags btnSaveClick looks at before it accepts the dialog. The
 * engine's row in the engine table decides how signing in works and which fields are enabled.
 */
#include "ui/dialogs/DBConnectionForm.h"

#include "backup/EngineTable.h"
#include "backup/ServerCatalog.h"
#include "backup/TaskEditorLogic.h"
#include "core/StrUtils.h"
#include "ui/BackgroundWork.h"
#include "ui/MessageService.h"
#include "ui/dialogs/StatusLabel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

namespace {

using status_label::Q;
using status_label::S;

const char* const STesting = "Bağlantı test ediliyor...";
const char* const SSuccess = "✓ Bağlantı başarılı!";
const char* const SFailure = "✗ Bağlantı başarısız!";

// The part of a client's message worth showing on the status line: its
// first non-blank line without the "... çıkış kodu: N): " lead, blanks folded.
QString ShortReason(const std::string& AError) {
    // The match is greedy, so everything up to the last exit code on the line goes: "x (çıkış
    // kodu: 1): Login failed" becomes "Login failed". A line without the lead stays whole.
    static const QRegularExpression lead("^.*çıkış kodu: \\d+\\): ");
    for (const QString& line : Q(AError).split('\n')) {
        if (!line.trimmed().isEmpty()) {
            return line.simplified().remove(lead);
        }
    }
    // A blank message gives an empty string, and FinishCheck then shows the failure text alone.
    return QString();
}

} // namespace

TfrmDBConnection::TfrmDBConnection(IMessageService& AMessages, QWidget* AParent)
    : QDialog(AParent), FMessages(AMessages) {
    // FormCreate
    setObjectName("frmDBConnection");
    setWindowTitle("Veritabanı Bağlantı Ayarları");
    setFixedSize(500, 450);
    BuildControls();
    // rect() already has its final size here because setFixedSize ran before. On an available area
    // of 1920 x 1040 at the origin the centre is (959, 519), less (249, 224), so the dialog goes
    // to (710, 295).
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // Until a check has finished, btnSaveClick treats the connection as untested and asks before
    // saving.
    FConnectionTested = false;
    FConnectionSuccess = false;
}

TfrmDBConnection::~TfrmDBConnection() = default;

// Places the controls by fixed coordinates in three strips of 60, 330 and 60 pixels, which add up
// to the dialog's height of 450. There is no layout to move the rest along, so a change to one
// strip or row must be carried into the ones below it and into setFixedSize.
void TfrmDBConnection::BuildControls() {
    auto* top = new QWidget(this);
    top->setObjectName("pnlTop");
    top->setGeometry(0, 0, 500, 60);
    // A plain child widget paints its palette's Window colour only with this on; without it the
    // strip would show the dialog's own background.
    top->setAutoFillBackground(true);
    QPalette topPalette = top->palette();
    topPalette.setColor(QPalette::Window, QColor(58, 58, 58));
    top->setPalette(topPalette);
    lblTitle = new QLabel("Veritabanı Bağlantı Ayarları", top);
    lblTitle->setObjectName("lblTitle");
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    lblTitle->setFont(titleFont);
    QPalette titlePalette = lblTitle->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    lblTitle->setPalette(titlePalette);
    lblTitle->setGeometry(20, 15, 460, 30);

    auto* content = new QWidget(this);
    content->setObjectName("pnlContent");
    content->setGeometry(0, 60, 500, 330);
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);

    // Builds one label and edit pair and hands both pointers back through the reference
    // parameters. The labels of type, server and port go to locals because no later code changes
    // them; the parent widget owns them all the same.
    auto row = [content](const char* ALabelName, const char* ACaption, const char* AEditName, int ATop,
                         int AWidth, QLabel*& ALabel, QLineEdit*& AEdit) {
        ALabel = new QLabel(ACaption, content);
        ALabel->setObjectName(ALabelName);
        ALabel->setGeometry(30, ATop, 118, 23);
        AEdit = new QLineEdit(content);
        AEdit->setObjectName(AEditName);
        AEdit->setGeometry(150, ATop, AWidth, 23);
        ALabel->setBuddy(AEdit);
    };
    QLabel* lblDBType = nullptr;
    QLabel* lblServer = nullptr;
    QLabel* lblPort = nullptr;
    row("lblDBType", "Veritabanı Türü:", "edtDBType", 17, 320, lblDBType, edtDBType);
    row("lblServer", "Sunucu / Host:", "edtServer", 57, 320, lblServer, edtServer);
    row("lblPort", "Port:", "edtPort", 97, 100, lblPort, edtPort);
    row("lblDatabase", "Veritabanı Adı:", "edtDatabase", 137, 320, lblDatabase, edtDatabase);
    row("lblUsername", "Kullanıcı Adı:", "edtUsername", 177, 320, lblUsername, edtUsername);
    row("lblPassword", "Şifre:", "edtPassword", 217, 320, lblPassword, edtPassword);
    edtDBType->setReadOnly(true);
    edtPassword->setEchoMode(QLineEdit::Password);

    chkWindowsAuth = new QCheckBox("Windows Authentication Kullan", content);
    chkWindowsAuth->setObjectName("chkWindowsAuth");
    chkWindowsAuth->setGeometry(150, 255, 320, 21);

    // Two lines: the outcome and, after a failure, the client's reason.
    lblStatus = new QLabel(content);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setGeometry(30, 290, 440, 38);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    lblStatus->setFont(bold);

    auto* buttons = new QWidget(this);
    buttons->setObjectName("pnlButtons");
    buttons->setGeometry(0, 390, 500, 60);
    buttons->setAutoFillBackground(true);
    buttons->setPalette(white);
    btnTest = new QPushButton("Bağlantıyı Test Et", buttons);
    btnTest->setObjectName("btnTest");
    btnTest->setGeometry(30, 15, 140, 35);
    // Buttons in a QDialog are autoDefault unless told otherwise and take over Enter when focused.
    // Turning that off here and on the cancel button keeps Enter on "Kaydet".
    btnTest->setAutoDefault(false);
    btnSave = new QPushButton("Kaydet", buttons);
    btnSave->setObjectName("btnSave");
    btnSave->setGeometry(270, 15, 100, 35);
    btnSave->setDefault(true);
    btnCancel = new QPushButton("İptal", buttons);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(380, 15, 100, 35);
    btnCancel->setAutoDefault(false);

    // clicked comes only from the user, not from setChecked, so code that sets the box must call
    // chkWindowsAuthClick itself to bring the fields into line.
    connect(chkWindowsAuth, &QCheckBox::clicked, this, [this] { chkWindowsAuthClick(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

QString TfrmDBConnection::TypeName(TDatabaseType AType) {
    return QString::fromUtf8(EngineRow(AType).DisplayName);
}

// Must run before LoadSavedConnection and TestConnection, which both read FDetectedDB. It
// overwrites server, port and database, so calling it after LoadSavedConnection would lose the
// stored values.
void TfrmDBConnection::LoadDatabaseInfo(const TDetectedDatabase& ADetectedDB) {
    FDetectedDB = ADetectedDB;
    edtDBType->setText(TypeName(ADetectedDB.DBType));
    edtDBType->setReadOnly(true);
    QPalette face = edtDBType->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    edtDBType->setPalette(face);
    // Only a SQL Server instance goes into the server name; the others' instance is their port.
    edtServer->setText(
        Q(task_editor::ConnectionForServer(ADetectedDB.DBType, ADetectedDB.InstanceName, 0).Server));
    // An unknown port leaves the field blank rather than showing 0; GetConnectionInfo reads a
    // blank field back as the detected port.
    edtPort->setText(ADetectedDB.Port > 0 ? QString::number(ADetectedDB.Port) : QString());
    edtDatabase->setText(QString::fromUtf8(EngineRow(ADetectedDB.DBType).ConnectionDatabase));
    ConfigureForDatabaseType();
}

// Sets the sign-in fields by the engine's style: a Windows or user choice, starting with Windows;
// a password alone; or user name and password.
void TfrmDBConnection::ConfigureForDatabaseType() {
    const TEngineRow& row = EngineRow(FDetectedDB.DBType);
    if (row.SignIn == TSignInStyle::WindowsOrUser) {
        chkWindowsAuth->setVisible(true);
        chkWindowsAuth->setChecked(true);
        chkWindowsAuthClick();
        return;
    }
    chkWindowsAuth->setVisible(false);
    // Hidden is not enough: TestConnection and GetConnectionInfo read the box whether it is
    // visible or not.
    chkWindowsAuth->setChecked(false);
    // Enables all four first, since an earlier chkWindowsAuthClick may have disabled them; the
    // password-only case then takes the user name away again.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblUsername, edtUsername, lblPassword, edtPassword}) {
        widget->setEnabled(true);
    }
    if (row.SignIn == TSignInStyle::PasswordOnly) {
        // Logs on with its password alone (Redis' requirepass), so only the
        // user name is of no use here.
        lblUsername->setEnabled(false);
        edtUsername->setEnabled(false);
    }
    // An empty label in the table means the caption already shown stays.
    if (row.DatabaseFieldLabel[0] != '\0') {
        lblDatabase->setText(QString::fromUtf8(row.DatabaseFieldLabel));
    }
}

// Windows sign-in needs no name or password, so both are emptied as well as disabled. Unticking
// the box enables the fields but does not bring the old text back.
void TfrmDBConnection::chkWindowsAuthClick() {
    const bool windows = chkWindowsAuth->isChecked();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblUsername, edtUsername, lblPassword, edtPassword}) {
        widget->setEnabled(!windows);
    }
    if (windows) {
        edtUsername->clear();
        edtPassword->clear();
    }
}

// Lays a stored connection over the defaults. An empty text or a port of 0 or less counts as not
// stored and leaves the field as it is.
void TfrmDBConnection::LoadSavedConnection(const TDatabaseConnection& AConnection) {
    if (!AConnection.Server.empty()) {
        edtServer->setText(Q(AConnection.Server));
    }
    if (AConnection.Port > 0) {
        edtPort->setText(QString::number(AConnection.Port));
    }
    if (!AConnection.Database.empty()) {
        edtDatabase->setText(Q(AConnection.Database));
    }
    if (!AConnection.Username.empty()) {
        edtUsername->setText(Q(AConnection.Username));
    }
    if (!AConnection.Password.empty()) {
        edtPassword->setText(Q(AConnection.Password));
    }
    // Comes after the name and password are filled in, so that a stored Windows sign-in clears
    // them again. For other engines the stored UseWindowsAuth is ignored and the box stays as
    // ConfigureForDatabaseType left it.
    if (EngineRow(FDetectedDB.DBType).SignIn == TSignInStyle::WindowsOrUser) {
        chkWindowsAuth->setChecked(AConnection.UseWindowsAuth);
        chkWindowsAuthClick();
    }
}

// Reads the fields as they stand, without checking them. With a detected port of 1433, a blank
// port field gives 1433, while "abc" gives 0.
TDatabaseConnection TfrmDBConnection::GetConnectionInfo() const {
    TDatabaseConnection connection;
    connection.Clear();
    connection.DBType = FDetectedDB.DBType;
    connection.Server = Trim(S(edtServer->text()));
    const std::string port = Trim(S(edtPort->text()));
    if (port.empty()) {
        connection.Port = FDetectedDB.Port;
    } else if (!TryStrToInt(port, connection.Port)) {
        connection.Port = 0;
    }
    connection.Database = Trim(S(edtDatabase->text()));
    connection.Username = Trim(S(edtUsername->text()));
    // As typed: blanks may belong to a password, as in the task editor.
    connection.Password = S(edtPassword->text());
    connection.UseWindowsAuth = chkWindowsAuth->isChecked();
    connection.ConnectionString.clear();
    return connection;
}

void TfrmDBConnection::SetStatus(const QString& AText, const QColor& AColour, const QString& AToolTip) {
    status_label::Show(lblStatus, AText, AColour);
    lblStatus->setToolTip(AToolTip);
}

void TfrmDBConnection::btnTestClick() {
    TestConnection();
}

// The result tells whether a check was made or started, not whether the server answered; that
// comes through FinishCheck and connectionChecked. False means a check is still running or a
// required field is blank.
bool TfrmDBConnection::TestConnection() {
    if (FCheckRunning) {
        return false;
    }
    if (Trim(S(edtServer->text())).empty()) {
        FMessages.ShowMessage(this, "Sunucu adı boş olamaz!", "Hata", TMessageIcon::Error,
                              TMessageButtons::Ok);
        return false;
    }
    // A name is required unless Windows sign-in is ticked or the engine signs in by password
    // alone. A blank password is let through.
    const bool userNeeded =
        !chkWindowsAuth->isChecked() && EngineRow(FDetectedDB.DBType).SignIn != TSignInStyle::PasswordOnly;
    if (userNeeded && Trim(S(edtUsername->text())).empty()) {
        FMessages.ShowMessage(this, "Kullanıcı adı boş olamaz!", "Hata", TMessageIcon::Error,
                              TMessageButtons::Ok);
        return false;
    }
    SetStatus(STesting, status_label::Blue);
    // Set before either path below, because FinishCheck resets it and may run before this function
    // returns. Saving is blocked meanwhile so that btnSaveClick does not decide on an outcome
    // still pending; cancelling stays possible.
    FCheckRunning = true;
    btnTest->setEnabled(false);
    btnSave->setEnabled(false);
    if (!ServerCanBeAsked(FDetectedDB.DBType)) {
        // No client for this engine yet: the fields are all there is to judge.
        FinishCheck(chkWindowsAuth->isChecked() || !Trim(S(edtUsername->text())).empty(), std::string());
        return true;
    }
    // On a worker thread, on a copy: the dialog stays usable (and may be
    // cancelled) while the client waits for its server.
    const TDatabaseConnection connection = GetConnectionInfo();
    RunInBackground<bool>(
        this, [connection] { return CheckDatabaseConnection(connection); },
        [this](const TBackgroundResult<bool>& AResult) {
            // A result without a value counts as a failure, with Error as the reason.
            FinishCheck(AResult.Value.value_or(false), AResult.Error);
        });
    return true;
}

// The common end of both kinds of check: stores the outcome for btnSaveClick, releases the buttons
// and shows the result.
void TfrmDBConnection::FinishCheck(bool ASuccess, const std::string& AReason) {
    FCheckRunning = false;
    FConnectionTested = true;
    FConnectionSuccess = ASuccess;
    btnTest->setEnabled(true);
    btnSave->setEnabled(true);
    if (ASuccess) {
        SetStatus(SSuccess, status_label::Green);
    } else {
        const QString reason = ShortReason(AReason);
        QString text = SFailure;
        if (!reason.isEmpty()) {
            // Two lines at most; the whole message is in the tool tip.
            const QFontMetrics metrics(lblStatus->font());
            // The reason gets the width of two label lines less the failure text and 40 pixels.
            // With a label 440 wide and a text of 160 that is 880 - 160 - 40 = 680 pixels;
            // anything longer ends in an ellipsis.
            text += " " + metrics.elidedText(reason, Qt::ElideRight,
                                             2 * lblStatus->width() - metrics.horizontalAdvance(text) - 40);
        }
        SetStatus(text, status_label::Red, Q(AReason));
    }
    // Sent last, so a receiver finds the flags, buttons and status line already up to date.
    emit connectionChecked(ASuccess);
}

// Saves without a question only after a successful check. With no check, or a failed one, the user
// must answer yes; any other answer leaves the dialog open with its fields unchanged.
void TfrmDBConnection::btnSaveClick() {
    if (!FConnectionTested) {
        if (FMessages.ShowMessage(this, "Bağlantıyı test etmeden kaydetmek istiyor musunuz?", "Onay",
                                  TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes) {
            return;
        }
    } else if (!FConnectionSuccess) {
        if (FMessages.ShowMessage(this, "Bağlantı testi başarısız oldu. Yine de kaydetmek istiyor musunuz?",
                                  "Uyarı", TMessageIcon::Warning,
                                  TMessageButtons::YesNo) != TMessageResult::Yes) {
            return;
        }
    }
    accept();
}
