/*
 * Keeps one user account in memory and in a JSON file, and passes other secrets through
 * ProtectString and UnprotectString. The constructor loads the file and decides whether this is a
 * first run, which holds as long as no password hash is known. SetCredentials is the one path that
 * changes and saves the account, with ChangePassword going through it after checking the old
 * password. Checks run against the salted hash in memory, so the plain password is never stored.
 */
#include "security/AuthManager.h"
#include "security/LoginRules.h"

#include "core/DateTimeUtils.h"
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "security/ProtectedString.h"

namespace {
constexpr const char* kCategory = "Auth";
constexpr const char* kDefaultUsername = "admin";
// Counted with Utf16Length, not in bytes, so Turkish letters that take two bytes in UTF-8 do not
// make a short password look longer. ValidateLoginInput repeats the limit as a literal 4 and the
// messages name it, so they change together.
constexpr size_t kMinPasswordLength = 4;
} // namespace

TAuthManager::TAuthManager(const std::string& AConfigFile)
    : FUsername(kDefaultUsername), FConfigFile(AConfigFile) {
    FIsFirstRun = !FileExists(FConfigFile);
    if (!FIsFirstRun) {
        LoadCredentials();
        // A file that gave no hash, whether blank, "{}" or just set aside, leads to the first
        // setup like a missing one.
        if (FPasswordHash.empty()) {
            FIsFirstRun = true;
        }
    }
}

TAuthManager::~TAuthManager() = default;

std::string TAuthManager::GenerateSalt() {
    return platform::NewGuidString();
}

// The salt is appended to the password before hashing; changing this order or the lower-case
// digits would make every stored hash stop matching. Each byte gives two digits, high half first:
// 0xAF becomes "af", so 32 bytes make 64 characters.
std::string TAuthManager::HashPassword(const std::string& APassword, const std::string& ASalt) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned char b : platform::Sha256(APassword + ASalt)) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0F]);
    }
    return hex;
}

void TAuthManager::LoadCredentials() {
    if (!FileExists(FConfigFile)) {
        return;
    }
    RemoveStaleTemporaryFiles(FConfigFile);
    bool usable = false;
    // Separates a file with nothing to lose (blank, or an empty JSON object) from one with
    // unusable content. Only the latter is set aside; a read or parse that throws leaves this
    // false, so the file is kept.
    bool holdsNothing = false;
    try {
        std::string text = ReadTextFile(FConfigFile);
        std::optional<TJson> root;
        holdsNothing = Trim(text).empty();
        if (!holdsNothing) {
            root = ParseJsonText(text);
            holdsNothing = root && root->is_object() && root->empty();
        }
        if (root && root->is_object() && !root->empty()) {
            FUsername = JsonReadString(*root, "username", kDefaultUsername);
            FPasswordHash = JsonReadString(*root, "password_hash", "");
            FPasswordSalt = JsonReadString(*root, "password_salt", "");
            FPasswordHint = JsonReadString(*root, "password_hint", "");
            // An object without a hash cannot log anyone in, so it counts as unreadable even when
            // the user name was read.
            usable = !FPasswordHash.empty();
        }
    } catch (const std::exception& e) {
        LogQuietly(llError, kCategory, "Kimlik bilgileri yüklenemedi", e.what());
        usable = false;
    }
    if (usable || holdsNothing) {
        return;
    }
    // A first setup would overwrite the file: whatever it holds is kept aside
    // first, and the half-read account is forgotten.
    FUsername = kDefaultUsername;
    FPasswordHash.clear();
    FPasswordSalt.clear();
    FPasswordHint.clear();
    try {
        std::string aside = SetAsideUnreadableFile(FConfigFile);
        LogQuietly(llWarning, kCategory, "Kimlik bilgileri dosyası okunamadı, kenara alındı: " + aside);
    } catch (const std::exception& e) {
        // A failure to move the file is only logged, so the constructor still finishes, with an
        // empty account and a first run.
        LogQuietly(llError, kCategory, "Kimlik bilgileri yüklenemedi", e.what());
    }
}

// Writes the whole object anew from the fields, so keys not listed here are dropped. The date is
// the moment of this save, and LoadCredentials does not read it.
void TAuthManager::SaveCredentials() {
    TJson root = TJson::object();
    root["username"] = FUsername;
    root["password_hash"] = FPasswordHash;
    root["password_salt"] = FPasswordSalt;
    root["password_hint"] = FPasswordHint;
    root["created_date"] = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now(), UserFormatSettings());
    ReplaceFileContent(FConfigFile, FormatJsonFile(root));
}

bool TAuthManager::SetCredentials(const std::string& AUsername, const std::string& APassword,
                                  const std::string& AHint) {
    // The checks come before any field is touched, so refused input leaves the account as it was.
    // Blankness is judged on trimmed text but length on the raw text: "a" followed by three spaces
    // passes both.
    if (Trim(AUsername).empty()) {
        throw EKestrivoError("Kullanıcı adı boş olamaz!");
    }
    if (Trim(APassword).empty()) {
        throw EKestrivoError("Şifre boş olamaz!");
    }
    if (Utf16Length(APassword) < kMinPasswordLength) {
        throw EKestrivoError("Şifre en az 4 karakter olmalıdır!");
    }
    if (HintRevealsPassword(AHint, APassword)) {
        throw EKestrivoError("Şifre ipucu şifrenin kendisini içeremez!");
    }
    try {
        FUsername = AUsername;
        FPasswordHint = AHint;
        // A new salt for each save gives the same password a different hash; it must be set before
        // HashPassword uses it.
        FPasswordSalt = GenerateSalt();
        FPasswordHash = HashPassword(APassword, FPasswordSalt);
        SaveCredentials();
        FIsFirstRun = false;
        return true;
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Kimlik bilgileri kaydedilemedi", e);
    }
}

bool TAuthManager::ValidateCredentials(const std::string& AUsername, const std::string& APassword) const {
    // Without an account nothing matches, not even an empty password.
    if (FPasswordHash.empty()) {
        return false;
    }
    if (!SameTextAscii(AUsername, FUsername)) {
        return false;
    }
    return HashPassword(APassword, FPasswordSalt) == FPasswordHash;
}

bool TAuthManager::ChangePassword(const std::string& AOldPassword, const std::string& ANewPassword) {
    // The account's own name is passed, so the outcome rests on the old password alone. With no
    // account this fails too. SetCredentials repeats the later checks; they stand here for the
    // wording about the new password.
    if (!ValidateCredentials(FUsername, AOldPassword)) {
        throw EKestrivoError("Mevcut şifre hatalı!");
    }
    if (Trim(ANewPassword).empty()) {
        throw EKestrivoError("Yeni şifre boş olamaz!");
    }
    if (Utf16Length(ANewPassword) < kMinPasswordLength) {
        throw EKestrivoError("Yeni şifre en az 4 karakter olmalıdır!");
    }
    // The old hint goes when it would give the new password away.
    return SetCredentials(FUsername, ANewPassword,
                          HintRevealsPassword(FPasswordHint, ANewPassword) ? std::string() : FPasswordHint);
}

std::string TAuthManager::EncryptData(const std::string& AData) const {
    if (AData.empty()) {
        return std::string();
    }
    try {
        return ProtectString(AData);
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Veri şifreleme hatası", e);
    }
}

std::string TAuthManager::DecryptData(const std::string& AEncryptedData) const {
    if (AEncryptedData.empty()) {
        return std::string();
    }
    try {
        return UnprotectString(AEncryptedData);
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Veri çözme hatası", e);
    }
}
