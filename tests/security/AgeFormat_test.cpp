// Sealed files in the age format: round trips of every chunk shape, the real
// `age` tool opening ours and ours opening its files (X25519 and passphrase),
// and damaged or foreign files refused with nothing left behind.
#include "security/AgeFormat.h"

#include "backup/ClientTool.h"
#include "core/StrUtils.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A fast work factor for the passphrases only this program reads back.
constexpr int kTestLogN = 10;

// Makes repeatable bytes with a linear congruential generator, so the same size and seed give the
// same data. Each character is the top byte of the state, because the low bits of such a generator
// repeat quickly. The added 1 keeps seed 0 usable: the state goes from 1 to 1015568748, whose top
// byte is 60, the character '<'.
std::string Pattern(size_t ASize, unsigned ASeed = 1) {
    std::string bytes(ASize, '\0');
    uint32_t state = ASeed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What the tests need from a finished tool. Its standard output is not kept, so a test that wants
// it has to send it to a file.
struct TAgeRun {
    uint32_t ExitCode = 0;
    std::string Error;
};

// Runs a program with its arguments quoted, the environment added.
TAgeRun RunTool(const std::vector<std::string>& AArguments,
                const platform::EnvironmentAdditions& AEnvironment = {}) {
    std::string line;
    for (const std::string& argument : AArguments) {
        line += (line.empty() ? "" : " ") + QuoteCommandArgument(argument);
    }
    platform::CapturedRun run = platform::RunHiddenProcessCaptured(line, AEnvironment, {}, 4096);
    return {run.exitCode, run.errorText};
}

// `age` with its passphrase typed at the terminal prompt it insists on.
TAgeRun RunAgeWithPassphrase(std::vector<std::string> AArguments, const std::string& APassphrase) {
    // The command line carries only the name of the variable; the passphrase itself travels in the
    // environment added below. The script goes in front of age's own arguments.
    AArguments.insert(AArguments.begin(),
                      {"python3", PathToUtf8(TestSourceFolder() / "security" / "age_passphrase.py"),
                       "KESTRIVO_TEST_AGE_PASSPHRASE"});
    return RunTool(AArguments, {{"KESTRIVO_TEST_AGE_PASSPHRASE", APassphrase}});
}

// Seals in memory for a single recipient, so tests can cut and alter the sealed bytes before
// trying to open them.
std::string Seal(const std::string& APlain, const std::string& ARecipient) {
    std::istringstream in(APlain);
    std::ostringstream out;
    AgeEncrypt(in, out, {ARecipient});
    return out.str();
}

std::string Open(const std::string& ASealed, const TAgeKeys& AKeys) {
    return AgeDecryptBytes(ASealed, AKeys);
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave only the helper, and the test would run on. It therefore has to come first in each
// test that needs keys.
#define REQUIRE_CRYPTO()                                                                                     \
    if (!platform::CryptoAvailable()) {                                                                      \
        GTEST_SKIP() << "no cryptographic library in this build";                                            \
    }

} // namespace

TEST(AgeFormat, KeysHaveAgesTextFormsAndReadBack) {
    REQUIRE_CRYPTO();
    const TAgeKeyPair pair = AgeNewKeyPair();
    EXPECT_TRUE(StartsWith(pair.Identity, "AGE-SECRET-KEY-1"));
    // 32 key bytes are 256 bits, which take 52 characters of five bits, and the Bech32 checksum
    // adds 6. With the 16-character prefix that makes 74; the recipient's 4-character prefix makes
    // 62.
    EXPECT_EQ(pair.Identity.size(), 74u);
    EXPECT_TRUE(StartsWith(pair.Recipient, "age1"));
    EXPECT_EQ(pair.Recipient.size(), 62u);
    EXPECT_TRUE(AgeIsRecipient(pair.Recipient));
    EXPECT_EQ(AgeRecipientOf(pair.Identity), pair.Recipient);
    EXPECT_NE(AgeNewKeyPair().Identity, pair.Identity);

    std::string changed = pair.Recipient;
    // Both letters belong to the Bech32 alphabet, so the altered text stays well formed and only
    // its checksum is wrong. The condition ensures that the character really changes.
    changed[10] = changed[10] == 'q' ? 'p' : 'q';
    EXPECT_FALSE(AgeIsRecipient(changed)); // the checksum catches a typo
    // Bech32 itself allows text entirely in capitals, but recipients are accepted here only in the
    // lower case they are written in.
    EXPECT_FALSE(AgeIsRecipient(AsciiUpperCase(pair.Recipient)));
    EXPECT_FALSE(AgeIsRecipient(pair.Identity));
    // A recipient given where an identity belongs is an error and yields no key.
    EXPECT_NE(ErrorText([&] { AgeRecipientOf(pair.Recipient); }), "");

    const std::string file = AgeIdentityFileText(pair.Identity, "2026-12-15T02:00:00+03:00");
    // The comment lines of an identity file are passed over. Any other unknown line is an error,
    // and so is a file without a single identity, so a wrong file is not taken for an empty key
    // list.
    EXPECT_EQ(AgeIdentitiesInText(file), std::vector<std::string>{pair.Identity});
    EXPECT_NE(ErrorText([&] { AgeIdentitiesInText(file + "something else\n"); }), "");
    EXPECT_NE(ErrorText([] { AgeIdentitiesInText("# only a comment\n"); }), "");
}

TEST(AgeFormat, RoundTripsEveryChunkShape) {
    REQUIRE_CRYPTO();
    const TAgeKeyPair pair = AgeNewKeyPair();
    const TAgeKeyPair other = AgeNewKeyPair();
    // Covers an empty input, a single byte, both sides of a chunk boundary, an exact multiple and
    // a multiple with a remainder. The boundary cases show whether the right chunk is marked as
    // the last.
    for (size_t size : {size_t{0}, size_t{1}, kAgeChunkSize - 1, kAgeChunkSize, kAgeChunkSize + 1,
                        3 * kAgeChunkSize, 3 * kAgeChunkSize + 17}) {
        const std::string plain = Pattern(size, static_cast<unsigned>(size));
        const std::string sealed = Seal(plain, pair.Recipient);
        // Rounds up, so one byte over a chunk gives two chunks. Empty input still has one chunk,
        // which holds only its tag.
        const size_t chunks = size == 0 ? 1 : (size + kAgeChunkSize - 1) / kAgeChunkSize;
        // The header ends with the line that starts with "---". The search finds that line, then
        // the newline after it, and the payload begins one byte further on.
        const size_t header = sealed.find('\n', sealed.find("\n---") + 1) + 1;
        // After the header come a 16-byte nonce, the data, and a 16-byte tag for each chunk. An
        // empty input therefore takes 32 bytes beyond its header.
        EXPECT_EQ(sealed.size(), header + 16 + size + 16 * chunks) << size;
        // The key that does not fit comes first, so opening has to go on to the next identity
        // instead of giving up.
        EXPECT_EQ(Open(sealed, {{other.Identity, pair.Identity}, {}}), plain) << size;

        std::istringstream in(plain);
        std::ostringstream out;
        // Uses a passphrase with a space and letters outside ASCII. scrypt's cost is a power of
        // two, here 2^10 = 1024, which keeps the seven rounds quick.
        AgeEncryptWithPassphrase(in, out, "Gizli söz", kTestLogN);
        EXPECT_EQ(Open(out.str(), {{}, "Gizli söz"}), plain) << size;
    }
}

TEST(AgeFormat, RealAgeOpensOurFiles) {
    REQUIRE_CRYPTO();
    TTempDir dir;
    const TAgeKeyPair pair = AgeNewKeyPair();
    WriteFileBytes(dir / "key.txt", AgeIdentityFileText(pair.Identity, "2026-12-15T02:00:00+03:00"));
    const std::string plain = Pattern(3 * kAgeChunkSize + 5);
    WriteFileBytes(dir / "yedek.dump", plain);

    const TAgeSealedFile sealed = AgeSealFile(dir / "yedek.dump", dir / "yedek.dump.age", pair.Recipient);
    // Both digests are worked out again independently, one from the bytes in memory and one from
    // the file on disk, so the result must describe the finished file.
    EXPECT_EQ(sealed.PlainSha256, platform::Sha256Hex(platform::Sha256(plain)));
    EXPECT_EQ(sealed.SealedSha256, platform::Sha256Hex(platform::Sha256OfFile(dir / "yedek.dump.age")));
    EXPECT_EQ(sealed.SealedSize, static_cast<int64_t>(fs::file_size(dir / "yedek.dump.age")));
    // Nothing may remain under the .part name once sealing has succeeded.
    EXPECT_FALSE(fs::exists(dir / "yedek.dump.age.part"));
    EXPECT_EQ(fs::status(dir / "yedek.dump.age").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // age gets our identity file as it was written, so this checks the file's text form along with
    // the sealed format.
    TAgeRun run = RunTool({"age", "--decrypt", "-i", PathToUtf8(dir / "key.txt"), "-o",
                           PathToUtf8(dir / "age-opened"), PathToUtf8(dir / "yedek.dump.age")});
    ASSERT_EQ(run.ExitCode, 0u) << run.Error;
    EXPECT_EQ(ReadFileBytes(dir / "age-opened"), plain);

    // The public key age derives from our identity file is ours.
    run = RunTool({"sh", "-c", "age-keygen -y \"$1\" > \"$2\"", "sh", PathToUtf8(dir / "key.txt"),
                   PathToUtf8(dir / "recipient.txt")});
    ASSERT_EQ(run.ExitCode, 0u) << run.Error;
    // age-keygen ends its output with a newline, which is trimmed before comparing.
    EXPECT_EQ(Trim(ReadFileBytes(dir / "recipient.txt")), pair.Recipient);

    // A passphrase file of ours, typed at age's prompt.
    WriteFileBytes(dir / "secret.age", AgeEncryptBytesWithPassphrase(plain, "Çok gizli parola", kTestLogN));
    run = RunAgeWithPassphrase(
        {"--decrypt", "-o", PathToUtf8(dir / "age-secret"), PathToUtf8(dir / "secret.age")},
        "Çok gizli parola");
    ASSERT_EQ(run.ExitCode, 0u) << run.Error;
    EXPECT_EQ(ReadFileBytes(dir / "age-secret"), plain);
}

TEST(AgeFormat, WeOpenRealAgesFiles) {
    REQUIRE_CRYPTO();
    TTempDir dir;
    TAgeRun run = RunTool({"age-keygen", "-o", PathToUtf8(dir / "age-key.txt")});
    ASSERT_EQ(run.ExitCode, 0u) << run.Error;
    // age-keygen writes comment lines around the key, so the parser has to pass over text it did
    // not produce and still find exactly one identity.
    const std::vector<std::string> identities = AgeIdentitiesInText(ReadFileBytes(dir / "age-key.txt"));
    ASSERT_EQ(identities.size(), 1u);
    const std::string recipient = AgeRecipientOf(identities[0]);

    for (size_t size : {size_t{0}, kAgeChunkSize, 2 * kAgeChunkSize + 3}) {
        const std::string plain = Pattern(size, 7);
        WriteFileBytes(dir / "plain", plain);
        // Clears the files of the round before, since AgeOpenFile refuses an output that already
        // exists. In the first round there is nothing to remove, which fs::remove does not treat
        // as an error.
        fs::remove(dir / "x25519.age");
        fs::remove(dir / "opened");
        run = RunTool(
            {"age", "-r", recipient, "-o", PathToUtf8(dir / "x25519.age"), PathToUtf8(dir / "plain")});
        ASSERT_EQ(run.ExitCode, 0u) << run.Error;
        AgeOpenFile(dir / "x25519.age", dir / "opened", {identities, {}});
        EXPECT_EQ(ReadFileBytes(dir / "opened"), plain) << size;
    }

    // `age -p`: the passphrase alone, at age's own work factor.
    const std::string plain = Pattern(kAgeChunkSize + 9, 3);
    WriteFileBytes(dir / "plain", plain);
    run = RunAgeWithPassphrase({"-p", "-o", PathToUtf8(dir / "passphrase.age"), PathToUtf8(dir / "plain")},
                               "Kestrivo parola 2026");
    ASSERT_EQ(run.ExitCode, 0u) << run.Error;
    // Confirms that age really sealed the file with a passphrase, so the opening below tests that
    // path and not a key.
    EXPECT_NE(ReadFileBytes(dir / "passphrase.age").find("-> scrypt "), std::string::npos);
    AgeOpenFile(dir / "passphrase.age", dir / "opened-p", {{}, "Kestrivo parola 2026"});
    EXPECT_EQ(ReadFileBytes(dir / "opened-p"), plain);
}

TEST(AgeFormat, DamagedOrForeignFilesAreRefusedWithNothingLeft) {
    REQUIRE_CRYPTO();
    TTempDir dir;
    const TAgeKeyPair pair = AgeNewKeyPair();
    const TAgeKeyPair stranger = AgeNewKeyPair();
    const std::string plain = Pattern(3 * kAgeChunkSize + 100);
    const std::string sealed = Seal(plain, pair.Recipient);
    // Offset of the first sealed chunk: the end of the header plus the 16-byte nonce. The
    // alterations below count from here.
    const size_t payload = sealed.find('\n', sealed.find("\n---") + 1) + 1 + 16;
    // A full chunk as it lies in the file, its tag included. The plain text of three chunks and
    // 100 bytes makes three of these and a short fourth.
    const size_t chunk = kAgeChunkSize + 16;
    const std::string passphraseSealed = AgeEncryptBytesWithPassphrase(plain, "doğru parola", kTestLogN);

    std::string flipped = sealed;
    // Lands 100 bytes into the second chunk, so the first still verifies and the error must name
    // chunk 2.
    flipped[payload + chunk + 100] ^= 0x01;
    std::string flippedMac = sealed;
    // Changes the sixth character of the header's MAC, which follows "--- ". The result may or may
    // not still be base64, so the case below expects only the word that names the header.
    flippedMac[sealed.find("\n---") + 10] ^= 0x01;
    std::string swapped = sealed;
    // Both replacements copy from the untouched original; taking the second from the altered copy
    // would put the same chunk in both places. Each chunk is bound to its position, so chunk 1
    // already fails.
    swapped.replace(payload, chunk, sealed.substr(payload + chunk, chunk));
    swapped.replace(payload + chunk, chunk, sealed.substr(payload, chunk));

    const TAgeKeys keys{{pair.Identity}, {}};
    // Error is a fragment the message must contain. A cut at a chunk boundary leaves two chunks
    // that verify, but neither is marked as the last, so it has an error of its own. A cut within
    // a chunk fails as that chunk, and a trailing byte joins the short fourth one and spoils its
    // tag.
    struct TCase {
        const char* Name;
        std::string File;
        TAgeKeys Keys;
        const char* Error;
    } cases[] = {
        {"wrong passphrase", passphraseSealed, {{}, "yanlış parola"}, "Şifreleme parolası yanlış"},
        {"no passphrase", passphraseSealed, keys, "parola gerekli"},
        {"another key", sealed, {{stranger.Identity}, {}}, "Anahtar bu dosyayı açmıyor"},
        {"flipped byte", flipped, keys, "2. blok doğrulanamadı"},
        {"flipped header", flippedMac, keys, "başlığı"},
        {"swapped chunks", swapped, keys, "1. blok doğrulanamadı"},
        {"cut at a chunk", sealed.substr(0, payload + 2 * chunk), keys, "sonu kesilmiş"},
        {"cut in a chunk", sealed.substr(0, payload + chunk + 500), keys, "2. blok doğrulanamadı"},
        {"cut in the header", sealed.substr(0, 40), keys, "başlığı bozuk"},
        {"trailing bytes", sealed + "x", keys, "4. blok doğrulanamadı"},
        {"not age", plain, keys, "age biçiminde"},
        {"empty", "", keys, "age biçiminde"},
    };
    for (const TCase& c : cases) {
        WriteFileBytes(dir / "in.age", c.File);
        const std::string error = ErrorText([&] { AgeOpenFile(dir / "in.age", dir / "out", c.Keys); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << c.Name << ": " << error;
        // Several cases have good chunks ahead of the damage, so the failure comes when opening is
        // already under way. Neither the output nor its .part file may remain, and the next case
        // relies on that because it uses the same name.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.Name;
        EXPECT_FALSE(fs::exists(dir / "out.part")) << c.Name;
    }

    // An existing output is never replaced.
    WriteFileBytes(dir / "in.age", sealed);
    // The sealed file is intact and the key fits, so the existing output is the only reason left
    // to refuse.
    WriteFileBytes(dir / "out", "önceki");
    EXPECT_NE(ErrorText([&] { AgeOpenFile(dir / "in.age", dir / "out", keys); }).find("zaten var"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "out"), "önceki");
}

TEST(AgeFormat, SealingThatFailsLeavesNothing) {
    REQUIRE_CRYPTO();
    TTempDir dir;
    WriteFileBytes(dir / "plain", Pattern(1000));
    // Here the source is fine and the recipient is not; the second call turns that round with a
    // valid recipient and a missing source.
    EXPECT_NE(ErrorText([&] { AgeSealFile(dir / "plain", dir / "plain.age", "age1notakey"); }).find("alıcı"),
              std::string::npos);
    EXPECT_NE(ErrorText([&] {
                  AgeSealFile(dir / "missing", dir / "missing.age", AgeNewKeyPair().Recipient);
              }).find("okunamadı"),
              std::string::npos);
    // Looks for the final and the temporary name of both attempts, so a failure at either stage
    // would show.
    for (const char* name : {"plain.age", "plain.age.part", "missing.age", "missing.age.part"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "plain"));
}

TEST(AgeFormat, BuildWithoutLibrarySealsNothing) {
    // The opposite of REQUIRE_CRYPTO: this test runs only in a build that lacks the library.
    if (platform::CryptoAvailable()) {
        GTEST_SKIP() << "this build has the library";
    }
    TTempDir dir;
    WriteFileBytes(dir / "plain", "veri");
    const std::string error = ErrorText([&] {
        // The recipient is a fixed text because no key pair can be made in such a build, as the
        // check of AgeNewKeyPair below shows. Sealing must fail with the text about the missing
        // library and leave no file.
        AgeSealFile(dir / "plain", dir / "plain.age",
                    "age1qyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqs3290gq");
    });
    EXPECT_NE(error.find(platform::kNoCryptoText), std::string::npos) << error;
    EXPECT_NE(ErrorText([] { AgeNewKeyPair(); }).find(platform::kNoCryptoText), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "plain.age"));
    EXPECT_FALSE(fs::exists(dir / "plain.age.part"));
}
