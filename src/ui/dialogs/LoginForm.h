// STUB: replaced by the real window at merge
#pragma once
// A minimal login dialog with the agreed interface and object names, so the
// main window's guarded exit builds and is tested before the real one lands.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TAuthManager;
class TLogger;
class IMessageService;

enum TLoginMode { lmLogin, lmFirstSetup, lmChangePassword };

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(TAuthManager& AAuthManager, TLogger& ALogger, IMessageService& AMessages,
              QWidget* AParent = nullptr);

    TLoginMode LoginMode() const { return FLoginMode; }
    void SetLoginMode(TLoginMode AValue) { FLoginMode = AValue; }
    bool LoginSuccess() const { return FLoginSuccess; }
    void SetPrompt(const QString& AText);

private:
    void btnLoginClick();

    TAuthManager& FAuthManager;
    TLoginMode FLoginMode = lmLogin;
    bool FLoginSuccess = false;
    QLabel* FPrompt;
    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QLabel* lblError;
};
