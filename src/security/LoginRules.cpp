#include "security/LoginRules.h"

#include "core/StrUtils.h"
#include "security/AuthManager.h"

namespace {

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

TLoginCheck ValidateLoginInput(TLoginMode AMode, const TLoginInput& AInput) {
    enum TRule { Blank, Short, Differs };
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
    };
    static constexpr TCheck kChangePassword[] = {
        {Blank, TLoginField::Password, "Lütfen mevcut şifrenizi girin!"},
        {Blank, TLoginField::NewPassword, "Lütfen yeni şifrenizi girin!"},
        {Short, TLoginField::NewPassword, "Yeni şifre en az 4 karakter olmalıdır!"},
        {Differs, TLoginField::ConfirmPassword, "Yeni şifreler eşleşmiyor!"},
    };
    auto text = [&AInput](TLoginField field) -> const std::string& {
        switch (field) {
        case TLoginField::Username:
            return AInput.Username;
        case TLoginField::Password:
            return AInput.Password;
        case TLoginField::NewPassword:
            return AInput.NewPassword;
        default:
            return AInput.ConfirmPassword;
        }
    };
    auto run = [&](const auto& checks) -> TLoginCheck {
        for (const TCheck& check : checks) {
            const std::string& value = text(check.Field);
            const bool failed = check.Rule == Blank   ? Trim(value).empty()
                                : check.Rule == Short ? Utf16Length(value) < 4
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

TForgotAnswer ForgotPasswordAnswer(const std::string& ATypedUsername, const TAuthManager& AAuthManager) {
    const std::string typed = Trim(ATypedUsername);
    if (typed.empty()) {
        return {"Lütfen kullanıcı adınızı girin!", false, true};
    }
    if (!SameTextAscii(typed, AAuthManager.Username())) {
        return {"Kullanıcı bulunamadı!", false, false};
    }
    if (!AAuthManager.PasswordHint().empty()) {
        return {"Şifre İpucunuz: " + AAuthManager.PasswordHint(), true, false};
    }
    return {"Şifre ipucu tanımlanmamış!", false, false};
}
