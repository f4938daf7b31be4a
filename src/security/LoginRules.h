#pragma once
// The login dialog's rules without a window: what each mode shows, the input
// checks in their order with the message and the field that takes the focus,
// and the answer to "Şifremi Unuttum?".

#include <cstdint>
#include <string>

class TAuthManager;

enum TLoginMode { lmLogin, lmFirstSetup, lmChangePassword };

enum class TLoginField { None, Username, Password, NewPassword, ConfirmPassword, Hint };

// What a mode shows. A null label keeps the label's current text.
struct TLoginModeLayout {
    const char* Caption;
    bool ShowUsername;
    bool ShowPassword;
    bool ShowNewPassword;
    bool ShowConfirmPassword;
    bool ShowHint;
    const char* PasswordLabel;
    const char* NewPasswordLabel;
    const char* ConfirmPasswordLabel;
    const char* HintLabel;
    const char* LoginButton;
    bool ShowCancel;
    bool ShowForgot;
    int32_t WindowHeight;
};

const TLoginModeLayout& LoginModeLayout(TLoginMode AMode);

struct TLoginInput {
    std::string Username;
    std::string Password;
    std::string NewPassword;
    std::string ConfirmPassword;
    std::string Hint{};
};

// The first failing check of the mode; an empty message when all pass.
struct TLoginCheck {
    std::string Message;
    TLoginField Focus = TLoginField::None;
    bool Passed() const { return Message.empty(); }
};

TLoginCheck ValidateLoginInput(TLoginMode AMode, const TLoginInput& AInput);

// True when the hint holds the password, letter case aside (Turkish dotted and
// dotless i count as one letter): such a hint would hand the password to anyone
// who asks "Şifremi Unuttum?".
bool HintRevealsPassword(const std::string& AHint, const std::string& APassword);

// The answer to "Şifremi Unuttum?" for the typed user name: a hint is a
// success (green), the rest are errors (red); an empty name moves the focus
// to the user name.
struct TForgotAnswer {
    std::string Message;
    bool IsSuccess = false;
    bool FocusUsername = false;
};

TForgotAnswer ForgotPasswordAnswer(const std::string& ATypedUsername, const TAuthManager& AAuthManager);
