// key init / key export / decrypt and sealed tasks, run as the real program:
// the passphrase only ever in an environment variable, in no output, log,
// journal or stored file; what is sealed opens with the real `age` alone.
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "persistence/RememberedPassphrase.h"
#include "platform/Crypto.h"
#include "security/AuthManager.h"
#include "support/CliProgram.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using KeyCliTest = TCliFixture;

// Holds letters outside ASCII and is well over the eight-character minimum, so accepting it also
// shows that multi-byte text survives the trip through an environment variable.
const std::string kPassphrase = "Çok gizli mühür parolası";

// Every file under the folder, read whole, as one text.
std::string AllFilesUnder(const fs::path& AFolder) {
    // The contents are joined with no separator, because callers only search the text for a
    // passphrase. A folder that can't be opened sets ec and gives an empty text instead of
    // throwing.
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(AFolder, ec)) {
        if (entry.is_regular_file()) {
            text += ReadFileBytes(entry.path());
        }
    }
    return text;
}

} // namespace

// Each row gives the arguments, the extra environment and a piece of the expected error. The rows
// share one fixture folder, so the "no key" row for a sealed task depends on the earlier key init
// rows all being refused. "kısa", for example, has four characters and stops at the minimum of
// eight.
TEST_F(KeyCliTest, UsageErrorsChangeNothing) {
    struct TCase {
        std::vector<std::string> Args;
        platform::EnvironmentAdditions Environment;
        const char* Error;
    } cases[] = {
        {{"key"}, {}, "key init ya da key export bekleniyor."},
        {{"key", "init"}, {}, "Şifreleme parolası --passphrase-env"},
        {{"key", "init", "--passphrase", "x"}, {}, "Bilinmeyen seçenek: --passphrase"},
        {{"key", "init", "--passphrase-env", "KESTRIVO_YOK"},
         {},
         "\"KESTRIVO_YOK\" ortam değişkeni tanımlı değil"},
        {{"key", "init", "--passphrase-env", "P"}, {{"P", "kısa"}}, "en az 8 karakter"},
        {{"key", "export", "--passphrase-env", "P"}, {{"P", kPassphrase}}, "key export --out <dosya> ister."},
        {{"decrypt", "--out", "x"}, {}, "decrypt <dosya> --out <dosya>"},
        {{"decrypt", "a.age", "--passphrase-env", "P"}, {{"P", kPassphrase}}, "decrypt --out <dosya> ister."},
        // A sealed task needs the key first.
        {{"task", "add", "--name", "Şifreli", "--type", "oracle", "--database", "ORCL", "--target", "yedek",
          "--encrypt", "yes"},
         {},
         "Şifreleme anahtarı yok"},
        {{"task", "add", "--name", "Şifreli", "--type", "oracle", "--database", "ORCL", "--target", "yedek",
          "--encrypt", "belki"},
         {},
         "--encrypt yes ya da no ister"},
    };
    for (const TCase& c : cases) {
        TCliRun run = Cli(c.Args, c.Environment);
        EXPECT_EQ(run.Code, 2u) << c.Error << ": " << run.Err;
        // Only a part of the message is matched, so the wording around it may change without
        // breaking the row.
        EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    }
    // Checked once after the loop: a key or config file left behind by any row fails here.
    EXPECT_FALSE(fs::exists(FBase / "Config" / "SealIdentity.age"));
    EXPECT_FALSE(fs::exists(ConfigFile()));
}

// Follows one key through its life: made, exported, used by a task, then used to open the result.
// Each opened copy is compared by SHA-256 with the plain hash that the run recorded in the
// history, so no unsealed reference file is needed.
TEST_F(KeyCliTest, ASealedTaskKeepsOnlySealedFilesThatAgeAndDecryptOpen) {
    if (!platform::CryptoAvailable()) {
        // The Windows build says so and makes no key.
        TCliRun init = Cli({"key", "init", "--passphrase-env", "P"}, {{"P", kPassphrase}});
        EXPECT_EQ(init.Code, 2u);
        EXPECT_NE(init.Err.find(platform::kNoCryptoText), std::string::npos) << init.Err;
        EXPECT_FALSE(fs::exists(FBase / "Config" / "SealIdentity.age"));
        return;
    }
    const platform::EnvironmentAdditions pass = {{"KESTRIVO_PAROLA", kPassphrase}};
    TCliRun init = Cli({"key", "init", "--passphrase-env", "KESTRIVO_PAROLA"}, pass);
    ASSERT_EQ(init.Code, 0u) << init.Err;
    EXPECT_NE(init.Out.find("Alıcı (açık anahtar): age1"), std::string::npos) << init.Out;
    // Even the right passphrase must not make a second key: replacing the first would leave files
    // already sealed to it without the identity that opens them.
    TCliRun again = Cli({"key", "init", "--passphrase-env", "KESTRIVO_PAROLA"}, pass);
    EXPECT_EQ(again.Code, 2u);
    EXPECT_NE(again.Err.find("zaten var"), std::string::npos) << again.Err;

    const fs::path exported = FBase / "disarida" / "anahtar.txt";
    fs::create_directories(exported.parent_path());
    TCliRun key =
        Cli({"key", "export", "--out", PathToUtf8(exported), "--passphrase-env", "KESTRIVO_PAROLA"}, pass);
    ASSERT_EQ(key.Code, 0u) << key.Err;

    TCliRun add = Cli({"task", "add", "--name", "Şifreli Gece", "--type", "oracle", "--database", "ORCL",
                       "--target", Target("Şifreli Gece"), "--encrypt", "yes"});
    ASSERT_EQ(add.Code, 0u) << add.Err;
    TCliRun show = Cli({"task", "show", "Şifreli Gece", "--json"});
    EXPECT_EQ(nlohmann::json::parse(show.Out)["encrypt"], true) << show.Out;

    // No passphrase is passed here and none is remembered yet, so sealing has to work without it;
    // only opening asks for it.
    TCliRun run = Cli({"run", "Şifreli Gece"});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    const std::vector<fs::path> files = FilesIn("Şifreli Gece");
    // Exactly one file, so a plain archive left beside the sealed one would fail the test.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".age") << files[0];
    EXPECT_NE(run.Out.find(PathToUtf8(files[0])), std::string::npos) << run.Out;

    TCliRun history = Cli({"history", "--json"});
    ASSERT_EQ(history.Code, 0u) << history.Err;
    const nlohmann::json record = nlohmann::json::parse(history.Out)[0];
    EXPECT_EQ(record["outcome"], "success");
    const std::string plainSha = record["files"][0]["plain_sha256"];
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // hash. "sha256" covers the sealed bytes as stored, "plain_sha256" the content before sealing.
    EXPECT_EQ(RunShell("sha256sum '" + files[0].string() + "'").Output.substr(0, 64),
              record["files"][0]["sha256"]);

    // Opened by the command, and by age alone with the exported key.
    const fs::path opened = FBase / "acilan.zip";
    TCliRun wrong =
        Cli({"decrypt", PathToUtf8(files[0]), "--out", PathToUtf8(opened), "--passphrase-env", "P"},
            {{"P", "başka bir parola"}});
    // A wrong passphrase ends with 1, while a missing one ends with 2, as the run without the
    // option shows below.
    EXPECT_EQ(wrong.Code, 1u);
    EXPECT_NE(wrong.Err.find("Şifreleme parolası yanlış"), std::string::npos) << wrong.Err;
    // Has to come before the successful decrypt, which writes to this same path.
    EXPECT_FALSE(fs::exists(opened));
    TCliRun decrypt = Cli(
        {"decrypt", PathToUtf8(files[0]), "--out", PathToUtf8(opened), "--passphrase-env", "KESTRIVO_PAROLA"},
        pass);
    ASSERT_EQ(decrypt.Code, 0u) << decrypt.Err;
    EXPECT_EQ(RunShell("sha256sum '" + opened.string() + "'").Output.substr(0, 64), plainSha);
    // age gets the exported key file and no passphrase. If it failed, sha256sum would still print
    // a hash, but of the wrong bytes, and the comparison would catch it.
    TShellResult age =
        RunShell("age -d -i '" + exported.string() + "' '" + files[0].string() + "' | sha256sum");
    EXPECT_EQ(age.Output.substr(0, 64), plainSha) << age.Output;

    // Without --passphrase-env: the passphrase the window remembered on this
    // device, and only while it is remembered.
    const fs::path reopened = FBase / "yeniden.zip";
    // The same arguments run three times, before storing, while remembered and after forgetting,
    // so only the remembered state can change the outcome.
    const std::vector<std::string> noEnv = {"decrypt", PathToUtf8(files[0]), "--out", PathToUtf8(reopened)};
    TCliRun none = Cli(noEnv);
    EXPECT_EQ(none.Code, 2u);
    EXPECT_NE(none.Err.find("Şifreleme parolası --passphrase-env <DEĞİŞKEN> ile verilmeli."),
              std::string::npos)
        << none.Err;
    TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
    auto config = std::make_unique<TConfigManager>(PathToUtf8(ConfigFile()), auth);
    // Stored from the test's own process, so the program can learn of it only through what was
    // saved outside that process.
    TRememberedPassphrase(*config, auth).Store(kPassphrase);
    TCliRun remembered = Cli(noEnv);
    ASSERT_EQ(remembered.Code, 0u) << remembered.Err;
    EXPECT_EQ(RunShell("sha256sum '" + reopened.string() + "'").Output.substr(0, 64), plainSha);
    // The output of the remembered run must go, or the last check that nothing was written would
    // find this old file.
    fs::remove(reopened);
    // Forgetting goes through a manager newly built on the config file, not the one made before
    // the program ran again. Both use the same auth object, which must outlive them.
    config = std::make_unique<TConfigManager>(PathToUtf8(ConfigFile()), auth);
    TRememberedPassphrase(*config, auth).Forget();
    TCliRun forgotten = Cli(noEnv);
    EXPECT_EQ(forgotten.Code, 2u);
    EXPECT_NE(forgotten.Err.find("--passphrase-env"), std::string::npos) << forgotten.Err;
    EXPECT_FALSE(fs::exists(reopened));

    // The passphrase is nowhere the program wrote or printed.
    std::string everything = AllFilesUnder(FBase / "Config") + AllFilesUnder(FBase / "Logs") +
                             ReadFileBytes(exported) + init.Out + init.Err + key.Out + key.Err + run.Out +
                             run.Err + decrypt.Out + decrypt.Err + wrong.Out + wrong.Err + history.Out +
                             remembered.Out + remembered.Err;
    // The mistyped passphrase is searched for as well, since an error message could echo it just
    // as easily as the right one.
    EXPECT_EQ(everything.find(kPassphrase), std::string::npos);
    EXPECT_EQ(everything.find("başka bir parola"), std::string::npos);
}
