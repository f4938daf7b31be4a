#pragma once
// The application's single local user account, kept in auth.json: user name,
// salted SHA-256 password hash, salt and hint. Also the protection service for
// the secrets other stores keep.

#include <string>

class TAuthManager {
public:
    // Applies the first-run rule: no file, or a file without a usable hash.
    explicit TAuthManager(const std::string& AConfigFile);
    virtual ~TAuthManager();

    TAuthManager(const TAuthManager&) = delete;
    TAuthManager& operator=(const TAuthManager&) = delete;

    // Creates or replaces the account and saves it; true, or raises.
    bool SetCredentials(const std::string& AUsername, const std::string& APassword, const std::string& AHint);
    bool ValidateCredentials(const std::string& AUsername, const std::string& APassword) const;
    // Replaces the password of the account; the hint stays. True, or raises.
    bool ChangePassword(const std::string& AOldPassword, const std::string& ANewPassword);

    // The protected form of the text and back; a failing protection call
    // gives the empty string, never an error.
    std::string EncryptData(const std::string& AData) const;
    std::string DecryptData(const std::string& AEncryptedData) const;

    bool IsFirstRun() const { return FIsFirstRun; }
    const std::string& Username() const { return FUsername; }
    const std::string& PasswordHint() const { return FPasswordHint; }

private:
    static std::string GenerateSalt();
    static std::string HashPassword(const std::string& APassword, const std::string& ASalt);
    void LoadCredentials();
    void SaveCredentials();

    std::string FUsername;
    std::string FPasswordHash;
    std::string FPasswordSalt;
    std::string FPasswordHint;
    std::string FConfigFile;
    bool FIsFirstRun = true;
};
