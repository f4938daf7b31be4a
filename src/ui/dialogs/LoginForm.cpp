// STUB: replaced by the real window at merge
#include "ui/dialogs/LoginForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogin::TfrmLogin(TAuthManager&, TLogger&, IMessageService&, QWidget* AParent) : QDialog(AParent) {
    auto* layout = new QVBoxLayout(this);
    FPrompt = new QLabel(this);
    FPrompt->hide();
    layout->addWidget(FPrompt);
    for (const char* name :
         {"edtUsername", "edtPassword", "edtNewPassword", "edtConfirmPassword", "edtHint"}) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        layout->addWidget(edit);
    }
    auto* error = new QLabel(this);
    error->setObjectName("lblError");
    layout->addWidget(error);
    auto* login = new QPushButton("Giriş", this);
    login->setObjectName("btnLogin");
    auto* cancel = new QPushButton("İptal", this);
    cancel->setObjectName("btnCancel");
    auto* forgot = new QPushButton("Şifremi Unuttum", this);
    forgot->setObjectName("btnForgot");
    layout->addWidget(login);
    layout->addWidget(cancel);
    layout->addWidget(forgot);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLogin::SetPrompt(const QString& AText) {
    FPrompt->setText(AText);
    FPrompt->setVisible(!AText.isEmpty());
}
