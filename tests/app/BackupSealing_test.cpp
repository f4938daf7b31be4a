// The seal step on real files: sealed with both digests and the plain files
// gone on every path, and the plain files of a killed sealed run removed at
// the next start while older backups stay.
#include "app/BackupSealing.h"

#include "core/StrUtils.h"
#include "platform/Crypto.h"
#include "platform/Sha256.h"
#include "security/AgeFormat.h"
#include "security/SealKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The letters outside ASCII send multi-byte UTF-8 text through both key calls, Init and Identity,
// which must be given the same passphrase.
const std::string kPassphrase = "Mühürlü parola";

// Writes the bytes first and then builds the record from them, so path and size agree with the
// disk when SealRunFiles starts. The last two strings stay empty: a digest that a test reads later
// can only have been filled in by the seal step.
TBackupFileRecord FileOf(const fs::path& APath, const std::string& ADatabase, const std::string& ABytes) {
    WriteFileBytes(APath, ABytes);
    return {ADatabase, PathToUtf8(APath), static_cast<int64_t>(ABytes.size()), "", ""};
}

} // namespace

TEST(BackupSealing, FilesAreSealedWithBothDigestsAndNoPlainFileStays) {
    if (!platform::CryptoAvailable()) {
        GTEST_SKIP() << "no cryptographic library in this build";
    }
    TTempDir dir;
    TSealKeys keys(dir / "Config");
    keys.Init(kPassphrase, 10);
    // Taken from the same keys that seal the run, so that the test can open a sealed file at the
    // end and compare its content, not just its name and digest.
    const std::string identity = keys.Identity(kPassphrase);

    TBackupResult result;
    result.Success = true;
    // The age format encrypts its payload in chunks of 64 KiB. 200000 bytes make three full chunks
    // (196608 bytes) and a fourth of 3392, while the second file with its 6 bytes fits into one.
    const std::string first(200000, 'm');
    result.Files = {FileOf(dir / "Görev_a_20261215.dump", "a", first),
                    FileOf(dir / "Görev_b_20261215.dump", "b", "ikinci")};
    // The result names its first file a second time here. Sealing has to change this path together
    // with the record's, or it would point to a plain file that is gone.
    result.BackupFilePath = result.Files[0].Path;
    SealRunFiles(result, keys);

    EXPECT_TRUE(result.Success) << result.ErrorMessage;
    // An assertion, because the lines below index Files[0] and Files[1] and must not run on a
    // shorter list.
    ASSERT_EQ(result.Files.size(), 2u);
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(dir / "Görev_a_20261215.dump.age"));
    int64_t total = 0;
    for (const TBackupFileRecord& file : result.Files) {
        EXPECT_TRUE(EndsWith(file.Path, ".dump.age")) << file.Path;
        // Cuts the four characters of ".age" off the sealed name to get the plain one:
        // "x.dump.age" gives "x.dump", which must no longer exist.
        EXPECT_FALSE(fs::exists(PathFromUtf8(file.Path.substr(0, file.Path.size() - 4)))) << file.Path;
        // Sha256 and Size describe the sealed file as it lies on disk, so both are measured again
        // from there. The digest of the content before sealing is kept apart in PlainSha256.
        EXPECT_EQ(file.Sha256, platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(file.Path))));
        EXPECT_EQ(file.Size, static_cast<int64_t>(fs::file_size(PathFromUtf8(file.Path))));
        total += file.Size;
    }
    // BackupSize has to follow the sealed sizes. The plain sum of 200006 bytes would be wrong
    // here, since age adds a header and authentication data to each file.
    EXPECT_EQ(result.BackupSize, total);
    EXPECT_EQ(result.Files[0].PlainSha256, platform::Sha256Hex(platform::Sha256(first)));
    AgeOpenFile(PathFromUtf8(result.Files[1].Path), dir / "opened", {{identity}, {}});
    EXPECT_EQ(ReadFileBytes(dir / "opened"), "ikinci");
    EXPECT_EQ(result.Files[1].PlainSha256, platform::Sha256Hex(platform::Sha256("ikinci")));
}

TEST(BackupSealing, AFailedSealFailsTheRunAndRemovesThePlainFiles) {
    TTempDir dir;
    TSealKeys keys(dir / "Config");
    const bool crypto = platform::CryptoAvailable();
    // Without the library this test still runs: no key is made, and the second case then expects
    // the refusal for the missing key.
    if (crypto) {
        keys.Init(kPassphrase, 10);
    }
    struct TCase {
        const char* Name;
        fs::path KeysFolder;
        bool SecondMissing;
        const char* Error;
        // How many file records are left in the result after the failure, that is, how many files
        // were sealed before it.
        size_t Kept;
    } cases[] = {
        {"no key made", dir / "Yok", false, "önce şifreleme parolasını belirleyin", 0},
        // Without the library no key can be made: the same refusal.
        {"second file gone", dir / "Config", true,
         crypto ? "Dosya okunamadı" : "önce şifreleme parolasını belirleyin", crypto ? 1u : 0u},
    };
    for (const TCase& c : cases) {
        TBackupResult result;
        result.Success = true;
        // Written anew for each case, because the case before has removed the plain files.
        result.Files = {FileOf(dir / "a.sql", "a", "birinci"), FileOf(dir / "b.sql", "b", "ikinci"),
                        FileOf(dir / "c.sql", "c", "üçüncü")};
        if (c.SecondMissing) {
            // Removed only after its record was made, so the run believes in a file it cannot
            // read. With the library a.sql is sealed by then and its record stays (Kept 1);
            // without it the missing key stops the run before the first file (Kept 0).
            fs::remove(dir / "b.sql");
        }
        SealRunFiles(result, TSealKeys(c.KeysFolder));
        EXPECT_FALSE(result.Success) << c.Name;
        EXPECT_NE(result.ErrorMessage.find("Yedek şifrelenemedi: "), std::string::npos) << c.Name;
        EXPECT_NE(result.ErrorMessage.find(c.Error), std::string::npos)
            << c.Name << ": " << result.ErrorMessage;
        EXPECT_EQ(result.Files.size(), c.Kept) << c.Name;
        // The list covers the three plain files, the half-written seal of the second and a seal of
        // the third, which must not be made after the second failed. a.sql.age is left out because
        // the second case may keep it.
        for (const char* plain : {"a.sql", "b.sql", "c.sql", "b.sql.age.part", "c.sql.age"}) {
            EXPECT_FALSE(fs::exists(dir / plain)) << c.Name << ": " << plain;
        }
        // Clears the one sealed file a case may leave. fs::remove just returns false when it is
        // not there, as after the first case.
        fs::remove(dir / "a.sql.age");
    }
}

TEST(BackupSealing, AKilledSealedRunsPlainFilesGoAtTheNextStart) {
    TTempDir dir;
    const fs::path marks = dir / "Config" / "Temp";
    const fs::path target = dir / "Yedek";
    fs::create_directories(target / "Gece_20261215_020000");
    TBackupTask task;
    task.SetTaskName("Gece");
    task.SetBackupPath(PathToUtf8(target));
    task.SetEncryptBackup(true);
    TBackupTask other;
    other.SetTaskName("Gündüz");
    other.SetBackupPath(PathToUtf8(target));

    // Written before the sealed run started: a backup of the task's unsealed days.
    WriteFileBytes(target / "Gece_20261201_020000.dump", "eski");
    // Set back by an hour so that the file is clearly older than the mark. Written only moments
    // before it, the two times could be too close to tell apart.
    fs::last_write_time(target / "Gece_20261201_020000.dump",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The mark has to come before the files of the run: what the task wrote after it counts as
    // left by the killed run, what is older stays.
    MarkSealingRun(task, marks);
    WriteFileBytes(target / "Gece_20261215_020000.dump", "düz");
    WriteFileBytes(target / "Gece_20261215_020000" / "Gece_stok_20261215_020000.sql", "düz");
    // Newer than the mark as well, but already sealed, so it must survive. The ".age.part" below
    // is an unfinished seal and has to go.
    WriteFileBytes(target / "Gece_20261214_020000.dump.age", "mühürlü");
    WriteFileBytes(target / "Gece_20261215_020000.sql.age.part", "yarım");
    WriteFileBytes(target / PathFromUtf8("Gündüz_20261215_020000.dump"), "başka görev");

    // Three go: the dump, the .sql in the run's own subfolder and the ".age.part". The other task
    // is passed in too and shares the folder, but it has no mark, so its plain file stays.
    const std::vector<std::string> removed = RemoveStalePlainFiles({&task, &other}, marks);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_FALSE(fs::exists(target / "Gece_20261215_020000.dump"));
    EXPECT_FALSE(fs::exists(target / "Gece_20261215_020000" / "Gece_stok_20261215_020000.sql"));
    EXPECT_FALSE(fs::exists(target / "Gece_20261215_020000.sql.age.part"));
    EXPECT_TRUE(fs::exists(target / "Gece_20261201_020000.dump"));
    EXPECT_TRUE(fs::exists(target / "Gece_20261214_020000.dump.age"));
    EXPECT_TRUE(fs::exists(target / PathFromUtf8("Gündüz_20261215_020000.dump")));
    // The mark is gone with them: the next start removes nothing more.
    WriteFileBytes(target / "Gece_20261216_020000.dump", "sonra");
    EXPECT_TRUE(RemoveStalePlainFiles({&task}, marks).empty());
    EXPECT_TRUE(fs::exists(target / "Gece_20261216_020000.dump"));

    // A run that ended normally takes its mark away.
    MarkSealingRun(task, marks);
    UnmarkSealingRun(task, marks);
    EXPECT_TRUE(RemoveStalePlainFiles({&task}, marks).empty());
    EXPECT_TRUE(fs::exists(target / "Gece_20261216_020000.dump"));
}
