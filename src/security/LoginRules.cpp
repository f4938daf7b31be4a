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

bool Blank(const std::string& text) {
    return Trim(text).empty();
}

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
    switch (AMode) {
    case lmLogin:
        if (Blank(AInput.Username)) {
            return {"Kullanıcı adınızı girin!", TLoginField::Username};
        }
        if (Blank(AInput.Password)) {
            return {"Şifrenizi girin!", TLoginField::Password};
        }
        break;
    case lmFirstSetup:
        if (Blank(AInput.Username)) {
            return {"Lütfen bir kullanıcı adı belirleyin!", TLoginField::Username};
        }
        if (Blank(AInput.NewPassword)) {
            return {"Lütfen bir şifre belirleyin!", TLoginField::NewPassword};
        }
        if (Utf16Length(AInput.NewPassword) < 4) {
            return {"Şifre en az 4 karakter olmalıdır!", TLoginField::NewPassword};
        }
        if (AInput.NewPassword != AInput.ConfirmPassword) {
            return {"Şifreler eşleşmiyor!", TLoginField::ConfirmPassword};
        }
        break;
    case lmChangePassword:
        if (Blank(AInput.Password)) {
            return {"Lütfen mevcut şifrenizi girin!", TLoginField::Password};
        }
        if (Blank(AInput.NewPassword)) {
            return {"Lütfen yeni şifrenizi girin!", TLoginField::NewPassword};
        }
        if (Utf16Length(AInput.NewPassword) < 4) {
            return {"Yeni şifre en az 4 karakter olmalıdır!", TLoginField::NewPassword};
        }
        if (AInput.NewPassword != AInput.ConfirmPassword) {
            return {"Yeni şifreler eşleşmiyor!", TLoginField::ConfirmPassword};
        }
        break;
    }
    return {};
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
