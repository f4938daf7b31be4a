// The parts the client-program backups share: finding a program and the
// per-database loop (subfolder rule, partial file removed, sizes).
#include "backup/ClientTool.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemProbe.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The colon in the name means the expected files start with "Gece_ Yedek". Database names go in
// exactly as given, blank ones too, so that the loop under test has to trim and skip them.
TBackupTask Task(const std::vector<std::string>& ADatabases) {
    TBackupTask task;
    task.SetTaskName("Gece: Yedek");
    for (const std::string& db : ADatabases) {
        task.DatabaseList().Add(db);
    }
    return task;
}

// FindClientToolIn looks through the given folders in order, then through the PATH text passed as
// its last argument. Passing PATH in keeps the test independent of the machine's own.
TEST(ClientTool, FindsTheFirstFolderThenPath) {
    TTempDir a, b;
    std::string name = platform::ExecutableFileName("aracim");
    WriteFileBytes(b / name, "x");
    std::string sep(1, platform::PathListSeparator());
    // The program lies only in the second folder. The search has to strip the quotes from the
    // first PATH entry, pass over the empty entry between the two separators and go on to the
    // folder that has the file.
    EXPECT_EQ(FindClientToolIn("aracim", {}, "\"" + a.Utf8() + "\"" + sep + sep + b.Utf8()),
              PathToUtf8(b / name));
    // Now both folders hold the program, so the result shows that a listed folder wins over PATH.
    WriteFileBytes(a / name, "x");
    EXPECT_EQ(FindClientToolIn("aracim", {a.Utf8()}, b.Utf8()), PathToUtf8(a / name));
    // A program found nowhere gives an empty string and not an exception.
    EXPECT_EQ(FindClientToolIn("yok", {a.Utf8()}, b.Utf8()), "");
}

// Windows (wine's service manager here): the programs of the server that runs
// as the connection's service come from its executable's folder and the
// "bin" beside it, before PATH. Elsewhere services name no such folder.
TEST(ClientTool, TheServersOwnFoldersComeBeforePath) {
    TConnectionInfo info;
    // The blanks around the name must be trimmed before the lookup, because the service is
    // registered below without them.
    info.ServiceName = " KestrivoAracDeneme ";
    if (platform::HostServiceFamily() != platform::ServiceFamily::Windows) {
        EXPECT_TRUE(ServerToolFolders(info).empty());
        return;
    }
    TTempDir dir, onPath;
    // ASCII only: std::system hands the line to cmd in the ANSI code page.
    fs::path home = dir / "Sunucu Klasoru";
    fs::create_directories(home / "bin");
    std::string tool = platform::ExecutableFileName("aracim");
    // The program is put in "bin" and on PATH but not in the service's own folder. The search
    // therefore has to pass the first folder without a hit and still stop before PATH.
    WriteFileBytes(home / "bin" / tool, "x");
    WriteFileBytes(onPath / tool, "x");
    // The destructor unregisters the service on every way out of the test, including the early
    // return of a failed ASSERT. A service left behind would outlive the test program.
    struct TService {
        ~TService() { std::system("sc delete KestrivoAracDeneme >NUL 2>&1"); }
    } service;
    const std::string exe = PathToUtf8(home / "sunucu.exe");
    const std::string folders[] = {PathToUtf8(home), PathToUtf8(home / "bin")};
    // Quoted, and unquoted with a blank in the folder: both name the same program.
    for (const std::string& command : {"\\\"" + exe + "\\\" -s", exe + " -s"}) {
        SCOPED_TRACE(command);
        // The first round has nothing to delete and the second removes the first round's service,
        // since a create under a name in use fails. The exit code is ignored for that reason.
        std::system("sc delete KestrivoAracDeneme >NUL 2>&1"); // wine's sc has no "config"
        // The sc program wants the blank after "binpath=". In the quoted round the command brings
        // its own backslash-escaped quotes, which survive inside the outer pair and become part of
        // the registered path.
        std::string line = "sc create KestrivoAracDeneme binpath= \"" + command + "\" >NUL 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        EXPECT_EQ(ServerToolFolders(info), std::vector<std::string>(std::begin(folders), std::end(folders)));
        EXPECT_EQ(FindClientToolIn("aracim", ServerToolFolders(info), onPath.Utf8()),
                  PathToUtf8(home / "bin" / tool));
    }
    // A service that is not registered yields no folders and no error, so the search falls through
    // to PATH.
    info.ServiceName = "KestrivoYokBoyle";
    EXPECT_TRUE(ServerToolFolders(info).empty());
    EXPECT_EQ(FindClientToolIn("aracim", ServerToolFolders(info), onPath.Utf8()), PathToUtf8(onPath / tool));
}

// BackupEachDatabase calls the given function once per usable database with the trimmed name and
// the path to write to. The function stands in for the client tool, and what it writes decides the
// recorded size.
TEST(ClientTool, OneFilePerDatabaseInTheRunsSubfolder) {
    TTempDir dir;
    TScopedGlobalLogger log;
    TBackupResult result;
    result.Clear();
    std::vector<std::string> seen;
    // Of the three entries the empty one is skipped and " ana " is trimmed. Two databases remain,
    // which is enough for the run to get its own subfolder.
    BackupEachDatabase(Task({" ana ", "", "ikinci"}), dir.Utf8(), result, "20240305_140709", "sql.gz",
                       [&](const std::string& ADatabase, const std::string& AFile) {
                           seen.push_back(ADatabase);
                           WriteFileBytes(PathFromUtf8(AFile), ADatabase);
                       });
    fs::path folder = dir / "Gece_ Yedek_20240305_140709";
    EXPECT_EQ(seen, (std::vector<std::string>{"ana", "ikinci"}));
    EXPECT_TRUE(fs::is_regular_file(folder / "Gece_ Yedek_ana_20240305_140709.sql.gz"));
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
    // The function writes each database's name as the file's content, so the size is the sum over
    // both files: 3 bytes for "ana" and 6 for "ikinci" make 9.
    EXPECT_EQ(result.BackupSize, 9);

    result.Clear();
    BackupEachDatabase(
        Task({"tek"}), dir.Utf8(), result, "20240305_140709", "rdb",
        [&](const std::string&, const std::string& AFile) { WriteFileBytes(PathFromUtf8(AFile), "1"); });
    // A single database gets no subfolder: its file lies directly in the target folder, and the
    // result names the file instead of a folder.
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(dir / "Gece_ Yedek_tek_20240305_140709.rdb"));

    result.Clear();
    // A list holding nothing but a blank name ends in an error, so a run without any database
    // cannot pass for a success.
    EXPECT_THROW(BackupEachDatabase(Task({" "}), dir.Utf8(), result, "20240305_140709", "rdb",
                                    [](const std::string&, const std::string&) {}),
                 EKestrivoError);
}

TEST(ClientTool, AFailedDatabaseLeavesNoFileAndEndsTheRun) {
    TTempDir dir;
    TScopedGlobalLogger log;
    TBackupResult result;
    result.Clear();
    std::vector<std::string> seen;
    // The function writes some bytes for "b" before it throws, as a tool that dies halfway would.
    // "a" is finished by then, and "c" must never be started.
    EXPECT_THROW(BackupEachDatabase(Task({"a", "b", "c"}), dir.Utf8(), result, "20240305_140709", "fbk",
                                    [&](const std::string& ADatabase, const std::string& AFile) {
                                        seen.push_back(ADatabase);
                                        WriteFileBytes(PathFromUtf8(AFile), "yarım");
                                        if (ADatabase == "b") {
                                            throw EKestrivoError("araç hatası");
                                        }
                                    }),
                 EKestrivoError);
    fs::path folder = dir / "Gece_ Yedek_20240305_140709";
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::exists(folder / "Gece_ Yedek_a_20240305_140709.fbk"));
    EXPECT_FALSE(fs::exists(folder / "Gece_ Yedek_b_20240305_140709.fbk"));
    // After the failure the path names the one finished file, although the run had a subfolder. In
    // the successful run of two databases above, it names the folder.
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder / "Gece_ Yedek_a_20240305_140709.fbk"));
    // Nothing of b is left, under either name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(PathToUtf8(entry.path().filename()));
    }
    EXPECT_EQ(left, (std::vector<std::string>{"Gece_ Yedek_a_20240305_140709.fbk"}));
}

// The tool writes "<file>.part"; the file takes its name only once the
// engine's work (tool and check) returned, and a tool that wrote nothing fails.
TEST(ClientTool, AFileGetsItsNameOnlyWhenWrittenAndChecked) {
    TTempDir dir;
    TScopedGlobalLogger log;
    const fs::path final = dir / "Gece_ Yedek_tek_20240305_140709.dump";
    struct Case {
        const char* what;
        std::string bytes; // written into the part file; "-" writes none
        bool succeeds;
    } cases[] = {{"written", "veri", true}, {"empty", "", false}, {"not written", "-", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves a finished file under this name. Without the removal it would
        // still be there in the two failing cases and upset their checks.
        fs::remove(final);
        TBackupResult result;
        result.Clear();
        std::string given;
        // Wrapped in a function so that ErrorText can run it and hand back the exception's
        // message, or an empty text when nothing is thrown.
        auto run = [&] {
            BackupEachDatabase(Task({"tek"}), dir.Utf8(), result, "20240305_140709", "dump",
                               [&](const std::string&, const std::string& AFile) {
                                   given = AFile;
                                   if (c.bytes != "-") {
                                       WriteFileBytes(PathFromUtf8(AFile), c.bytes);
                                   }
                                   EXPECT_FALSE(fs::exists(final)) << "named before its check";
                               });
        };
        // The message names the final file and not the ".part" path, which is gone by the time
        // anyone reads it.
        EXPECT_EQ(testing_support::ErrorText(run), c.succeeds ? "" : NoBackupWrittenText(PathToUtf8(final)));
        EXPECT_EQ(given, PathToUtf8(final) + ".part");
        EXPECT_EQ(fs::exists(final), c.succeeds);
        // The mask keeps the nine permission bits for owner, group and others. Of these only the
        // owner's read and write may be set, because a backup holds the whole database.
        if (c.succeeds && testing_support::RealServersHere()) {
            // POSIX modes: the owner's alone.
            EXPECT_EQ(fs::status(final).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        // Holds for every case: on success the part file was renamed, on failure it was removed.
        EXPECT_FALSE(fs::exists(PathFromUtf8(given)));
    }
}

// The message is built from the caller's text, the tool's name with its exit code, and the reason
// taken from the tool's error output.
TEST(ClientTool, AFailedToolGivesItsOwnErrorText) {
    TToolRun run{2, "FATAL: sunucu yok"};
    try {
        RequireToolSuccess(run, "Yedekleme komutu başarısız oldu", "aracım");
        FAIL();
    } catch (const EKestrivoError& e) {
        EXPECT_STREQ(e.what(), "Yedekleme komutu başarısız oldu (aracım çıkış kodu: 2): FATAL: sunucu yok");
    }
    // The exit code alone decides: with code 0, text in the error output is a mere warning and
    // must not end the run.
    EXPECT_NO_THROW(RequireToolSuccess(TToolRun{0, "uyarı"}, "x", "y"));

    // The line with the reason, not the tools' chatter before it.
    struct Case {
        std::string errorText;
        std::string reason;
    } cases[] = {
        {"sending REPLCONF capa eof\nsending REPLCONF rdb-only 1\nSYNC sent to master, writing 5 bytes\n"
         "Error writing: Got errno 28 on write",
         "Error writing: Got errno 28 on write"},
        {"mariadb-dump: unknown variable 'loose-connect-timeout=10'\nmariadb-dump: Got errno 28 on write",
         "mariadb-dump: Got errno 28 on write"},
        {"sending REPLCONF capa eof", "sending REPLCONF capa eof"}, // nothing else: what there is
    };
    // In the first case three progress lines are passed over for the one with the cause. In the
    // second both lines start with "mariadb-dump:", so that prefix cannot tell them apart; the
    // complaint about the unknown "loose-" option has to be recognised as harmless. When only
    // chatter is there, it is used rather than leaving the reason empty.
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorText([&] {
                      RequireToolSuccess(TToolRun{1, c.errorText}, "Olmadı", "araç");
                  }),
                  "Olmadı (araç çıkış kodu: 1): " + c.reason);
    }
}

} // namespace

// What a killed run left in Config/Temp goes at the next start: a restore's
// work files and a test restore's scratch Firebird database; files the
// program did not name stay.
TEST(ClientTool, LeftoversOfAKilledRunAreRemovedOthersStay) {
    // This is the program's own work folder and not a TTempDir, so it may be missing at first, and
    // the test has to take its foreign file away again at the end.
    const fs::path folder = PrivateToolFolder();
    fs::create_directories(folder);
    // The names follow the program's patterns: a fixed prefix, eight hexadecimal digits in either
    // case, and a known ending.
    const fs::path ours[] = {folder / "kestrivo-test-0a1b2c3d.fdb", folder / "kestrivo-0A1B2C3D.rst",
                             folder / "kestrivo-0A1B2C3D.rst.part"};
    // Shares the ".fdb" ending with the scratch database, so a cleanup that went by extension
    // alone would delete a user's database here.
    const fs::path theirs = folder / "muhasebe.fdb";
    for (const fs::path& file : ours) {
        WriteFileBytes(file, "x");
    }
    WriteFileBytes(theirs, "x");
    RemoveStalePrivateToolFiles();
    for (const fs::path& file : ours) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(theirs));
    fs::remove(theirs);
}

// The test restore's verdict on two counts as the clients print them.
TEST(ClientTool, TableCountsAgreeOrSayHowTheyDiffer) {
    // The line end and blanks that clients print around the number do not count. Two zeros agree
    // as well, so an empty database passes.
    EXPECT_EQ(CompareTableCounts("12\n", " 12 "), "12 tablo");
    EXPECT_EQ(CompareTableCounts("0", "0"), "0 tablo");
    struct TCase {
        const char* Source;
        const char* Restored;
        const char* Expected;
    };
    // One case has two readable counts that differ; in the others one side is no number. Those
    // messages say which side could not be read and quote its text, so an unreadable count is
    // never taken for zero.
    const TCase cases[] = {
        {"12", "11", "tablo sayısı farklı: kaynakta 12, geri yüklenen kopyada 11 tablo"},
        {"", "3", "Kaynak veritabanının tablo sayısı okunamadı: \"\""},
        {"3", "ERROR", "Geri yüklenen veritabanının tablo sayısı okunamadı: \"ERROR\""},
    };
    for (const TCase& c : cases) {
        try {
            CompareTableCounts(c.Source, c.Restored);
            // Reached only when nothing was thrown. ADD_FAILURE records that and lets the
            // remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << c.Expected;
        } catch (const EKestrivoError& e) {
            EXPECT_EQ(std::string(e.what()), c.Expected);
        }
    }
}
