// Destinations made, tested, listed and removed through the real
// kestrivo-cli (support/CliProgram.h), and a run that copies to one.
#include "cli/DestinationCommands.h"

#include "core/StrUtils.h"
#include "support/CliProgram.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class DestinationCommandsTest : public TCliFixture {
protected:
    // For commands expected to succeed and print JSON. The exit code check does not stop the test,
    // so after a failure whose output is no JSON the parse throws as well, and the test ends
    // there.
    nlohmann::json Json(const std::vector<std::string>& args) {
        TCliRun run = Cli(args);
        EXPECT_EQ(run.Code, 0u) << run.Err;
        return nlohmann::json::parse(run.Out);
    }
};

TEST_F(DestinationCommandsTest, BadInputIsRefusedInTheProgramsWordsAndChangesNothing) {
    // One destination has to be stored before the cases run: the duplicate name case collides with
    // it, and the unknown destination case expects it in the list of registered names.
    ASSERT_EQ(
        Cli({"dest", "add", "--name", "Paylaşım", "--type", "folder", "--path", PathToUtf8(FBase.Path())})
            .Code,
        0u);
    // Taken after the set-up, so the comparison at the end covers the refused commands alone.
    const std::string before = ReadFileBytes(ConfigFile());
    // Each case breaks one rule, and its message is the one for that rule. The name paylaşım
    // differs from the stored one only in its first letter's case and still counts as taken. The
    // last case names no destination, so giving up the local copy would leave the backup nowhere.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"dest", "add", "--name", "X", "--type", "ftp"}, "Bilinmeyen hedef türü: ftp"},
        {{"dest", "add", "--type", "folder", "--path", "/tmp"}, "dest add --name ve --type ister."},
        {{"dest", "add", "--name", "X", "--type", "folder", "--path", "/tmp", "--bucket", "b"},
         "--bucket folder hedefi için geçerli değil."},
        {{"dest", "add", "--name", "X", "--type", "s3", "--endpoint", "ftp://x", "--bucket", "b",
          "--access-key", "A", "--secret-env", "KESTRIVO_TEST_SECRET"},
         "S3 adresi http:// veya https:// ile başlamalıdır."},
        {{"dest", "add", "--name", "X", "--type", "s3", "--endpoint", "http://x", "--bucket", "b",
          "--access-key", "A", "--secret-env", "KESTRIVO_TEST_NO_SUCH_VARIABLE"},
         "\"KESTRIVO_TEST_NO_SUCH_VARIABLE\" ortam değişkeni tanımlı değil (--secret-env)."},
        {{"dest", "add", "--name", "X", "--type", "sftp", "--host", "h", "--user", "u", "--path", "/y"},
         "SFTP için bir parola veya bir anahtar dosyası gereklidir."},
        {{"dest", "add", "--name", "paylaşım", "--type", "folder", "--path", "/tmp"},
         "\"paylaşım\" adında bir hedef zaten mevcut!"},
        {{"dest", "remove", "Yok"}, "\"Yok\" adında bir hedef yok."},
        {{"task", "add", "--name", "G", "--type", "oracle", "--database", "ORCL", "--target", "/tmp",
          "--destination", "Yok"},
         "\"Yok\" adında bir hedef yok. Kayıtlı hedefler: Paylaşım"},
        {{"task", "add", "--name", "G", "--type", "oracle", "--database", "ORCL", "--target", "/tmp",
          "--keep-local", "no"},
         "Hedefi olmayan bir görev yerel kopyayı saklamak zorundadır"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        // The secret's variable is set for every case, so the S3 case with the bad address fails
        // on the address, and only the case naming another variable meets an undefined one.
        TCliRun run = Cli(c.args, {{"KESTRIVO_TEST_SECRET", "gizli"}});
        // Refused input ends with 2, unlike a destination that is stored but fails its test, which
        // ends with 1.
        EXPECT_EQ(run.Code, 2u);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    }
    // Compared byte for byte, so even a save that kept the same destinations but rewrote the file
    // differently would show.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
}

TEST_F(DestinationCommandsTest, AddTestListUseAndRemove) {
    const fs::path share = FBase.Path() / "Paylaşım";
    fs::create_directories(share);
    fs::create_directories(FBase.Path() / "Disk2");
    // The order matters: Paylaşım is added first, and the listing below is expected to show it at
    // index 0. The name Disk 2 also differs from its folder Disk2, so the two cannot be mixed up.
    for (const auto& [name, path] :
         {std::pair{"Paylaşım", share}, std::pair{"Disk 2", FBase.Path() / "Disk2"}}) {
        TCliRun add = Cli({"dest", "add", "--name", name, "--type", "folder", "--path", PathToUtf8(path)});
        ASSERT_EQ(add.Code, 0u) << add.Err;
    }
    TCliRun test = Cli({"dest", "test", "Paylaşım"});
    EXPECT_EQ(test.Code, 0u) << test.Err;
    EXPECT_NE(test.Out.find("Hedef denemesi başarılı: Paylaşım"), std::string::npos) << test.Out;
    EXPECT_TRUE(fs::is_empty(share)); // the probe is gone

    // The second destination is typed as disk 2, but the task is expected to show the stored
    // spelling, Disk 2. Giving up the local copy is accepted here because the task has
    // destinations.
    ASSERT_EQ(
        Cli({"task", "add", "--name", "Gece", "--type", "oracle", "--database", "ORCL", "--target",
             Target("Gece"), "--destination", "Paylaşım", "--destination", "disk 2", "--keep-local", "no"})
            .Code,
        0u);
    const nlohmann::json list = Json({"dests", "--json"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["location"], PathToUtf8(share));
    // The listing also works backwards from a destination to the tasks that use it.
    EXPECT_EQ(list[0]["tasks"], nlohmann::json::array({"Gece"}));
    const nlohmann::json task = Json({"task", "show", "Gece", "--json"});
    EXPECT_EQ(task["destinations"], nlohmann::json::array({"Paylaşım", "Disk 2"}));
    EXPECT_EQ(task["keep_local"], false);

    // Removing a destination that is in use is allowed: it is taken out of the task, and the
    // output names the tasks affected. Paylaşım stays, so the task still has somewhere to copy to
    // when it runs without a local copy.
    TCliRun remove = Cli({"dest", "remove", "Disk 2"});
    ASSERT_EQ(remove.Code, 0u) << remove.Err;
    EXPECT_NE(remove.Out.find("Şu görevler artık bu hedefe yüklemiyor: Gece"), std::string::npos)
        << remove.Out;
    EXPECT_EQ(Json({"task", "show", "Gece", "--json"})["destinations"], nlohmann::json::array({"Paylaşım"}));

    // The run copies its file there and, keeping no local copy, removes it here.
    TCliRun run = Cli({"run", "Gece"});
    ASSERT_EQ(run.Code, 0u) << run.Err << run.Out;
    std::vector<fs::path> copies;
    // The walk goes into subfolders because the copy is expected in a folder named after the task,
    // not directly in the share. Folders are skipped, so the count is of files alone.
    for (const auto& entry : fs::recursive_directory_iterator(share)) {
        if (entry.is_regular_file()) {
            copies.push_back(entry.path());
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].parent_path().filename(), "Gece");
    EXPECT_TRUE(FilesIn("Gece").empty());
}

TEST_F(DestinationCommandsTest, ASecretComesFromTheEnvironmentAndIsNeverShown) {
    TCliRun add = Cli({"dest", "add", "--name", "Bulut", "--type", "s3", "--endpoint", "http://127.0.0.1:9",
                       "--region", "eu-central-1", "--bucket", "yedek", "--prefix", "dükkan", "--access-key",
                       "AKIA", "--secret-env", "KESTRIVO_TEST_SECRET", "--path-style"},
                      {{"KESTRIVO_TEST_SECRET", "çok/gizli+anahtar"}});
    // A build without S3 must refuse the destination with exactly this line. That is checked
    // before the skip, so such a build still tests something.
    if (!TransportAvailable(TDestinationKind::S3)) {
        EXPECT_EQ(add.Err, "S3 uyumlu depolama bu yapıda kullanılamıyor.\n");
        GTEST_SKIP() << "this build reaches no S3 storage";
    }
    ASSERT_EQ(add.Code, 0u) << add.Err;
    const nlohmann::json list = Json({"dests", "--json"});
    ASSERT_EQ(list.size(), 1u);
    // The location is built from the bucket and the prefix, and the listing only says that a
    // secret is stored, not what it is.
    EXPECT_EQ(list[0]["location"], "s3://yedek/dükkan");
    EXPECT_EQ(list[0]["secret_stored"], true);
    TCliRun test = Cli({"dest", "test", "Bulut"}); // nothing listens there
    // The failed connection is wanted: it produces error text and log lines, which are searched
    // for the secret below.
    EXPECT_EQ(test.Code, 1u);
    // Gathers the places the secret could show up: the configuration file, both forms of the
    // listing, the test's two outputs and the log.
    const std::string everything = ReadFileBytes(ConfigFile()) + list.dump() + Cli({"dests"}).Out + test.Out +
                                   test.Err + ReadFileBytes(LogFile());
    EXPECT_EQ(everything.find("çok/gizli+anahtar"), std::string::npos);
}

TEST_F(DestinationCommandsTest, AFolderThatIsNotThereFailsTheTestInPlainWords) {
    // Adding does not require the folder to exist, as a disk may be plugged in later; its absence
    // is reported when the destination is tested.
    ASSERT_EQ(Cli({"dest", "add", "--name", "Disk", "--type", "folder", "--path",
                   PathToUtf8(FBase.Path() / "takılı değil")})
                  .Code,
              0u);
    TCliRun test = Cli({"dest", "test", "Disk"});
    EXPECT_EQ(test.Code, 1u);
    EXPECT_NE(test.Err.find("Hedef denemesi başarısız: Disk: Hedef klasör bulunamadı ya da erişilemiyor"),
              std::string::npos)
        << test.Err;
}

} // namespace
