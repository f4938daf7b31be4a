// The login dialog driven with real key presses and mouse clicks on an
// offscreen screen: the mode table, every check with its message and focus,
// login, first setup, password change, forgotten password and cancel.
#include "ui/dialogs/LoginForm.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "security/AuthManager.h"
#include "support/FakeMessageService.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

// Types text key by key; QTest::keyClicks takes ASCII only, and the Turkish
// letters are the point here.
void TypeKeys(QWidget* widget, const QString& text) {
    // A QString is walked by UTF-16 units. Each Turkish letter used here is one unit, so one key
    // event carries one whole letter.
    for (const QChar ch : text) {
        // Click sends a press and a release. With an unknown key code the edit can only insert the
        // text that the event carries, so no key has to exist for the letter.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Fixture around one dialog with its own account file, log file and message recorder. Open builds
// the dialog, the helpers find widgets by object name and drive them, and the tests then look at
// the dialog, the log text and the stored file.
class LoginFormTest : public ::testing::Test {
protected:
    // AAccount: create the account "Ahmet" / "gizli1" with the hint "kedinin adı" first.
    void Open(bool AAccount, std::optional<TLoginMode> AMode = std::nullopt) {
        // The account is written through a temporary manager that is gone at the end of the
        // statement. The dialog works with a second manager, so it depends on what really reached
        // the file.
        if (AAccount) {
            TAuthManager(AuthFile()).SetCredentials("Ahmet", "gizli1", "kedinin adı");
        }
        Auth = std::make_unique<TAuthManager>(AuthFile());
        Form = std::make_unique<TfrmLogin>(*Auth, Logger, Messages);
        // Without AMode the form keeps the mode it picked itself: lmFirstSetup when no account is
        // stored, lmLogin when there is one. The mode is set before the form is shown, so the
        // first focus already belongs to it.
        if (AMode) {
            Form->SetLoginMode(*AMode);
        }
        Form->show();
        // Several tests check the first focus right after Open, so the window must be active
        // before it returns. ASSERT_TRUE needs a function returning void, which is why Open hands
        // nothing back.
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    std::string AuthFile() const { return PathToUtf8(Dir / "Config/auth.json"); }
    std::string Log() const { return ReadFileBytes(Dir / "Kestrivo.log"); }

    // findChild matches both name and type, so a widget of another class under the same name
    // counts as missing. The failure then prints the name that was looked for.
    template <typename T> T* Child(const char* name) const {
        T* widget = Form->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* EditOf(const char* name) const { return Child<QLineEdit>(name); }
    // The text counts only while the label is visible, so text left in a hidden label reads as "".
    // The hint shown after a successful "btnForgot" comes through here as well.
    QString Error() const {
        return Child<QLabel>("lblError")->isVisible() ? Child<QLabel>("lblError")->text() : "";
    }
    QString Focused() const { return Form->focusWidget() ? Form->focusWidget()->objectName() : ""; }

    // Replaces the whole content: the click moves the focus, then everything is selected and
    // deleted before typing. With an empty text the field is simply left empty, which the
    // forgotten-password cases use.
    void Type(const char* edit, const QString& text) {
        QLineEdit* e = EditOf(edit);
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        TypeKeys(e, text);
    }
    void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }

    // Members are destroyed in reverse order, so the form goes first, then the manager, the
    // message recorder and the logger it was given, and the folder with their files last.
    TTempDir Dir;
    TLogger Logger{PathToUtf8(Dir / "Kestrivo.log"), llInfo};
    TFakeMessageService Messages;
    std::unique_ptr<TAuthManager> Auth;
    std::unique_ptr<TfrmLogin> Form;
};

} // namespace

TEST_F(LoginFormTest, ModeFollowsTheStoreAndTheTableArrangesTheControls) {
    Open(false);
    EXPECT_EQ(Form->LoginMode(), lmFirstSetup);
    struct TRow {
        TLoginMode Mode;
        const char* Caption;
        const char* Visible;  // edits and buttons shown, in order
        const char* Password; // label texts
        const char* NewPassword;
        const char* Button;
        int Height;
    };
    // The order of the rows matters. The login row expects "Mevcut Şifre:" and "Yeni Şifre:", the
    // texts set by the row before it; placed first, it would find other labels.
    const TRow rows[] = {
        {lmFirstSetup, "İlk Kurulum", "edtUsername edtNewPassword edtConfirmPassword edtHint btnLogin",
         "Şifre", "Şifre:", "Bilgileri Kaydet", 441},
        {lmChangePassword, "Şifre Değiştir",
         "edtPassword edtNewPassword edtConfirmPassword edtHint btnLogin btnCancel",
         "Mevcut Şifre:", "Yeni Şifre:", "Değiştir", 461},
        // Labels not named for login mode keep their last text.
        {lmLogin, "Giriş", "edtUsername edtPassword btnForgot btnLogin btnCancel",
         "Mevcut Şifre:", "Yeni Şifre:", "Giriş Yap", 421},
    };
    // Same order as the words in TRow::Visible. The names found visible are joined and compared as
    // one string, so a control too many fails the row just like one too few.
    const char* all[] = {"edtUsername", "edtPassword", "edtNewPassword", "edtConfirmPassword",
                         "edtHint",     "btnForgot",   "btnLogin",       "btnCancel"};
    for (const TRow& row : rows) {
        Form->SetLoginMode(row.Mode);
        EXPECT_EQ(Form->windowTitle(), row.Caption);
        QStringList shown;
        for (const char* name : all) {
            // isVisible is true only when the parents are shown too, so this works because Open
            // has already shown the form.
            if (Child<QWidget>(name)->isVisible()) {
                shown << name;
            }
        }
        EXPECT_EQ(shown.join(' '), row.Visible) << row.Caption;
        EXPECT_EQ(Child<QLabel>("lblPassword")->text(), row.Password) << row.Caption;
        EXPECT_EQ(Child<QLabel>("lblNewPassword")->text(), row.NewPassword) << row.Caption;
        EXPECT_EQ(Child<QPushButton>("btnLogin")->text(), row.Button);
        EXPECT_EQ(Form->height(), row.Height);
        EXPECT_EQ(Form->width(), 378);
    }
}

TEST_F(LoginFormTest, EachCheckShowsItsMessageAndMovesTheFocus) {
    Open(true);
    struct TCase {
        TLoginMode Mode;
        const char* User;
        const char* Password;
        const char* New;
        const char* Confirm;
        const char* Message;
        const char* Focus;
    };
    // Each row passes the checks before the one it names. A single space counts as empty. "abç"
    // has 3 characters but 4 bytes in UTF-8, so it is refused only if the minimum of 4 counts
    // characters. "yeni" and "yenı" differ just in the dotted and dotless i and must not count as
    // equal.
    const TCase cases[] = {
        {lmLogin, " ", "", "", "", "Kullanıcı adınızı girin!", "edtUsername"},
        {lmLogin, "Ahmet", " ", "", "", "Şifrenizi girin!", "edtPassword"},
        {lmFirstSetup, "", "", "abcd", "abcd", "Lütfen bir kullanıcı adı belirleyin!", "edtUsername"},
        {lmFirstSetup, "ali", "", "", "", "Lütfen bir şifre belirleyin!", "edtNewPassword"},
        {lmFirstSetup, "ali", "", "abç", "abç", "Şifre en az 4 karakter olmalıdır!", "edtNewPassword"},
        {lmFirstSetup, "ali", "", "abcd", "abce", "Şifreler eşleşmiyor!", "edtConfirmPassword"},
        {lmChangePassword, "", "", "abcd", "abcd", "Lütfen mevcut şifrenizi girin!", "edtPassword"},
        {lmChangePassword, "", "gizli1", " ", "", "Lütfen yeni şifrenizi girin!", "edtNewPassword"},
        {lmChangePassword, "", "gizli1", "yen", "yen", "Yeni şifre en az 4 karakter olmalıdır!",
         "edtNewPassword"},
        {lmChangePassword, "", "gizli1", "yeni", "yenı", "Yeni şifreler eşleşmiyor!", "edtConfirmPassword"},
    };
    for (const TCase& c : cases) {
        Form->SetLoginMode(c.Mode);
        // The first element names the pair type and the bare braces after it take it over. All
        // four fields are set for every row, those the mode hides included, so nothing typed for
        // the former row can influence the next.
        for (auto [edit, text] : {std::pair{"edtUsername", c.User},
                                  {"edtPassword", c.Password},
                                  {"edtNewPassword", c.New},
                                  {"edtConfirmPassword", c.Confirm}}) {
            EditOf(edit)->setText(QString::fromUtf8(text));
        }
        Click("btnLogin");
        // No two rows share a message, so text left over from the row before cannot pass for the
        // new one.
        EXPECT_EQ(Error(), c.Message);
        EXPECT_EQ(Focused(), c.Focus) << c.Message;
        EXPECT_TRUE(Form->isVisible()) << c.Message;
    }
    // The file exists, as Open stored "Ahmet" in it. The search shows that none of the refused
    // setups for "ali" replaced that account.
    EXPECT_EQ(ReadFileBytes(Dir / "Config/auth.json").find("\"username\": \"ali\""), std::string::npos);
}

// Return in the name field runs the same check as a click on "btnLogin": the message and the new
// focus are those of the blank-password row in the table above.
TEST_F(LoginFormTest, EnterInTheUserNameWithEmptyPasswordAsksForThePassword) {
    Open(true);
    EXPECT_EQ(Form->LoginMode(), lmLogin);
    EXPECT_EQ(Focused(), "edtUsername");
    QTest::keyClicks(EditOf("edtUsername"), "Ahmet");
    QTest::keyClick(EditOf("edtUsername"), Qt::Key_Return);
    EXPECT_EQ(Error(), "Şifrenizi girin!");
    EXPECT_EQ(Focused(), "edtPassword");
    EXPECT_TRUE(Form->isVisible());
}

// The account is stored as "Ahmet" and the name typed is "ahmet". The first try therefore fails on
// the password alone, and the second shows that the case of the name does not matter.
TEST_F(LoginFormTest, FailedLoginEmptiesAndFocusesThePasswordThenLoginSucceeds) {
    Open(true);
    Type("edtUsername", "ahmet");
    Type("edtPassword", "yanlış");
    QTest::keyClick(EditOf("edtPassword"), Qt::Key_Return);
    EXPECT_EQ(Error(), "Hatalı kullanıcı adı veya şifre!");
    EXPECT_EQ(EditOf("edtPassword")->text(), "");
    EXPECT_EQ(Focused(), "edtPassword");
    EXPECT_EQ(EditOf("edtUsername")->text(), "ahmet");
    // The log names the user as typed, not as stored, and ends the line with CR LF. The file is
    // read at once, so the entry must be on disk when the key press returns.
    EXPECT_NE(Log().find("UYARI - Kimlik Doğrulama: Başarısız giriş denemesi: ahmet\r\n"), std::string::npos);
    EXPECT_FALSE(Form->LoginSuccess());

    // Nothing is cleared here: the failed try must have emptied the field, or these keys would be
    // added to the wrong password.
    QTest::keyClicks(EditOf("edtPassword"), "gizli1");
    // Key_Enter is the key of the numeric pad, while the first try used Key_Return; both have to
    // submit.
    QTest::keyClick(EditOf("edtPassword"), Qt::Key_Enter);
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Form->LoginSuccess());
    EXPECT_NE(Log().find("BİLGİ - Kimlik Doğrulama: Başarılı giriş: ahmet\r\n"), std::string::npos);
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(LoginFormTest, ForgotPasswordAnswersInTheLabel) {
    Open(true);
    struct TCase {
        const char* User;
        const char* Message;
        const char* State;
    };
    // The three cases run on one dialog, so the state has to change from error to success and
    // back. "AHMET" finds the account stored as "Ahmet".
    const TCase cases[] = {
        {"", "Lütfen kullanıcı adınızı girin!", "error"},
        {"AHMET", "Şifre İpucunuz: kedinin adı", "success"},
        {"Mehmet", "Kullanıcı bulunamadı!", "error"},
    };
    for (const TCase& c : cases) {
        Type("edtUsername", c.User);
        Click("btnForgot");
        EXPECT_EQ(Error(), c.Message);
        EXPECT_EQ(Child<QLabel>("lblError")->property("state").toString(), c.State);
        if (*c.User == 0) {
            EXPECT_EQ(Focused(), "edtUsername");
        }
    }
    // The style sheet paints the two states green and red.
    QLabel* label = Child<QLabel>("lblError");
    // A style sheet rule that depends on a property is applied again only when the widget is
    // re-polished. Going from one state to the other on the same label shows that the colour
    // follows, not just the property.
    Type("edtUsername", "Ahmet");
    Click("btnForgot");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    Type("edtUsername", "Mehmet");
    Click("btnForgot");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(220, 0, 0));
}

// Done with the keyboard alone: after the name, the text goes to whichever widget Tab has reached.
// A changed tab order would put a value in the wrong field and fail the focus check or the stored
// values below.
TEST_F(LoginFormTest, FirstSetupWritesTheAccount) {
    Open(false);
    EXPECT_EQ(Focused(), "edtUsername");
    TypeKeys(EditOf("edtUsername"), "Ayşe");
    QTest::keyClick(EditOf("edtUsername"), Qt::Key_Tab);
    TypeKeys(Form->focusWidget(), "şifre1");
    QTest::keyClick(Form->focusWidget(), Qt::Key_Tab);
    TypeKeys(Form->focusWidget(), "şifre1");
    QTest::keyClick(Form->focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(Form->focusWidget(), "ilk okul");
    EXPECT_EQ(Focused(), "edtHint");
    QTest::keyClick(Form->focusWidget(), Qt::Key_Return);

    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_TRUE(Form->LoginSuccess());
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Text, "Kullanıcı bilgileriniz başarıyla kaydedildi!");
    EXPECT_EQ(Messages.Messages[0].Caption, "Başarılı");
    EXPECT_EQ(Messages.Messages[0].Icon, TMessageIcon::Information);
    EXPECT_NE(Log().find("BİLGİ - Kimlik Doğrulama: İlk kurulum yapıldı: Ayşe\r\n"), std::string::npos);

    // A new manager reads the file, so these checks see what was saved and not what the dialog's
    // own manager holds in memory.
    TAuthManager stored(AuthFile());
    EXPECT_FALSE(stored.IsFirstRun());
    EXPECT_EQ(stored.Username(), "Ayşe");
    EXPECT_EQ(stored.PasswordHint(), "ilk okul");
    EXPECT_TRUE(stored.ValidateCredentials("ayşe", "şifre1"));
}

TEST_F(LoginFormTest, FirstSetupHasNoCancelAndEscapeDoesNothingTitleBarCloseCancels) {
    Open(false);
    // A QDialog normally rejects on Escape, so the form has to hold the key back in this mode.
    // close() below takes the way of the title bar and still ends in Rejected with no file
    // written.
    QTest::keyClick(EditOf("edtUsername"), Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    Form->close();
    EXPECT_EQ(Form->result(), QDialog::Rejected);
    EXPECT_FALSE(Form->LoginSuccess());
    EXPECT_FALSE(std::filesystem::exists(Dir / "Config/auth.json"));
}

TEST_F(LoginFormTest, CancelByButtonAndByEscape) {
    // The second round stores the same account again and builds a new form, so Escape is tried on
    // a fresh dialog and not on the one already cancelled.
    for (bool escape : {false, true}) {
        Open(true);
        QTest::keyClicks(EditOf("edtUsername"), "Ahmet");
        if (escape) {
            QTest::keyClick(EditOf("edtUsername"), Qt::Key_Escape);
        } else {
            Click("btnCancel");
        }
        EXPECT_FALSE(Form->isVisible());
        EXPECT_EQ(Form->result(), QDialog::Rejected);
        EXPECT_FALSE(Form->LoginSuccess());
    }
}

TEST_F(LoginFormTest, LoginModeWithoutAccountLetsNobodyIn) {
    // The mode is forced, as without an account the form would choose first setup. The answer is
    // the same as for a wrong password, so it does not tell that no account exists.
    Open(false, lmLogin);
    Type("edtUsername", "admin");
    Type("edtPassword", "admin");
    Click("btnLogin");
    EXPECT_EQ(Error(), "Hatalı kullanıcı adı veya şifre!");
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(LoginFormTest, ChangePasswordKeepsOrReplacesTheHint) {
    Open(true, lmChangePassword);
    EXPECT_EQ(Focused(), "edtPassword");
    // The new password and its confirmation are valid, so the field checks pass and only the
    // comparison with the stored password can refuse the change.
    Type("edtPassword", "yanlış");
    Type("edtNewPassword", "yeni12");
    Type("edtConfirmPassword", "yeni12");
    Click("btnLogin");
    EXPECT_EQ(Error(), "Mevcut şifre hatalı!");
    EXPECT_NE(Log().find("HATA - Kimlik Doğrulama: Hata oluştu\r\n  Detay: Mevcut şifre hatalı!\r\n"),
              std::string::npos);
    EXPECT_TRUE(Form->isVisible());

    // Only the current password is typed again. The two new-password fields must have kept
    // "yeni12" through the refusal, or this click would end in another message.
    Type("edtPassword", "gizli1");
    Click("btnLogin");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Text, "Şifreniz başarıyla değiştirildi!");
    EXPECT_NE(Log().find("BİLGİ - Kimlik Doğrulama: Şifre değiştirildi\r\n"), std::string::npos);
    {
        // The block ends this manager before the password is changed again, and frees the name for
        // the one at the end.
        TAuthManager stored(AuthFile());
        EXPECT_TRUE(stored.ValidateCredentials("Ahmet", "yeni12"));
        EXPECT_EQ(stored.PasswordHint(), "kedinin adı"); // empty field: the hint stays
    }

    // Opened without creating the account: passing true would set the password back to "gizli1",
    // and "yeni12" would be refused.
    Open(false, lmChangePassword);
    Type("edtPassword", "yeni12");
    Type("edtNewPassword", "üçüncü");
    Type("edtConfirmPassword", "üçüncü");
    Type("edtHint", "yeni ipucu");
    Click("btnLogin");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    TAuthManager stored(AuthFile());
    EXPECT_TRUE(stored.ValidateCredentials("Ahmet", "üçüncü"));
    EXPECT_EQ(stored.PasswordHint(), "yeni ipucu");
}

TEST_F(LoginFormTest, PromptLineShowsOnlyWithText) {
    Open(true);
    QLabel* prompt = Child<QLabel>("lblPrompt");
    EXPECT_FALSE(prompt->isVisible());
    // The form's prompt line follows the text given to SetPrompt: a text shows it, an empty string
    // hides it again.
    Form->SetPrompt("Çıkmak için şifrenizi girin");
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->text(), "Çıkmak için şifrenizi girin");
    Form->SetPrompt(QString());
    EXPECT_FALSE(prompt->isVisible());
}
