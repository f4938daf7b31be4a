/*
 * Runs the account store against real files in a temporary folder and checks both what it holds in
 * memory and the bytes it leaves on disk. A TAuthManager reads its file on construction, so a test
 * first puts the file in place, then builds the manager, and builds a second one to see what was
 * really saved. Refusals arrive as exceptions whose Turkish text is compared, while trouble during
 * loading shows only in the log and in files set aside. Where a time reaches a file or its name,
 * the clock is fixed before the manager is built.
 */
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "security/AuthManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {
// Has to be the salt in the golden file, because the byte comparison finds it there and swaps it
// for the new one.
const std::string kGoldenSalt = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
// Belongs to the golden salt and password. The damaged-file cases also use it as a well-formed
// hash, so that another member is what makes the file unusable.
const std::string kGoldenHash = "88bb885166ce5e59783e57c871da0b79a358042552b810cdf83a2c5c9ff0fd30";

// Each test gets a fresh fixture, so no account, key or log entry carries over. Members are built
// in the order declared: key folder and logger are in place before the folder and outlast it.
class AuthManagerTest : public ::testing::Test {
protected:
    std::string AuthFile() const { return PathToUtf8(FDir / "Config/auth.json"); }
    void WriteAuth(const std::string& bytes) const { WriteFileBytes(FDir / "Config/auth.json", bytes); }
    std::string ReadAuth() const { return ReadFileBytes(FDir / "Config/auth.json"); }
    // Dereferences the parse result unchecked, so call it only when the file is known to hold
    // valid JSON, as after a successful SetCredentials.
    TJson StoredAuth() const { return *ParseJsonText(ReadAuth()); }

    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TTempDir FDir;
};

// Compares the whole text, not a part of it. An exception of another type passes through and fails
// the test, while a missing one is recorded and lets the test go on.
void ExpectError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const EKestrivoError& e) {
        EXPECT_EQ(e.what(), message);
    }
}
} // namespace

// The name "admin" is only a default for display: with no stored hash neither an empty password
// nor "admin" gets in. Asking all this must not create the folder either.
TEST_F(AuthManagerTest, NoFileIsFirstRun) {
    TAuthManager auth(AuthFile());
    EXPECT_TRUE(auth.IsFirstRun());
    EXPECT_EQ(auth.Username(), "admin");
    EXPECT_EQ(auth.PasswordHint(), "");
    EXPECT_FALSE(auth.ValidateCredentials("admin", ""));
    EXPECT_FALSE(auth.ValidateCredentials("admin", "admin"));
    EXPECT_FALSE(fs::exists(FDir / "Config"));
}

// Loads a known file, saves the same account again and expects the same bytes apart from salt and
// hash. This pins member order, spacing and the escaping of quotes and Turkish letters.
TEST_F(AuthManagerTest, GoldenFileIsReadAndWrittenByteForByte) {
    std::string golden = ReadFileBytes(TestSourceFolder() / "security/data/auth.json");
    WriteAuth(golden);
    // A time written by the save would differ on every run, so the clock has to be fixed for a
    // comparison of the whole file.
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 14, 5, 9));
    {
        TAuthManager auth(AuthFile());
        EXPECT_FALSE(auth.IsFirstRun());
        EXPECT_EQ(auth.Username(), "Yönetici");
        EXPECT_EQ(auth.PasswordHint(), "İlk okulum \"Atatürk\" / 1990");
        // The hash is SHA-256 over the UTF-8 of password and salt, in lower-case hex.
        EXPECT_TRUE(auth.ValidateCredentials("Yönetici", "Parola/2026"));
        EXPECT_FALSE(auth.ValidateCredentials("Yönetici", "parola/2026"));

        ASSERT_TRUE(auth.SetCredentials("Yönetici", "Parola/2026", "İlk okulum \"Atatürk\" / 1990"));
    }
    TJson stored = StoredAuth();
    std::string salt = stored["password_salt"];
    std::string hash = stored["password_hash"];
    EXPECT_NE(salt, kGoldenSalt);
    // The expected text is the golden one with the old salt and hash replaced by those just
    // stored, so a difference anywhere else fails.
    EXPECT_EQ(ReadAuth(), StringReplaceAll(StringReplaceAll(golden, kGoldenSalt, salt), kGoldenHash, hash));
    // A fresh manager has only the file to go by, which proves that the new salt and hash belong
    // together.
    EXPECT_TRUE(TAuthManager(AuthFile()).ValidateCredentials("Yönetici", "Parola/2026"));

    // Owner-only, as the platform writes private files.
    fs::path reference = FDir / "reference";
    // The expected permissions come from a file written the same way instead of a fixed number, so
    // the check also holds where permission bits work differently.
    platform::WriteFileAtomically(reference, "x", true);
    EXPECT_EQ(fs::status(FDir / "Config/auth.json").permissions(), fs::status(reference).permissions());
}

// Empty, blank and "{}" files are not damage: they stay where they are, unchanged, and leave no
// log entry.
TEST_F(AuthManagerTest, FilesWithoutAnAccountMeanFirstRunSilently) {
    for (const std::string& content : {std::string("{}"), std::string(""), std::string(" \r\n\t")}) {
        WriteAuth(content);
        TAuthManager auth(AuthFile());
        EXPECT_TRUE(auth.IsFirstRun()) << content;
        EXPECT_EQ(auth.Username(), "admin");
        EXPECT_FALSE(auth.ValidateCredentials("admin", ""));
        EXPECT_EQ(ReadAuth(), content);
    }
    EXPECT_EQ(FLog.Contents().find("Auth"), std::string::npos);
}

// Whatever a file holds that is no usable account is kept aside before a
// first setup may overwrite it, each under a name of its own even within
// the same second, and the half-read account is forgotten.
TEST_F(AuthManagerTest, DamagedFilesAreSetAsideBeforeAFirstSetup) {
    // With the clock standing still all seven files want the same name, so the numbering must tell
    // them apart: the first has no suffix, the second ends in "-2", the last in "-7".
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 8, 0, 0));
    // Empty details mean only that no error entry is looked for, not that none may exist. The last
    // case nests 100000 arrays, which reading has to survive without exhausting the stack.
    struct Case {
        std::string content;
        std::string details; // of the error entry, when the file parsed
    } cases[] = {
        {"\xEF\xBB\xBF[1,2]", ""},
        {"\"metin\"", ""},
        {R"({"username": true, "password_hash": ")" + kGoldenHash + R"(", "password_salt": "x"})",
         "\"username\" alanının değeri geçersiz"},
        {R"({"username": "veli", "password_hash": {"x": 1}, "password_hint": "ipucu"})",
         "\"password_hash\" alanının değeri geçersiz"},
        {R"({"username": "veli", "password_hash": ")" + kGoldenHash + R"(", "password_salt": ["x"]})",
         "\"password_salt\" alanının değeri geçersiz"},
        {R"({"username": null, "password_hash": ""})", ""},
        {"{\"username\":" + std::string(100000, '[') + std::string(100000, ']') + "}", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Cut to 80 bytes, since the nested case is over 200000 bytes long.
        SCOPED_TRACE(c.content.substr(0, 80));
        WriteAuth(c.content);
        TAuthManager auth(AuthFile());
        EXPECT_TRUE(auth.IsFirstRun());
        // Some cases carry "veli" and a hint that are readable by themselves. Defaults here show
        // that a failure in a later member also discards those read before it.
        EXPECT_EQ(auth.Username(), "admin");
        EXPECT_EQ(auth.PasswordHint(), "");
        std::string aside = AuthFile() + ".bad-20261215_080000" + (n == 0 ? "" : "-" + std::to_string(n + 1));
        ++n;
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), c.content);
        // The file is moved, not copied, so its old place is free for the setup below.
        EXPECT_FALSE(fs::exists(PathFromUtf8(AuthFile())));
        std::string log = FLog.Contents();
        EXPECT_NE(
            log.find("UYARI - Auth: Kimlik bilgileri dosyası okunamadı, kenara alındı: " + aside + "\r\n"),
            std::string::npos);
        if (!c.details.empty()) {
            EXPECT_NE(log.find("HATA - Auth: Kimlik bilgileri yüklenemedi\r\n  Detay: " + c.details),
                      std::string::npos);
        }
        // The same manager must still be able to do the first setup, and doing so must leave the
        // file set aside alone.
        ASSERT_TRUE(auth.SetCredentials("ali", "yeni parola", ""));
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), c.content);
    }
}

// The text breaks off before the value of the hash, so nothing in it can be parsed, unlike the
// cases above where a single member is wrong.
TEST_F(AuthManagerTest, UnparsableFileIsSetAsideBeforeItCanBeOverwritten) {
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 8, 0, 0));
    WriteAuth("{\"username\": \"ali\", \"password_hash\": ");
    TAuthManager auth(AuthFile());
    EXPECT_TRUE(auth.IsFirstRun());
    EXPECT_EQ(auth.Username(), "admin");
    std::string aside = AuthFile() + ".bad-20261215_080000";
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), "{\"username\": \"ali\", \"password_hash\": ");
    EXPECT_FALSE(fs::exists(PathFromUtf8(AuthFile())));
    std::string log = FLog.Contents();
    EXPECT_NE(log.find("UYARI - Auth: Kimlik bilgileri dosyası okunamadı, kenara alındı: " + aside),
              std::string::npos)
        << log;
    ASSERT_TRUE(auth.SetCredentials("ali", "yeni parola", ""));
    EXPECT_TRUE(fs::exists(PathFromUtf8(aside)));
}

// A non-empty hash alone makes an account. A missing name becomes "admin", a null hint becomes
// empty, and a number as salt is tolerated, whereas an array there counts as damage.
TEST_F(AuthManagerTest, MembersAreReadWithTheirDefaults) {
    WriteAuth(R"({"password_hash": "abc", "password_salt": 12, "password_hint": null, "created_date": 5})");
    TAuthManager auth(AuthFile());
    EXPECT_FALSE(auth.IsFirstRun());
    EXPECT_EQ(auth.Username(), "admin");
    EXPECT_EQ(auth.PasswordHint(), "");
    EXPECT_EQ(FLog.Contents().find("Auth"), std::string::npos);

    // Comes after the log check because this content is set aside with a warning, which would put
    // "Auth" in the log.
    WriteAuth(R"({"username": null, "password_hash": ""})");
    EXPECT_TRUE(TAuthManager(AuthFile()).IsFirstRun());
}

// Four spaces are long enough but count as empty, and "ğüş" is three characters in six bytes, so a
// byte count would wrongly accept it.
TEST_F(AuthManagerTest, ValidationMessagesLeaveTheFileUntouched) {
    TAuthManager auth(AuthFile());
    ASSERT_TRUE(auth.SetCredentials("admin", "ilk parola", "ipucu"));
    std::string before = ReadAuth();
    struct Case {
        std::string user, password, message;
    } cases[] = {
        {"", "parola", "Kullanıcı adı boş olamaz!"},
        {" \t ", "parola", "Kullanıcı adı boş olamaz!"},
        {"admin", "", "Şifre boş olamaz!"},
        {"admin", "    ", "Şifre boş olamaz!"},
        {"admin", "abc", "Şifre en az 4 karakter olmalıdır!"},
        {"admin", "ğüş", "Şifre en az 4 karakter olmalıdır!"}, // counted in characters, not bytes
    };
    // Each attempt brings a new hint, so a value taken over before the checks were done would show
    // up in PasswordHint below.
    for (const auto& c : cases) {
        ExpectError([&] { auth.SetCredentials(c.user, c.password, "yeni ipucu"); }, c.message);
    }
    EXPECT_EQ(ReadAuth(), before);
    EXPECT_EQ(auth.PasswordHint(), "ipucu");
    EXPECT_TRUE(auth.ValidateCredentials("admin", "ilk parola"));

    // Only emptiness is checked after trimming; the length counts the untrimmed text.
    ASSERT_TRUE(auth.SetCredentials("admin", "   a", ""));
    EXPECT_TRUE(auth.ValidateCredentials("admin", "   a"));
    EXPECT_FALSE(auth.ValidateCredentials("admin", "a"));
    EXPECT_TRUE(auth.SetCredentials("admin", "😀😀", "")); // two surrogate pairs: four characters
}

// The outer spaces are part of the name: they are stored and must be typed again. Folding applies
// to the name only, so "Parola" does not match "parola".
TEST_F(AuthManagerTest, UserNamesFoldOnlyAsciiCapitals) {
    TAuthManager auth(AuthFile());
    ASSERT_TRUE(auth.SetCredentials("  Yönetici İdris ", "parola", ""));
    EXPECT_FALSE(auth.IsFirstRun());
    EXPECT_EQ(auth.Username(), "  Yönetici İdris ");
    EXPECT_TRUE(auth.ValidateCredentials("  YöNETICI İDRIS ", "parola"));
    EXPECT_FALSE(auth.ValidateCredentials("  yönetici idris ", "parola")); // İ is no ASCII capital
    EXPECT_FALSE(auth.ValidateCredentials("Yönetici İdris", "parola"));
    EXPECT_FALSE(auth.ValidateCredentials("  Yönetici İdris ", "Parola"));
    EXPECT_EQ(StoredAuth()["username"], "  Yönetici İdris ");
}

TEST_F(AuthManagerTest, SameAccountTwiceGetsNewSaltAndHash) {
    TAuthManager auth(AuthFile());
    ASSERT_TRUE(auth.SetCredentials("admin", "aynı parola", ""));
    TJson first = StoredAuth();
    ASSERT_TRUE(auth.SetCredentials("admin", "aynı parola", ""));
    TJson second = StoredAuth();
    EXPECT_NE(first["password_salt"], second["password_salt"]);
    EXPECT_NE(first["password_hash"], second["password_hash"]);
    std::string salt = second["password_salt"];
    // The same form as kGoldenSalt: 36 characters of a GUID and two braces.
    EXPECT_EQ(salt.size(), 38u);
    std::string hash = second["password_hash"];
    // SHA-256 gives 32 bytes, written as two hex digits each.
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The comparison is exact: the same hash in upper case never matches.
    std::string text = ReadAuth();
    WriteAuth(StringReplaceAll(text, hash, AsciiUpperCase(hash)));
    TAuthManager upper(AuthFile());
    // An altered hash still counts as an account, so it locks the user out and does not reopen the
    // first setup.
    EXPECT_FALSE(upper.IsFirstRun());
    EXPECT_FALSE(upper.ValidateCredentials("admin", "aynı parola"));
}

// The refused attempts must leave file and password as they were. The accepted one replaces salt
// and hash but keeps the name's spelling and the hint.
TEST_F(AuthManagerTest, ChangePassword) {
    TAuthManager auth(AuthFile());
    ASSERT_TRUE(auth.SetCredentials("Admin", "eski parola", "kedimin adı"));
    std::string before = ReadAuth();
    ExpectError([&] { auth.ChangePassword("yanlış", "yeni parola"); }, "Mevcut şifre hatalı!");
    ExpectError([&] { auth.ChangePassword("eski parola", "  "); }, "Yeni şifre boş olamaz!");
    ExpectError([&] { auth.ChangePassword("eski parola", "yen"); }, "Yeni şifre en az 4 karakter olmalıdır!");
    EXPECT_EQ(ReadAuth(), before);
    EXPECT_TRUE(auth.ValidateCredentials("admin", "eski parola"));

    ASSERT_TRUE(auth.ChangePassword("eski parola", "yeni parola"));
    EXPECT_NE(StoredAuth()["password_salt"], ParseJsonText(before)->at("password_salt"));
    // Read back from disk, because the first manager could answer correctly from memory even if
    // the file were incomplete.
    TAuthManager reloaded(AuthFile());
    EXPECT_EQ(reloaded.Username(), "Admin");
    EXPECT_EQ(reloaded.PasswordHint(), "kedimin adı");
    EXPECT_TRUE(reloaded.ValidateCredentials("ADMIN", "yeni parola"));
    EXPECT_FALSE(reloaded.ValidateCredentials("admin", "eski parola"));
}

// A folder at the file's path makes the save fail on any platform, and loading treats it as no
// account.
TEST_F(AuthManagerTest, FailedSaveIsReportedAndKeepsFirstRun) {
    fs::create_directories(FDir / "Config/auth.json"); // a folder where the file should be
    TAuthManager auth(AuthFile());
    ASSERT_TRUE(auth.IsFirstRun());
    try {
        auth.SetCredentials("admin", "parola", "ipucu");
        ADD_FAILURE() << "no error";
    } catch (const EKestrivoError& e) {
        // Only the beginning is compared, since the rest depends on the cause; ExpectError would
        // demand the full text.
        EXPECT_TRUE(StartsWith(e.what(), "Kimlik bilgileri kaydedilemedi: ")) << e.what();
    }
    // First run stays true although the new password already validates: the flag follows what was
    // saved, not what is in memory.
    EXPECT_TRUE(auth.IsFirstRun());
    EXPECT_EQ(auth.PasswordHint(), "ipucu"); // the new values stay in memory
    EXPECT_TRUE(auth.ValidateCredentials("admin", "parola"));
}

TEST_F(AuthManagerTest, EncryptAndDecryptData) {
    TAuthManager auth(AuthFile());
    EXPECT_EQ(auth.EncryptData(""), "");
    EXPECT_EQ(auth.DecryptData(""), "");
    std::string form = auth.EncryptData("sa şifresi");
    EXPECT_FALSE(form.empty());
    EXPECT_EQ(auth.DecryptData(form), "sa şifresi");
    // Text that is no protected form gives the same empty result as empty input, without an
    // exception, so a caller cannot tell the two apart.
    EXPECT_EQ(auth.DecryptData("elle yazılmış"), "");
    EXPECT_FALSE(fs::exists(FDir / "Config")); // protection needs no account file
}
