// The platform facilities on the real OS: Linux natively, Windows under wine.
#include "platform/AtomicFile.h"
#include "platform/FileAppend.h"
#include "platform/Guid.h"
#include "platform/LocalTime.h"
#include "platform/Regional.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

TEST(Platform, GuidHasRegistryFormAndIsUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = platform::NewGuidString();
        // Stops the test on a wrong length, because the fixed positions read below need all 38
        // characters: two braces around 36.
        ASSERT_EQ(g.size(), 38u);
        EXPECT_EQ(g[0], '{');
        EXPECT_EQ(g[37], '}');
        for (size_t k = 1; k < 37; ++k) {
            // Counted with the opening brace at 0, the digit groups of 8, 4, 4, 4 and 12 lie at
            // 1-8, 10-13, 15-18, 20-23 and 25-36, which leaves these four places for the dashes.
            if (k == 9 || k == 14 || k == 19 || k == 24) {
                EXPECT_EQ(g[k], '-') << g;
            } else {
                // isxdigit takes both cases, so the second half refuses a to f. The casts matter
                // because these functions are undefined for a negative char.
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[k])) &&
                            !std::islower(static_cast<unsigned char>(g[k])))
                    << g;
            }
        }
        // insert reports false in second when the value is already in the set, so a single repeat
        // among the 200 fails here.
        EXPECT_TRUE(seen.insert(g).second);
    }
}

TEST(Platform, ExecutablePathNamesThisProgram) {
    auto exe = platform::ExecutablePath();
    EXPECT_TRUE(exe.is_absolute());
    // Looks for the name anywhere in the file name, so an ending such as .exe does not matter.
    EXPECT_NE(exe.filename().string().find("test_platform"), std::string::npos);
}

TEST(Platform, EnvironmentAndComputerName) {
    EXPECT_FALSE(platform::GetEnv("KESTRIVO_SURELY_UNSET_VARIABLE").has_value());
    auto path = platform::GetEnv("PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->empty());
    EXPECT_FALSE(platform::ComputerName().empty());
    EXPECT_EQ(platform::UserDataFolder().filename().string(), "Kestrivo");
}

TEST(Platform, SetEnvSetsAndRemoves) {
    const std::string name = "KESTRIVO_TEST_SETENV";
    platform::SetEnv(name, "Günlük değer");
    // Letters outside ASCII must come back unchanged, which a conversion through a narrow code
    // page could spoil.
    EXPECT_EQ(platform::GetEnv(name), std::optional<std::string>("Günlük değer"));
    platform::SetEnv(name, std::nullopt);
    // Removed means no value at all; a variable left behind with empty text would fail here.
    EXPECT_FALSE(platform::GetEnv(name).has_value());
    platform::SetEnv(name, std::nullopt); // removing what is not there is no error
}

TEST(Platform, PathCharacters) {
    EXPECT_TRUE(platform::IsValidPathText("Yedekler/Günlük"));
    // The length is passed because the literal alone would stop at the zero byte and leave the
    // harmless path "a".
    EXPECT_FALSE(platform::IsValidPathText(std::string("a\0b", 3)));
}

TEST(Platform, LocalNowIsPlausible) {
    auto now = platform::LocalNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.hour, 23);
}

TEST(Platform, LocaleComparisonIgnoresCase) {
    EXPECT_EQ(platform::CompareTextUserLocale("Sales", "sales"), 0);
    // Plain byte order would fail this one: 'S' is 0x53 and comes before 'm', 0x6d.
    EXPECT_LT(platform::CompareTextUserLocale("master", "Sales"), 0);
    EXPECT_GT(platform::CompareTextUserLocale("model", "MASTER"), 0);
    // Case must also be ignored for letters of more than one byte in UTF-8, where folding byte by
    // byte in ASCII would find a difference.
    EXPECT_EQ(platform::CompareTextUserLocale("ÇAĞŞÖÜ", "çağşöü"), 0);
    EXPECT_NE(platform::CompareTextUserLocale("a", "ab"), 0);
}

TEST(Platform, RegionalFormatsWhenPresentAreComplete) {
    // No answer is accepted too, as the user may have no locale chosen; once there is one, none of
    // these three fields may be empty.
    if (auto r = platform::UserRegionalFormats()) {
        EXPECT_FALSE(r->shortDateFormat.empty());
        EXPECT_FALSE(r->longTimeFormat.empty());
        EXPECT_FALSE(r->decimalSeparator.empty());
    } else {
        SUCCEED() << "no user locale chosen";
    }
}

namespace {

namespace fs = std::filesystem;

// Binary mode keeps Windows from turning line ends or stopping at a Ctrl-Z, so the tests compare
// the exact bytes.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are written out before the function returns.
void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// True where files carry POSIX modes: there a private file keeps group and
// others out (Windows reports the owner's rights for everyone).
bool HasPosixModes(const fs::path& dir) {
    // Finds out by trying: writes a private file into the folder, which must exist, and looks
    // whether others still have any right to it. The probe is removed again.
    platform::WriteFileAtomically(dir / "mode-probe", "x", true);
    bool posix = (fs::status(dir / "mode-probe").permissions() & fs::perms::others_all) == fs::perms::none;
    fs::remove(dir / "mode-probe");
    return posix;
}

} // namespace

TEST(Platform, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    testing_support::TTempDir tmp;
    const fs::path& dir = tmp.Path();
    auto file = dir / "config.json";
    platform::WriteFileAtomically(file, "first", true);
    // A rename leaves the old file to whoever still has it; writing in place
    // would change what the link sees.
    fs::create_hard_link(file, dir / "link");
    // Eight bytes with a zero at the seventh place, so a write that stopped at the zero would
    // leave only "second".
    platform::WriteFileAtomically(file, std::string("second\0x", 8), true);
    EXPECT_EQ(ReadAll(file), std::string("second\0x", 8));
    EXPECT_EQ(ReadAll(dir / "link"), "first");
    fs::remove(dir / "link");
    // With the link gone only config.json may remain; a temporary file left by either write would
    // make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_THROW(platform::WriteFileAtomically(dir / "missing" / "x", "y", false), std::runtime_error);

    // A file that is not private gets what the umask leaves, as any new file does.
    WriteAll(dir / "plain", "x");
    platform::WriteFileAtomically(dir / "backup.zip", "x", false);
    // Both files are made by this process under the same umask, so they are compared with each
    // other and no fixed mode is expected.
    EXPECT_EQ(fs::status(dir / "backup.zip").permissions(), fs::status(dir / "plain").permissions());
}

TEST(Platform, CreateAtomicallyNeverReplaces) {
    testing_support::TTempDir tmp;
    auto file = tmp / "DataProtection.key";
    EXPECT_TRUE(platform::CreateFileAtomically(file, "first", true));
    // An existing file is an answer of false and not an exception, and the first content stays.
    // The count below shows that the refused attempt leaves no temporary file either.
    EXPECT_FALSE(platform::CreateFileAtomically(file, "second", true));
    EXPECT_EQ(ReadAll(file), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);
}

TEST(Platform, SetAsideNeverReplacesAnEarlierCopy) {
    testing_support::TTempDir tmp;
    auto file = tmp / "auth.json";
    auto aside = tmp / "auth.json.bad-20261215_080000";
    WriteAll(file, "one");
    // The path returned is the one really used. Each move takes auth.json away, so it is written
    // anew before the next one; the taken name then gets -2, and after that -3.
    EXPECT_EQ(platform::MoveFileAside(file, aside), aside);
    WriteAll(file, "two");
    EXPECT_EQ(platform::MoveFileAside(file, aside), tmp / "auth.json.bad-20261215_080000-2");
    WriteAll(file, "three");
    EXPECT_EQ(platform::MoveFileAside(file, aside), tmp / "auth.json.bad-20261215_080000-3");
    EXPECT_EQ(ReadAll(aside), "one");
    EXPECT_EQ(ReadAll(tmp / "auth.json.bad-20261215_080000-2"), "two");
    EXPECT_FALSE(fs::exists(file));
    // The third move left no auth.json, and a missing source is an error.
    EXPECT_THROW(platform::MoveFileAside(file, aside), std::runtime_error);
}

TEST(Platform, StaleTemporaryFilesAreRemovedAndHeldOnesKept) {
    testing_support::TTempDir tmp;
    // Two minutes back is past the minute that Windows waits, so age does not protect any of the
    // four files below; what is kept of them is kept for its name.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // Old enough to count as left behind everywhere (Windows waits a minute).
    for (const char* name :
         {"config.json.tmp-left", "other.json.tmp-left", "config.json.bad-20261215_080000", "config.json"}) {
        WriteAll(tmp / name, name);
        fs::last_write_time(tmp / name, old);
    }
    WriteAll(tmp / "config.json.tmp-held", "yazılıyor");
    {
        // The holder lives only in this block: the file is in use during the cleanup and released
        // before the checks and the removal of the folder.
        testing_support::TFileLockHolder writer(tmp / "config.json.tmp-held");
        platform::RemoveStaleTemporaryFiles(tmp / "config.json");
    }
    EXPECT_FALSE(fs::exists(tmp / "config.json.tmp-left"));
    // Kept are the temporary file in use, one that belongs to other.json, the copy set aside and
    // config.json itself.
    for (const char* name :
         {"config.json.tmp-held", "other.json.tmp-left", "config.json.bad-20261215_080000", "config.json"}) {
        EXPECT_TRUE(fs::exists(tmp / name)) << name;
    }
}

TEST(Platform, PrivateFoldersAreTheOwnersAlone) {
    testing_support::TTempDir tmp;
    platform::CreatePrivateFolders(tmp / "a" / "b");
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));
    platform::CreatePrivateFolders(tmp / "a" / "b"); // already there: nothing to do
    if (HasPosixModes(tmp.Path())) {
        // The mask drops bits outside the nine rwx ones, such as a set-group-ID bit inherited from
        // the parent folder. The folder made on the way, a, must be as private as the last one.
        EXPECT_EQ(fs::status(tmp / "a").permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(tmp / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
    }
    WriteAll(tmp / "file", "x");
    // A plain file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_THROW(platform::CreatePrivateFolders(tmp / "file" / "c"), std::runtime_error);
}

TEST(Platform, LockedAppendChecksTheSizeBeforeWriting) {
    testing_support::TTempDir tmp;
    auto file = tmp / "x.log";
    int rotations = 0;
    // Moves the full log away so that the append can start a new one, and counts its calls to show
    // on which append it ran.
    auto rotate = [&] {
        ++rotations;
        fs::rename(file, tmp / "x.1.log");
    };
    const std::chrono::milliseconds wait(100);
    platform::AppendToFileLocked(file, "abc", 0, rotate, wait); // created: size 0 is not over 0
    platform::AppendToFileLocked(file, "de", 3, rotate, wait);  // exactly at the limit
    EXPECT_EQ(rotations, 0);
    platform::AppendToFileLocked(file, "f", 4, rotate, wait); // 5 bytes: over, moved away first
    EXPECT_EQ(rotations, 1);
    EXPECT_EQ(ReadAll(tmp / "x.1.log"), "abcde");
    // The byte must go into a new file under the old name. Written through a handle opened before
    // the rename, it would end up in x.1.log as "abcdef".
    EXPECT_EQ(ReadAll(file), "f");
    EXPECT_THROW(platform::AppendToFileLocked(tmp / "missing" / "x.log", "y", 0, rotate, wait),
                 std::runtime_error);
    {
        // While another holder has the log locked, the append gives up with an error.
        testing_support::TFileLockHolder other(file);
        EXPECT_THROW(platform::AppendToFileLocked(file, "g", 100, rotate, wait), std::runtime_error);
    }
    platform::AppendToFileLocked(file, "g", 100, rotate, wait);
    // One "g" only: the append that failed under the lock wrote nothing, or this would read "fgg".
    EXPECT_EQ(ReadAll(file), "fg");
}
