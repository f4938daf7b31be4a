// STUB: replaced by the real window at merge
#pragma once

#include <QDialog>

// Forward declarations are enough here because the header uses these types through references and
// pointers; code that calls their members needs their own headers.
class TAuthManager;
class TLogger;
class IMessageService;
class QLabel;
class QLineEdit;

enum TLoginMode { lmLogin, lmFirstSetup, lmChangePassword };

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(TAuthManager& AAuthManager, TLogger& ALogger, IMessageService& AMessages,
              QWidget* AParent = nullptr);
    TLoginMode LoginMode() const { return FMode; }
    // Stores the mode and nothing else; no widget is changed here.
    void SetLoginMode(TLoginMode AValue) { FMode = AValue; }
    bool LoginSuccess() const { return FSuccess; }
    void SetPrompt(const QString& AText);

private:
    TLoginMode FMode = lmLogin;
    bool FSuccess = false;
    QLabel* FPrompt = nullptr;
};
