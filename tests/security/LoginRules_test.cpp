// The login dialog's rules without a window: the checks of each mode in their
// order, the mode table, and the forgot-password answers.
#include "security/LoginRules.h"

#include "security/AuthManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::TTempDir;

namespace {

constexpr const char* kRevealing = "Şifre ipucu şifrenin kendisini içeremez!";

// Input is filled by position: user name, current password, new password, its repetition, hint.
// Cases with four values leave the hint empty.
struct TCheckCase {
    TLoginMode Mode;
    TLoginInput Input;
    const char* Message; // "" when every check passes
    // Where the cursor should go, which is the field the message is about, or None when every
    // check passes.
    TLoginField Focus;
};

} // namespace

// The first failing check decides. With name and password both blank, login complains about the
// name. Password change does not ask for a name, so its cases leave it empty. "yeni" against
// "yenı" shows that the repetition must match exactly, although the hint check treats those two
// letters as one.
TEST(LoginRules, ChecksRunInOrderWithMessageAndFocus) {
    const TCheckCase cases[] = {
        {lmLogin, {" ", "", "", ""}, "Kullanıcı adınızı girin!", TLoginField::Username},
        {lmLogin, {"admin", "  ", "", ""}, "Şifrenizi girin!", TLoginField::Password},
        {lmLogin, {"admin", "x", "", ""}, "", TLoginField::None}, // short passwords are the store's business
        {lmFirstSetup,
         {"\t", "", "abcd", "abcd"},
         "Lütfen bir kullanıcı adı belirleyin!",
         TLoginField::Username},
        {lmFirstSetup, {"ali", "", "   ", "   "}, "Lütfen bir şifre belirleyin!", TLoginField::NewPassword},
        {lmFirstSetup,
         {"ali", "", "abç", "abç"},
         "Şifre en az 4 karakter olmalıdır!",
         TLoginField::NewPassword},
        {lmFirstSetup, {"ali", "", "abcd", "abcD"}, "Şifreler eşleşmiyor!", TLoginField::ConfirmPassword},
        {lmFirstSetup,
         {"ali", "", "   x", "   x"},
         "",
         TLoginField::None}, // length counts the untrimmed text
        {lmChangePassword,
         {"", " ", "abcd", "abcd"},
         "Lütfen mevcut şifrenizi girin!",
         TLoginField::Password},
        {lmChangePassword, {"", "eski", "", ""}, "Lütfen yeni şifrenizi girin!", TLoginField::NewPassword},
        {lmChangePassword,
         {"", "eski", "yen", "yen"},
         "Yeni şifre en az 4 karakter olmalıdır!",
         TLoginField::NewPassword},
        {lmChangePassword,
         {"", "eski", "yeni", "yenı"},
         "Yeni şifreler eşleşmiyor!",
         TLoginField::ConfirmPassword},
        {lmChangePassword, {"", "eski", "yeni", "yeni"}, "", TLoginField::None},
        // A hint holding the password, in any letter case, is refused; an empty one is fine.
        {lmFirstSetup, {"ali", "", "Kedi1", "Kedi1", "kedi1"}, kRevealing, TLoginField::Hint},
        {lmFirstSetup, {"ali", "", "Kedi1", "Kedi1", "benim KEDİ1 adım"}, kRevealing, TLoginField::Hint},
        {lmFirstSetup, {"ali", "", "ışık", "ışık", "IŞIK"}, kRevealing, TLoginField::Hint},
        {lmFirstSetup, {"ali", "", "Kedi1", "Kedi1", "kedinin adı"}, "", TLoginField::None},
        {lmChangePassword, {"", "eski", "Yeni1", "Yeni1", "yenı1"}, kRevealing, TLoginField::Hint},
        {lmChangePassword, {"", "eski", "Yeni1", "Yeni1", ""}, "", TLoginField::None},
    };
    for (const TCheckCase& c : cases) {
        // Depends on nothing but mode and input, so the cases can stand in any order and none
        // needs a stored account.
        const TLoginCheck check = ValidateLoginInput(c.Mode, c.Input);
        EXPECT_EQ(check.Message, c.Message)
            << c.Mode << " " << c.Input.Username << "/" << c.Input.NewPassword;
        EXPECT_EQ(check.Focus, c.Focus) << c.Message;
        // Passed() has to agree with the message: true exactly when there is no text to show.
        EXPECT_EQ(check.Passed(), std::string(c.Message).empty());
    }
}

// Every flag in a joined condition counts: one hidden control fails an EXPECT_TRUE with &&, and
// one visible control fails an EXPECT_FALSE with ||. The flags have to fit the checks above, since
// a message that sends the cursor to a hidden field would leave the user stuck.
TEST(LoginRules, ModeTable) {
    const TLoginModeLayout& login = LoginModeLayout(lmLogin);
    EXPECT_STREQ(login.Caption, "Giriş");
    EXPECT_TRUE(login.ShowUsername && login.ShowPassword && login.ShowCancel && login.ShowForgot);
    EXPECT_FALSE(login.ShowNewPassword || login.ShowConfirmPassword || login.ShowHint);
    // A null label means that the dialog leaves the existing text alone, so code applying the
    // table must test for null before using it.
    EXPECT_EQ(login.PasswordLabel, nullptr); // keeps its text
    EXPECT_STREQ(login.LoginButton, "Giriş Yap");
    EXPECT_EQ(login.WindowHeight, 460);

    const TLoginModeLayout& setup = LoginModeLayout(lmFirstSetup);
    EXPECT_STREQ(setup.Caption, "İlk Kurulum");
    EXPECT_TRUE(setup.ShowUsername && setup.ShowNewPassword && setup.ShowConfirmPassword && setup.ShowHint);
    // The first setup asks for no current password, as none exists yet, and offers neither a way
    // to cancel nor a hint to recall.
    EXPECT_FALSE(setup.ShowPassword || setup.ShowCancel || setup.ShowForgot);
    EXPECT_STREQ(setup.NewPasswordLabel, "Şifre:");
    EXPECT_STREQ(setup.HintLabel, "Şifre İpucu:");
    EXPECT_STREQ(setup.LoginButton, "Bilgileri Kaydet");
    EXPECT_EQ(setup.WindowHeight, 480);

    const TLoginModeLayout& change = LoginModeLayout(lmChangePassword);
    EXPECT_STREQ(change.Caption, "Şifre Değiştir");
    // The name is hidden here, which is why ValidateLoginInput accepts an empty one in this mode.
    EXPECT_FALSE(change.ShowUsername || change.ShowForgot);
    EXPECT_TRUE(change.ShowPassword && change.ShowCancel && change.ShowHint);
    EXPECT_STREQ(change.PasswordLabel, "Mevcut Şifre:");
    EXPECT_STREQ(change.NewPasswordLabel, "Yeni Şifre:");
    EXPECT_STREQ(change.ConfirmPasswordLabel, "Şifre Tekrar:");
    EXPECT_STREQ(change.HintLabel, "Yeni İpucu:");
    EXPECT_STREQ(change.LoginButton, "Değiştir");
    EXPECT_EQ(change.WindowHeight, 500);
}

// Walks through the possible answers: blank name, matching name with a hint, unknown name, and
// matching name without a hint. Only the second counts as success, and the blank name asks for the
// focus.
TEST(LoginRules, ForgotPasswordAnswers) {
    TTempDir dir;
    TAuthManager auth((dir / "Config/auth.json").string());
    auth.SetCredentials("Ahmet", "gizli1", "kedinin adı");

    const TForgotAnswer empty = ForgotPasswordAnswer("  ", auth);
    EXPECT_EQ(empty.Message, "Lütfen kullanıcı adınızı girin!");
    EXPECT_FALSE(empty.IsSuccess);
    EXPECT_TRUE(empty.FocusUsername);

    // The name is trimmed here, unlike in ValidateCredentials, where outer spaces have to match.
    const TForgotAnswer hint = ForgotPasswordAnswer(" aHMET ", auth); // trimmed, ASCII capitals folded
    EXPECT_EQ(hint.Message, "Şifre İpucunuz: kedinin adı");
    EXPECT_TRUE(hint.IsSuccess);
    EXPECT_FALSE(hint.FocusUsername);

    EXPECT_EQ(ForgotPasswordAnswer("Mehmet", auth).Message, "Kullanıcı bulunamadı!");

    // Replaces the single account the store holds, so from here on the earlier name is unknown.
    auth.SetCredentials("İpek", "gizli1", "");
    // An ASCII "i" is not "İ", so this is another user. The next call keeps the "İ" and differs
    // only in ASCII letters, so it is found.
    EXPECT_EQ(ForgotPasswordAnswer("ipek", auth).Message, "Kullanıcı bulunamadı!"); // Turkish letters exactly
    const TForgotAnswer none = ForgotPasswordAnswer("İPEK", auth);
    EXPECT_EQ(none.Message, "Şifre ipucu tanımlanmamış!");
    EXPECT_FALSE(none.IsSuccess);
}

// The store applies the hint rule itself, so a caller that skips ValidateLoginInput cannot get
// round it.
TEST(LoginRules, TheStoreRefusesAHintThatRevealsThePassword) {
    TTempDir dir;
    TAuthManager auth((dir / "Config/auth.json").string());
    // The hint holds the password in another letter case. The refusal comes before anything is
    // taken over, so the password does not validate afterwards, unlike after a failed save, where
    // the new values stay in memory.
    EXPECT_THROW(auth.SetCredentials("Ahmet", "Gizli1", "ipucu: gizli1"), std::exception);
    EXPECT_TRUE(auth.IsFirstRun()); // nothing was stored
    EXPECT_FALSE(auth.ValidateCredentials("Ahmet", "Gizli1"));

    // A new password the old hint gives away drops the hint.
    auth.SetCredentials("Ahmet", "gizli1", "yeni2 değil");
    auth.ChangePassword("gizli1", "YENI2");
    EXPECT_EQ(auth.PasswordHint(), "");
    EXPECT_TRUE(auth.ValidateCredentials("Ahmet", "YENI2"));
}

// SetCredentials refuses such a hint, so the test saves a harmless one and then edits the file to
// get the state it needs.
TEST(LoginRules, AHintSavedAsThePasswordIsNeverShown) {
    TTempDir dir;
    const std::string file = (dir / "Config/auth.json").string();
    TAuthManager(file).SetCredentials("Ahmet", "gizli1", "HINT");
    std::string stored = testing_support::ReadFileBytes(file);
    // The search hits the hint's value and nothing before it: the member names are in lower case,
    // and none of these four letters is a hex digit, so salt and hash cannot contain them.
    stored.replace(stored.find("HINT"), 4, "gizli1");
    testing_support::WriteFileBytes(file, stored);
    TAuthManager older(file);
    // Loading passes the hint on unchanged, so it is ForgotPasswordAnswer that must hold it back.
    ASSERT_EQ(older.PasswordHint(), "gizli1");
    const TForgotAnswer answer = ForgotPasswordAnswer("Ahmet", older);
    EXPECT_FALSE(answer.IsSuccess);
    // Checks only that the password is absent, leaving the wording of the answer open.
    EXPECT_EQ(answer.Message.find("gizli1"), std::string::npos);
}
