// The program's key pair: made once under a passphrase, the identity kept as
// an age passphrase file the real `age` opens, exported as an identity file
// `age` uses.
#include "security/SealKeys.h"

#include "backup/ClientTool.h"
#include "core/StrUtils.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "security/AgeFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The exponent of the work factor: 2^10 is 1024 against 2^18 or 262144, so each use costs 256
// times less.
constexpr int kTestLogN = 10; // the real one (18) takes a second per use
// The space and the "ö" make sure that the passphrase survives quoting, the environment and UTF-8
// on its way to other programs.
const std::string kPassphrase = "Gizli söz 2026";

// Runs an outside tool and returns its exit code. Normal output is dropped, and the error text
// goes to AError, replacing what was there, so that a failed assertion can print it.
uint32_t RunQuoted(const std::vector<std::string>& AArguments,
                   const platform::EnvironmentAdditions& AEnvironment, std::string& AError) {
    std::string line;
    for (const std::string& argument : AArguments) {
        line += (line.empty() ? "" : " ") + QuoteCommandArgument(argument);
    }
    platform::CapturedRun run = platform::RunHiddenProcessCaptured(line, AEnvironment, {}, 4096);
    AError = run.errorText;
    return run.exitCode;
}

} // namespace

// Follows one key folder from empty to filled. A failed Init must leave no key behind, and a
// successful one cannot be repeated.
TEST(SealKeys, MadeOnceUnderThePassphrase) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    TTempDir dir;
    TSealKeys keys(dir / "Config");
    EXPECT_FALSE(keys.Exists());
    EXPECT_NE(ErrorText([&] { keys.Recipient(); }).find("önce şifreleme parolasını belirleyin"),
              std::string::npos);
    // "kısa" has only four characters. The check comes before any file is written, as the next
    // line confirms.
    EXPECT_NE(ErrorText([&] { keys.Init("kısa", kTestLogN); }).find("en az 8 karakter"), std::string::npos);
    EXPECT_FALSE(keys.Exists());

    const std::string recipient = keys.Init(kPassphrase, kTestLogN);
    EXPECT_TRUE(keys.Exists());
    EXPECT_EQ(keys.Recipient(), recipient);
    const std::string identity = keys.Identity(kPassphrase);
    // Deriving the public half from the unlocked identity proves that the two belong together.
    EXPECT_EQ(AgeRecipientOf(identity), recipient);
    // The identity must not stand readable in the file, or the passphrase would protect nothing.
    EXPECT_EQ(ReadFileBytes(keys.IdentityFile()).find(identity), std::string::npos);
    // Masked to the permission bits, this is read and write for the owner and nothing for anyone
    // else.
    EXPECT_EQ(fs::status(keys.IdentityFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(ErrorText([&] { keys.Identity("Yanlış parola"); }), "Şifreleme parolası yanlış");
    // A second key pair would leave every earlier backup unopenable.
    const std::string before = ReadFileBytes(keys.IdentityFile());
    EXPECT_NE(ErrorText([&] { keys.Init("Başka bir parola", kTestLogN); }).find("zaten var"),
              std::string::npos);
    // Compares the bytes, since a rewritten file could still report that a key exists.
    EXPECT_EQ(ReadFileBytes(keys.IdentityFile()), before);
    EXPECT_EQ(keys.Recipient(), recipient);
}

TEST(SealKeys, RealAgeOpensTheKeyFileAndUsesTheExport) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    TTempDir dir;
    TSealKeys keys(dir / "Config");
    const std::string recipient = keys.Init(kPassphrase, kTestLogN);

    // The stored key is an age passphrase file.
    std::string error;
    // The passphrase travels in the environment variable PASS and not among the arguments.
    ASSERT_EQ(RunQuoted({"python3", PathToUtf8(TestSourceFolder() / "security" / "age_passphrase.py"), "PASS",
                         "-d", "-o", PathToUtf8(dir / "opened-key.txt"), PathToUtf8(keys.IdentityFile())},
                        {{"PASS", kPassphrase}}, error),
              0u)
        << error;
    // Comparing whole lists also demands that the opened file holds exactly one identity.
    EXPECT_EQ(AgeIdentitiesInText(ReadFileBytes(dir / "opened-key.txt")),
              std::vector<std::string>{keys.Identity(kPassphrase)});

    // The export opens a sealed backup with age alone.
    keys.ExportIdentity(dir / "anahtar.txt", kPassphrase);
    EXPECT_EQ(fs::status(dir / "anahtar.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    WriteFileBytes(dir / "yedek.sql", "CREATE TABLE müşteri;\n");
    // Sealing needs only the recipient, and opening needs only the exported file, so the round
    // trip shows that the export works without this program or the passphrase.
    AgeSealFile(dir / "yedek.sql", dir / "yedek.sql.age", recipient);
    ASSERT_EQ(RunQuoted({"age", "-d", "-i", PathToUtf8(dir / "anahtar.txt"), "-o",
                         PathToUtf8(dir / "opened.sql"), PathToUtf8(dir / "yedek.sql.age")},
                        {}, error),
              0u)
        << error;
    EXPECT_EQ(ReadFileBytes(dir / "opened.sql"), "CREATE TABLE müşteri;\n");

    // Never over an existing file, nor with a wrong passphrase.
    EXPECT_NE(ErrorText([&] { keys.ExportIdentity(dir / "anahtar.txt", kPassphrase); }).find("zaten var"),
              std::string::npos);
    EXPECT_EQ(ErrorText([&] { keys.ExportIdentity(dir / "other.txt", "Yanlış parola"); }),
              "Şifreleme parolası yanlış");
    // The passphrase is checked before the target is created, so a refused export leaves no empty
    // file.
    EXPECT_FALSE(fs::exists(dir / "other.txt"));
}

// Length is counted in characters: seven Turkish letters take 14 bytes and are still too short,
// while eight are enough. The check is static and needs no key folder.
TEST(SealKeys, ANewPassphraseMustBeTypedTwiceAlikeAndLongEnough) {
    struct TCase {
        std::string Passphrase, Again;
        const char* Problem; // nullptr: taken
    } cases[] = {
        {"Gizli söz 2026", "Gizli söz 2026", nullptr},
        {"şğüöçıİĞ", "şğüöçıİĞ", nullptr}, // eight letters, though more bytes
        {"Gizli söz 2026", "Gizli söz 2025", "Şifreleme parolası ile tekrarı aynı değil"},
        {"Gizli söz 2026", "", "Şifreleme parolası ile tekrarı aynı değil"},
        {"şğüöçıİ", "şğüöçıİ", "Şifreleme parolası en az 8 karakter olmalıdır"},
        {"", "", "Şifreleme parolası en az 8 karakter olmalıdır"},
    };
    for (const TCase& c : cases) {
        std::optional<std::string> problem = TSealKeys::NewPassphraseProblem(c.Passphrase, c.Again);
        if (c.Problem == nullptr) {
            EXPECT_FALSE(problem.has_value()) << c.Passphrase << ": " << problem.value_or("");
        } else {
            EXPECT_EQ(problem.value_or("(taken)"), c.Problem) << c.Passphrase;
        }
    }
}
