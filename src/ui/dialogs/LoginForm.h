#pragma once
// The modal dialog that creates the local account (first setup), checks it
// (login) or changes its password. It closes with Accepted only after the
// action succeeded; Rejected after cancel or the title-bar close button.

#include "security/LoginRules.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TAuthManager;
class TLogger;
class IMessageService;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    // Chooses first setup when the store has no account yet, login otherwise.
    TfrmLogin(TAuthManager& AAuthManager, TLogger& ALogger, IMessageService& AMessages,
              QWidget* AParent = nullptr);

    TLoginMode LoginMode() const { return FLoginMode; }
    void SetLoginMode(TLoginMode AValue);
    bool LoginSuccess() const { return FLoginSuccess; }

    // An extra line under the header (the main window's exit prompt); empty hides it.
    void SetPrompt(const QString& AText);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void reject() override;

private:
    void btnLoginClick();
    void btnCancelClick();
    void btnForgotClick();
    void ShowError(const QString& AMessage, bool AIsSuccess = false);
    void ClearError();
    bool ValidateInput();
    QLineEdit* Edit(TLoginField AField) const;

    TAuthManager& FAuthManager;
    TLogger& FLogger;
    IMessageService& FMessages;
    TLoginMode FLoginMode;
    bool FLoginSuccess = false;

    QLabel* lblPrompt;
    QLabel* lblUsername;
    QLabel* lblPassword;
    QLabel* lblNewPassword;
    QLabel* lblConfirmPassword;
    QLabel* lblHint;
    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QLineEdit* edtNewPassword;
    QLineEdit* edtConfirmPassword;
    QLineEdit* edtHint;
    QLabel* lblError;
    QPushButton* btnForgot;
    QPushButton* btnLogin;
    QPushButton* btnCancel;
};
