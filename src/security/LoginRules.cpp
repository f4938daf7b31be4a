/*
 * Decides what the login dialog shows, which input it refuses and how it answers a forgotten
 * password, without touching any window. Layouts and checks are constant tables picked by mode,
 * and an unlisted mode is treated as login. Input passes through the mode's checks in table order
 * until one fails. The hint test used there is shared with TAuthManager, which applies it again
 * when saving.
 */
#include "security/LoginRules.h"

#include "core/StrUtils.h"
#include "security/AuthManager.h"

#include <string_view>
#include <utility>

namespace {

// Folds letter case for the hint check: ASCII, the Turkish letters and the
// Latin-1 capitals. All four i's become "i", so a hint never slips through on
// the Turkish i.
std::string FoldCase(const std::string& AText) {
    // The letters are matched as UTF-8 byte sequences. ASCII "I" is missing here because the plain
    // A–Z step below already makes it "i"; "IŞIK" and "ışık" both become "işik". Letters in
    // neither place are kept as they are.
    static const std::pair<std::string_view, std::string_view> kPairs[] = {
        {"İ", "i"}, {"ı", "i"}, {"Ç", "ç"}, {"Ğ", "ğ"}, {"Ö", "ö"}, {"Ş", "ş"}, {"Ü", "ü"},
        {"Â", "â"}, {"Î", "î"}, {"Û", "û"}, {"Ä", "ä"}, {"É", "é"}, {"È", "è"}, {"Ñ", "ñ"},
    };
    std::string out;
    out.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size();) {
        bool mapped = false;
        for (const auto& [from, to] : kPairs) {
            if (AText.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            // One byte at a time is enough: the bytes of a multi-byte UTF-8 letter lie outside
            // A–Z, so they are copied unchanged.
            const char c = AText[i++];
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}

// LoginModeLayout picks these by fixed index, so the order must stay login, first setup, change
// password. Values are positional and follow the members of TLoginModeLayout.
constexpr TLoginModeLayout kLayouts[] = {
    // lmLogin
    {"Giriş", true, true, false, false, false, nullptr, nullptr, nullptr, nullptr, "Giriş Yap", true, true,
     460},
    // lmFirstSetup
    {"İlk Kurulum", true, false, true, true, true, nullptr,
     "Şifre:", "Şifre Tekrar:", "Şifre İpucu:", "Bilgileri Kaydet", false, false, 480},
    // lmChangePassword
    {"Şifre Değiştir", false, true, true, true, true,
     "Mevcut Şifre:", "Yeni Şifre:", "Şifre Tekrar:", "Yeni İpucu:", "Değiştir", true, false, 500},
};

} // namespace

const TLoginModeLayout& LoginModeLayout(TLoginMode AMode) {
    switch (AMode) {
    case lmFirstSetup:
        return kLayouts[1];
    case lmChangePassword:
        return kLayouts[2];
    case lmLogin:
        break;
    }
    return kLayouts[0];
}

// Each mode has a table of rules, and the order is what the user meets: Blank stands before Short
// so that an empty password asks for one instead of complaining about its length.
TLoginCheck ValidateLoginInput(TLoginMode AMode, const TLoginInput& AInput) {
    enum TRule { Blank, Short, Differs, Reveals };
    struct TCheck {
        TRule Rule;
        TLoginField Field; // the field checked and focused
        const char* Message;
    };
    static constexpr TCheck kLogin[] = {
        {Blank, TLoginField::Username, "Kullanıcı adınızı girin!"},
        {Blank, TLoginField::Password, "Şifrenizi girin!"},
    };
    static constexpr TCheck kFirstSetup[] = {
        {Blank, TLoginField::Username, "Lütfen bir kullanıcı adı belirleyin!"},
        {Blank, TLoginField::NewPassword, "Lütfen bir şifre belirleyin!"},
        {Short, TLoginField::NewPassword, "Şifre en az 4 karakter olmalıdır!"},
        {Differs, TLoginField::ConfirmPassword, "Şifreler eşleşmiyor!"},
        {Reveals, TLoginField::Hint, "Şifre ipucu şifrenin kendisini içeremez!"},
    };
    // Password is the current one here and is only checked for being blank; whether it is right is
    // found out by TAuthManager::ChangePassword.
    static constexpr TCheck kChangePassword[] = {
        {Blank, TLoginField::Password, "Lütfen mevcut şifrenizi girin!"},
        {Blank, TLoginField::NewPassword, "Lütfen yeni şifrenizi girin!"},
        {Short, TLoginField::NewPassword, "Yeni şifre en az 4 karakter olmalıdır!"},
        {Differs, TLoginField::ConfirmPassword, "Yeni şifreler eşleşmiyor!"},
        {Reveals, TLoginField::Hint, "Şifre ipucu şifrenin kendisini içeremez!"},
    };
    // Returns a reference into AInput, so no text is copied. ConfirmPassword is the default, which
    // a table entry with the field None would also get.
    auto text = [&AInput](TLoginField field) -> const std::string& {
        switch (field) {
        case TLoginField::Username:
            return AInput.Username;
        case TLoginField::Password:
            return AInput.Password;
        case TLoginField::NewPassword:
            return AInput.NewPassword;
        case TLoginField::Hint:
            return AInput.Hint;
        default:
            return AInput.ConfirmPassword;
        }
    };
    // Stops at the first failure. In first setup with the name "ali" and "abc" typed twice, both
    // Blank checks pass, then 3 < 4 fails Short, so the focus goes to NewPassword and Differs is
    // not reached.
    auto run = [&](const auto& checks) -> TLoginCheck {
        for (const TCheck& check : checks) {
            const std::string& value = text(check.Field);
            // The last branch is Differs: an exact comparison with NewPassword, where letter case
            // and surrounding spaces count.
            const bool failed = check.Rule == Blank     ? Trim(value).empty()
                                : check.Rule == Short   ? Utf16Length(value) < 4
                                : check.Rule == Reveals ? HintRevealsPassword(value, AInput.NewPassword)
                                                        : AInput.NewPassword != value;
            if (failed) {
                return {check.Message, check.Field};
            }
        }
        return {};
    };
    switch (AMode) {
    case lmFirstSetup:
        return run(kFirstSetup);
    case lmChangePassword:
        return run(kChangePassword);
    case lmLogin:
        break;
    }
    return run(kLogin);
}

// Looks for the password anywhere in the hint, both folded: "Kedim PAMUK" reveals "pamuk". The
// empty password is answered first because find would locate it in every hint and refuse them all.
bool HintRevealsPassword(const std::string& AHint, const std::string& APassword) {
    if (APassword.empty()) {
        return false;
    }
    return FoldCase(AHint).find(FoldCase(APassword)) != std::string::npos;
}

// The order matters: the hint is reached only after the name matches and the hint has failed as a
// password. Only the hash is stored, so trying the hint through ValidateCredentials is the way to
// compare them; that finds an exact match, not a password inside a longer hint.
TForgotAnswer ForgotPasswordAnswer(const std::string& ATypedUsername, const TAuthManager& AAuthManager) {
    const std::string typed = Trim(ATypedUsername);
    if (typed.empty()) {
        return {"Lütfen kullanıcı adınızı girin!", false, true};
    }
    if (!SameTextAscii(typed, AAuthManager.Username())) {
        return {"Kullanıcı bulunamadı!", false, false};
    }
    // A hint saved before hints were checked may be the password itself.
    if (AAuthManager.ValidateCredentials(AAuthManager.Username(), AAuthManager.PasswordHint())) {
        return {"Şifre ipucu şifrenin kendisi olduğu için gösterilmiyor!", false, false};
    }
    if (!AAuthManager.PasswordHint().empty()) {
        return {"Şifre İpucunuz: " + AAuthManager.PasswordHint(), true, false};
    }
    // An empty hint ends here, since SetCredentials refuses blank passwords and the check above
    // therefore does not match it.
    return {"Şifre ipucu tanımlanmamış!", false, false};
}
