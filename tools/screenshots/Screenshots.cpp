// Renders each window of the program with sample data offscreen into PNG
// files, for the README and for checking by eye that text fits and the
// Turkish letters are right. Usage: kestrivo-screenshots [output folder]
#include "logging/Logger.h"
#include "security/AuthManager.h"
#include "ui/Appearance.h"
#include "ui/MainWindowText.h"
#include "ui/MessageService.h"
#include "ui/SplashForm.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Answers nothing: the tool only looks at the windows.
class TSilentMessages : public IMessageService {
public:
    TMessageResult ShowMessage(QWidget*, const QString&, const QString&, TMessageIcon,
                               TMessageButtons) override {
        // A fixed reply keeps a form from blocking on a box that nobody could close here.
        return TMessageResult::Ok;
    }
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString ChooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString ChooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString AskPassword(QWidget*, const QString&, const QString&) override { return {}; }
};

// Pending events are processed between show and grab so the window is laid out before it is
// pictured. It is hidden again afterwards, so a caller that goes on using the form has to show it
// once more. The image format follows from the .png suffix, and a failed write is printed and
// returned as false.
bool Save(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    QApplication::processEvents();
    const QString file = folder.filePath(name + ".png");
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    window.hide();
    return saved;
}

void Fill(TfrmLogin& form, const char* edit, const QString& text) {
    // The name must belong to a QLineEdit inside the form, because the search result is used
    // unchecked.
    form.findChild<QLineEdit*>(edit)->setText(text);
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is built, which loads the platform plugin; a value set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ApplyAppearance(application);
    // The default folder is relative to the current directory.
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots"));
    // Creates the folder together with missing parents, since saving an image does not create
    // folders.
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    // Holds the log and the credential file, and deletes them when main ends. Declared before the
    // logger, so it is destroyed after it.
    QTemporaryDir temp;
    const std::string base = temp.path().toStdString() + "/";
    TLogger logger(base + "Logs/Kestrivo.log", llInfo);
    TSilentMessages messages;
    bool ok = true;

    {
        TfrmSplash splash(logger, messages, base);
        splash.UpdateStatus("Mail ayarları kontrol ediliyor...", 75);
        // The &= runs Save whatever ok already holds, so one failed picture does not stop the
        // later ones but still makes the exit code 1.
        ok &= Save(splash, out, "splash");
    }

    // The temporary folder is new, so no credentials are stored yet; the setup pictures depend on
    // that.
    TAuthManager fresh(base + "Config/auth.json");
    {
        TfrmLogin setup(fresh, logger, messages);
        Fill(setup, "edtUsername", "Ayşe Yılmaz");
        Fill(setup, "edtNewPassword", "şifre123");
        // Seven characters against the eight typed above, so that the click below brings up the
        // mismatch message.
        Fill(setup, "edtConfirmPassword", "şifre12");
        Fill(setup, "edtHint", "İlk öğretmenimin adı");
        ok &= Save(setup, out, "login-first-setup");
        // Save has hidden the form; it is shown again so that the click acts on a visible window.
        setup.show();
        setup.findChild<QPushButton*>("btnLogin")->click(); // "Şifreler eşleşmiyor!"
        ok &= Save(setup, out, "login-first-setup-error");
    }

    // Comes after the setup pictures, which need an empty store, and before the forms below, which
    // work with this account.
    fresh.SetCredentials("Ayşe Yılmaz", "şifre123", "İlk öğretmenimin adı");
    {
        TfrmLogin login(fresh, logger, messages);
        Fill(login, "edtUsername", "Ayşe Yılmaz");
        // Differs from the stored password, so the login is refused and the form stays available
        // for the hint picture.
        Fill(login, "edtPassword", "yanlış");
        login.show();
        login.findChild<QPushButton*>("btnLogin")->click(); // "Hatalı kullanıcı adı veya şifre!"
        ok &= Save(login, out, "login-failed");
        login.show();
        // Same form as the failed login; the hint is the third value given to SetCredentials.
        login.findChild<QPushButton*>("btnForgot")->click();
        ok &= Save(login, out, "login-hint");
    }
    {
        TfrmLogin confirm(fresh, logger, messages);
        confirm.SetLoginMode(lmLogin);
        confirm.SetPrompt(QString::fromUtf8(mainwindow::ExitPrompt)); // what "Çıkış" and the close button ask
        Fill(confirm, "edtUsername", "Ayşe Yılmaz");
        ok &= Save(confirm, out, "login-exit-prompt");
    }
    {
        TfrmLogin change(fresh, logger, messages);
        // The fields are only filled in and the button is not clicked, so no password change is
        // submitted.
        change.SetLoginMode(lmChangePassword);
        Fill(change, "edtPassword", "şifre123");
        Fill(change, "edtNewPassword", "yeniŞifre");
        Fill(change, "edtConfirmPassword", "yeniŞifre");
        ok &= Save(change, out, "login-change-password");
    }
    {
        // Built here directly and shown through Save, without exec, so no modal loop waits for its
        // button.
        QMessageBox box(QMessageBox::Warning, "Uyarı", "Program zaten çalışıyor!", QMessageBox::Ok);
        ok &= Save(box, out, "second-copy");
    }
    return ok ? 0 : 1;
}
