/*
 * Runs one dialog for three jobs: logging in, setting up the first user and changing the password.
 * The constructor builds the rows once at fixed places, and SetLoginMode shows, hides and captions
 * them from the layout of the current mode. The login button goes through ValidateInput first and
 * reaches the authentication manager only when the fields pass. The outcome is kept in
 * FLoginSuccess beside the dialog's result code, and messages to the user share one label.
 */
#include "ui/dialogs/LoginForm.h"

#include "logging/Logger.h"
#include "security/AuthManager.h"
#include "ui/MessageService.h"
#include "ui/SvgImage.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <exception>
#include <iterator>

namespace {

// In pixels. The window has a fixed size, and the columns below are worked out from this width.
constexpr int kClientWidth = 378;
// The mode table gives the outer window height; the client area is that less
// the title bar and frame.
constexpr int kFrameHeight = 39;
// The edit column starts a little further right than on Windows and reaches the
// right margin, so the bold labels and captions fit in the wider Linux fonts.
constexpr int kEditLeft = 130;
// 378 - 22 - 130 = 226, so the column runs from 130 to 356 and leaves the same margin of 22 as on
// the left.
constexpr int kEditWidth = kClientWidth - 22 - kEditLeft;
// Two buttons of 108 fit in the 226 wide column with a gap of 10 between them.
constexpr int kButtonWidth = 108;

// Q and its counterpart S convert through UTF-8, so Turkish letters in names and messages survive
// both ways.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

} // namespace

// The mode is picked from IsFirstRun before any control exists. It is applied by SetLoginMode as
// the last step, because that call touches the rows, the buttons and the error label.
TfrmLogin::TfrmLogin(TAuthManager& AAuthManager, TLogger& ALogger, IMessageService& AMessages,
                     QWidget* AParent)
    : QDialog(AParent), FAuthManager(AAuthManager), FLogger(ALogger), FMessages(AMessages),
      FLoginMode(AAuthManager.IsFirstRun() ? lmFirstSetup : lmLogin) {
    setObjectName("frmLogin");
    setWindowTitle("Giriş");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");
    // The panel is not resized with the dialog, so its height has to cover the tallest mode. The
    // lowest control, the error label, ends at 380 + 34 = 414.
    pnlMain->setGeometry(0, 0, kClientWidth, 600);
    pnlMain->setAttribute(Qt::WA_StyledBackground);

    auto* pnlHeader = new QWidget(pnlMain);
    pnlHeader->setObjectName("pnlHeader");
    pnlHeader->setAttribute(Qt::WA_StyledBackground);
    pnlHeader->setGeometry(0, 0, kClientWidth, 85);
    auto* Image1 = new TSvgImage(":/art/login-header.svg", false, pnlHeader);
    Image1->setObjectName("Image1");
    // Four pixels taller than the header panel, which clips the rest; the prompt label starts at
    // 87, just below the panel's edge at 85.
    Image1->setGeometry(0, 0, kClientWidth, 89);

    lblPrompt = new QLabel(pnlMain);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setGeometry(22, 87, kClientWidth - 44, 19);
    lblPrompt->hide();

    // Label and edit share a centre line: for top 110 the label spans 110 to 129 and the edit 107
    // to 132, both centred on 119.5. The label ends at 126, four pixels before the edit column.
    auto makeRow = [pnlMain](QLabel*& label, QLineEdit*& edit, const char* labelName, const char* editName,
                             const char* caption, int top, bool masked) {
        label = new QLabel(caption, pnlMain);
        label->setObjectName(labelName);
        label->setGeometry(22, top, kEditLeft - 26, 19);
        edit = new QLineEdit(pnlMain);
        edit->setObjectName(editName);
        edit->setGeometry(kEditLeft, top - 3, kEditWidth, 25);
        if (masked) {
            edit->setEchoMode(QLineEdit::Password);
        }
        label->setBuddy(edit);
    };
    makeRow(lblUsername, edtUsername, "lblUsername", "edtUsername", "Kullanıcı Adı", 110, false);
    makeRow(lblPassword, edtPassword, "lblPassword", "edtPassword", "Şifre", 150, true);
    makeRow(lblNewPassword, edtNewPassword, "lblNewPassword", "edtNewPassword", "Yeni Şifre", 190, true);
    makeRow(lblConfirmPassword, edtConfirmPassword, "lblConfirmPassword", "edtConfirmPassword",
            "Şifre Tekrar", 230, true);
    makeRow(lblHint, edtHint, "lblHint", "edtHint", "Şifre İpucu", 270, false);
    edtHint->setMaxLength(200);

    btnForgot = new QPushButton("Şifremi Unuttum?", pnlMain);
    btnForgot->setObjectName("btnForgot");
    btnForgot->setGeometry(kEditLeft, 310, kEditWidth, 22);
    btnForgot->setCursor(Qt::PointingHandCursor);
    // Switched off here and on the cancel button, so that Enter keeps pressing the login button
    // wherever the focus is.
    btnForgot->setAutoDefault(false);

    btnLogin = new QPushButton("Giriş Yap", pnlMain);
    btnLogin->setObjectName("btnLogin");
    btnLogin->setGeometry(kEditLeft, 338, kButtonWidth, 35);
    btnLogin->setDefault(true);

    btnCancel = new QPushButton("İptal", pnlMain);
    btnCancel->setObjectName("btnCancel");
    // Aligned to the right end of the edit column: 130 + 226 - 108 = 248, ten pixels after the
    // login button ends at 238.
    btnCancel->setGeometry(kEditLeft + kEditWidth - kButtonWidth, 338, kButtonWidth, 35);
    btnCancel->setAutoDefault(false);

    // Below the buttons, so a message never covers "Şifremi Unuttum?" or the last edit.
    lblError = new QLabel(pnlMain);
    lblError->setObjectName("lblError");
    lblError->setGeometry(22, 380, kClientWidth - 44, 34);
    lblError->setWordWrap(true);
    lblError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblError->hide();

    // One chain serves all modes, because Tab passes over hidden controls. The forgot button comes
    // last although it sits above the other two.
    QWidget* const tabOrder[] = {edtUsername, edtPassword, edtNewPassword, edtConfirmPassword,
                                 edtHint,     btnLogin,    btnCancel,      btnForgot};
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(btnForgot, &QPushButton::clicked, this, &TfrmLogin::btnForgotClick);

    SetLoginMode(FLoginMode);
}

// Switches visibility, captions and window size, but leaves the rows where they are and does not
// empty the edits. It also clears the message label, so an error has to be shown after this call,
// not before.
void TfrmLogin::SetLoginMode(TLoginMode AValue) {
    FLoginMode = AValue;
    const TLoginModeLayout& layout = LoginModeLayout(AValue);
    setWindowTitle(Q(layout.Caption));
    auto showRow = [](QLabel* label, QLineEdit* edit, bool visible, const char* caption) {
        label->setVisible(visible);
        edit->setVisible(visible);
        // A null caption leaves the label's text alone; the user name row passes null and so keeps
        // the caption from the constructor.
        if (caption != nullptr) {
            label->setText(Q(caption));
        }
    };
    showRow(lblUsername, edtUsername, layout.ShowUsername, nullptr);
    showRow(lblPassword, edtPassword, layout.ShowPassword, layout.PasswordLabel);
    showRow(lblNewPassword, edtNewPassword, layout.ShowNewPassword, layout.NewPasswordLabel);
    showRow(lblConfirmPassword, edtConfirmPassword, layout.ShowConfirmPassword, layout.ConfirmPasswordLabel);
    showRow(lblHint, edtHint, layout.ShowHint, layout.HintLabel);
    btnLogin->setText(Q(layout.LoginButton));
    btnCancel->setVisible(layout.ShowCancel);
    // Alone (first setup), the button takes the row, so its longer caption fits.
    btnLogin->setFixedWidth(layout.ShowCancel ? kButtonWidth : kEditWidth);
    btnForgot->setVisible(layout.ShowForgot);
    setFixedSize(kClientWidth, layout.WindowHeight - kFrameHeight);
    ClearError();
}

// An empty text hides the prompt. SetLoginMode does not touch this label, so the prompt outlives
// the mode being applied again when the dialog is shown.
void TfrmLogin::SetPrompt(const QString& AText) {
    lblPrompt->setText(AText);
    lblPrompt->setVisible(!AText.isEmpty());
}

void TfrmLogin::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    if (AEvent->spontaneous()) {
        return; // the window coming back from being minimised: keep what was typed
    }
    // Applied again on each opening, which also removes a message left from the previous one.
    SetLoginMode(FLoginMode);
    // isVisibleTo asks whether the mode shows the field, whatever the state of the dialog itself.
    // A mode without a user name row starts in the password field.
    if (edtUsername->isVisibleTo(this)) {
        edtUsername->setFocus();
    } else if (edtPassword->isVisibleTo(this)) {
        edtPassword->setFocus();
    }
}

void TfrmLogin::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        // Escape is the cancel button's key: without the button (first setup) it does nothing.
        if (btnCancel->isVisibleTo(this)) {
            btnCancelClick();
        }
        // Returns with or without a cancel button, because QDialog's own handler would reject the
        // dialog on Escape.
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// Closing the window from its title bar arrives here, so the flag is cleared on that way out too.
void TfrmLogin::reject() {
    FLoginSuccess = false;
    QDialog::reject();
}

// Gives nullptr for None, so the caller has to check before setting the focus.
QLineEdit* TfrmLogin::Edit(TLoginField AField) const {
    switch (AField) {
    case TLoginField::Username:
        return edtUsername;
    case TLoginField::Password:
        return edtPassword;
    case TLoginField::NewPassword:
        return edtNewPassword;
    case TLoginField::ConfirmPassword:
        return edtConfirmPassword;
    case TLoginField::Hint:
        return edtHint;
    case TLoginField::None:
        break;
    }
    return nullptr;
}

void TfrmLogin::ShowError(const QString& AMessage, bool AIsSuccess) {
    lblError->setText(AMessage);
    lblError->setProperty("state", AIsSuccess ? "success" : "error");
    // Qt does not look at style sheet rules again when a dynamic property changes. Unpolishing and
    // polishing makes the label take the look of its new state.
    lblError->style()->unpolish(lblError);
    lblError->style()->polish(lblError);
    lblError->show();
}

void TfrmLogin::ClearError() {
    lblError->clear();
    lblError->hide();
}

// Hands over all five texts, hidden rows included, together with the mode. On a failure the
// message is shown and the focus goes to the field named by the check, if it names one.
bool TfrmLogin::ValidateInput() {
    ClearError();
    const TLoginCheck check = ValidateLoginInput(
        FLoginMode, {S(edtUsername->text()), S(edtPassword->text()), S(edtNewPassword->text()),
                     S(edtConfirmPassword->text()), S(edtHint->text())});
    if (check.Passed()) {
        return true;
    }
    ShowError(Q(check.Message));
    if (QLineEdit* edit = Edit(check.Focus)) {
        edit->setFocus();
    }
    return false;
}

// Each successful branch sets FLoginSuccess before done, so the flag is already right when the
// dialog's result is delivered.
void TfrmLogin::btnLoginClick() {
    if (!ValidateInput()) {
        return;
    }
    try {
        switch (FLoginMode) {
        case lmLogin:
            if (FAuthManager.ValidateCredentials(S(edtUsername->text()), S(edtPassword->text()))) {
                FLoginSuccess = true;
                FLogger.Info("Kimlik Doğrulama", "Başarılı giriş: " + S(edtUsername->text()));
                done(QDialog::Accepted);
            } else {
                ShowError("Hatalı kullanıcı adı veya şifre!");
                FLogger.Warning("Kimlik Doğrulama", "Başarısız giriş denemesi: " + S(edtUsername->text()));
                // Only the password is emptied; the user name stays for the next attempt, and the
                // dialog remains open.
                edtPassword->clear();
                edtPassword->setFocus();
            }
            break;
        case lmFirstSetup:
            FAuthManager.SetCredentials(S(edtUsername->text()), S(edtNewPassword->text()),
                                        S(edtHint->text()));
            FLoginSuccess = true;
            FLogger.Info("Kimlik Doğrulama", "İlk kurulum yapıldı: " + S(edtUsername->text()));
            FMessages.ShowMessage(this, "Kullanıcı bilgileriniz başarıyla kaydedildi!", "Başarılı",
                                  TMessageIcon::Information);
            done(QDialog::Accepted);
            break;
        case lmChangePassword: {
            // In this mode edtPassword holds the current password and edtNewPassword the new one.
            // If the change throws, the hint step below is not reached.
            FAuthManager.ChangePassword(S(edtPassword->text()), S(edtNewPassword->text()));
            // A hint typed here replaces the stored one; an empty field keeps it.
            const std::string hint = S(edtHint->text());
            if (!hint.empty() && hint != FAuthManager.PasswordHint()) {
                // The hint is stored along with the user name and password, so the new password,
                // already in force, is passed again.
                FAuthManager.SetCredentials(FAuthManager.Username(), S(edtNewPassword->text()), hint);
            }
            FLoginSuccess = true;
            FLogger.Info("Kimlik Doğrulama", "Şifre değiştirildi");
            FMessages.ShowMessage(this, "Şifreniz başarıyla değiştirildi!", "Başarılı",
                                  TMessageIcon::Information);
            done(QDialog::Accepted);
            break;
        }
        }
    } catch (const std::exception& error) {
        // An exception can also come after the flag was set, from the logging or the message, so
        // it is taken back here. done was not reached, and the dialog stays open with the reason
        // shown.
        FLoginSuccess = false;
        ShowError(QString::fromUtf8(error.what()));
        FLogger.Error("Kimlik Doğrulama", "Hata oluştu", error.what());
    }
}

void TfrmLogin::btnCancelClick() {
    // done is called directly and does not pass through reject, so the flag has to be cleared here
    // as well.
    FLoginSuccess = false;
    done(QDialog::Rejected);
}

// Works without ValidateInput, so it can be asked with the fields empty. The answer uses the error
// label in either look, and the focus moves to the user name when the answer asks for it.
void TfrmLogin::btnForgotClick() {
    const TForgotAnswer answer = ForgotPasswordAnswer(S(edtUsername->text()), FAuthManager);
    ShowError(Q(answer.Message), answer.IsSuccess);
    if (answer.FocusUsername) {
        edtUsername->setFocus();
    }
}
