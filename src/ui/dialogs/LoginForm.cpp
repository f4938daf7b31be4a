// STUB: replaced by the real window at merge
#include "ui/dialogs/LoginForm.h"

#include "security/AuthManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogin::TfrmLogin(TAuthManager& AAuthManager, TLogger&, IMessageService&, QWidget* AParent)
    : QDialog(AParent), FAuthManager(AAuthManager) {
    setWindowTitle(QStringLiteral("Giriş"));
    auto* layout = new QVBoxLayout(this);
    FPrompt = new QLabel(this);
    FPrompt->hide();
    edtUsername = new QLineEdit(this);
    edtUsername->setObjectName("edtUsername");
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    // The fields of the other modes exist so the agreed names resolve.
    for (const char* name : {"edtNewPassword", "edtConfirmPassword", "edtHint"}) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->hide();
    }
    lblError = new QLabel(this);
    lblError->setObjectName("lblError");
    lblError->hide();
    auto* btnForgot = new QPushButton(QStringLiteral("Şifremi Unuttum?"), this);
    btnForgot->setObjectName("btnForgot");
    auto* btnLogin = new QPushButton(QStringLiteral("Giriş Yap"), this);
    btnLogin->setObjectName("btnLogin");
    btnLogin->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("İptal"), this);
    btnCancel->setObjectName("btnCancel");
    for (QWidget* w : std::initializer_list<QWidget*>{FPrompt, edtUsername, edtPassword, lblError, btnForgot,
                                                      btnLogin, btnCancel}) {
        layout->addWidget(w);
    }
    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FLoginSuccess = false;
        reject();
    });
}

void TfrmLogin::SetPrompt(const QString& AText) {
    FPrompt->setText(AText);
    FPrompt->setVisible(!AText.isEmpty());
}

void TfrmLogin::btnLoginClick() {
    if (FAuthManager.ValidateCredentials(edtUsername->text().toStdString(),
                                         edtPassword->text().toStdString())) {
        FLoginSuccess = true;
        accept();
        return;
    }
    lblError->setText(QStringLiteral("Hatalı kullanıcı adı veya şifre!"));
    lblError->show();
    edtPassword->clear();
}
