// The DB2 path against stand-in db2, db2cmd and db2ckbkp programs that do
// what the program reads of the real ones: the image named by DB2's rules,
// the timestamp line, the check's closing line and the CLP's error forms.
#include "backup/Db2Backup.h"

#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ErrorText;
using testing_support::ReadFileBytes;
using testing_support::TRecordedRun;
using testing_support::TScopedEnv;
using testing_support::TScopedGlobalLogger;
using testing_support::TStandIn;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// The run's own stamp, which names the subfolder. The image carries DB2's timestamp instead, read
// from the tool's output: the same moment, but fourteen digits without the underscore.
const std::string kTs = "20240305_140709";

// Builds a DB2 task with the given login. Blank users, empty passwords and odd names go in
// unchanged, because handling them is up to the script builder.
TBackupTask Db2Task(const std::string& AUser, const std::string& APassword,
                    const std::vector<std::string>& ADatabases) {
    TBackupTask task;
    task.SetTaskName("Gece DB2");
    task.SetDatabaseType(dtDB2);
    TConnectionInfo info;
    info.Host = "localhost";
    info.Port = 50000;
    info.Username = AUser;
    info.Password = APassword;
    task.SetConnectionInfo(info);
    for (const std::string& database : ADatabases) {
        task.DatabaseList().Add(database);
    }
    return task;
}

} // namespace

// BuildDb2BackupScript returns the single statement the CLP is to run, or throws when a value
// cannot be written into it. No tool is started here.
TEST(Db2Backup, ScriptsFromOddNames) {
    // Blanks, the apostrophe, the bracket and the Turkish letters need no escaping, since the path
    // stands between double quotes. Only a double quote or a line end could break out, and those
    // are refused further down.
    const std::string folder = "/srv/Yedek Günlük/O'Neil ]";
    struct Case {
        TBackupTask task;
        std::string script;
    } cases[] = {
        {Db2Task("db2inst1", "p'w ]ş", {"SAMPLE"}),
         "BACKUP DATABASE SAMPLE USER db2inst1 USING \"p'w ]ş\" ONLINE TO \"" + folder +
             "\" COMPRESS INCLUDE LOGS WITHOUT PROMPTING;\n"},
        {Db2Task("  ", "ignored", {"SAMPLE"}),
         "BACKUP DATABASE SAMPLE ONLINE TO \"" + folder + "\" COMPRESS INCLUDE LOGS WITHOUT PROMPTING;\n"},
    };
    // The second case has a user of blanks only: both USER and USING drop out, even though a
    // password is set.
    for (const Case& c : cases) {
        EXPECT_EQ(BuildDb2BackupScript(c.task, "SAMPLE", folder), c.script);
    }
    // An empty password drops USING but keeps USER, and switching compression off drops COMPRESS.
    // The odd database name shows that @, #, $ and _ are allowed in it.
    TBackupTask plain = Db2Task("db2inst1", "", {"SAMPLE"});
    plain.SetCompressBackup(false);
    EXPECT_EQ(BuildDb2BackupScript(plain, "s@#$_1", "/y"),
              "BACKUP DATABASE s@#$_1 USER db2inst1 ONLINE TO \"/y\" INCLUDE LOGS WITHOUT PROMPTING;\n");

    // What the CLP cannot take is refused before it runs.
    struct Refusal {
        // The database name goes into the statement without quotes, so it is checked strictly:
        // non-ASCII letters, brackets, blanks and quotes are refused, and so is the eleven-letter
        // name, DB2's limit being eight.
        std::string user;
        std::string password;
        std::string database;
        std::string folder;
        std::string error;
    } refusals[] = {
        {"", "", "SATIŞ", "/y", "Geçersiz DB2 veritabanı adı: \"SATIŞ\"."},
        {"", "", "a]b", "/y", "Geçersiz DB2 veritabanı adı: \"a]b\"."},
        {"", "", "my db", "/y", "Geçersiz DB2 veritabanı adı: \"my db\"."},
        {"", "", "TOOLONGNAME", "/y", "Geçersiz DB2 veritabanı adı: \"TOOLONGNAME\"."},
        {"", "", "x\"y", "/y", "Geçersiz DB2 veritabanı adı: \"x\"y\"."},
        {"", "", "SAMPLE", "/a\"b",
         "DB2 yedekleme klasörü çift tırnak (\") ya da satır sonu içeremez: /a\"b"},
        {"user; x", "p", "SAMPLE", "/y", "Geçersiz DB2 kullanıcı adı: \"user; x\"."},
        {"db2inst1", "a\"b", "SAMPLE", "/y", "DB2 parolası çift tırnak (\") ya da satır sonu içeremez."},
    };
    for (const Refusal& r : refusals) {
        const std::string error =
            ErrorText([&] { BuildDb2BackupScript(Db2Task(r.user, r.password, {}), r.database, r.folder); });
        // Only the start of each message is compared, so explaining text may follow. The messages
        // quote the offending name or folder, but the one about the password does not repeat it.
        EXPECT_TRUE(StartsWith(error, r.error)) << error;
    }
}

// The two halves of finding an image: the timestamp is read from the tool's output, then the file
// is looked up by database and timestamp. Output without the line, or with a stamp as short as
// "2024", gives an empty text.
TEST(Db2Backup, TimestampAndImageNames) {
    EXPECT_EQ(Db2BackupTimestamp("\nBackup successful. The timestamp for this backup image is : "
                                 "20240305140709\n\n"),
              "20240305140709");
    EXPECT_EQ(Db2BackupTimestamp("SQL2413N  Online backup is not allowed"), "");
    EXPECT_EQ(Db2BackupTimestamp("The timestamp for this backup image is : 2024"), "");

    TTempDir dir;
    // Two near misses: the right database one second too early, and the right second for another
    // database. The empty result shows that both parts have to match.
    WriteFileBytes(dir / "SAMPLE.0.DB2INST1.DBPART000.20240305140708.001", "older");
    WriteFileBytes(dir / "OTHER.0.DB2INST1.DBPART000.20240305140709.001", "other database");
    EXPECT_EQ(FindDb2Image(dir.Utf8(), "SAMPLE", "20240305140709"), "");
    WriteFileBytes(dir / "SAMPLE.0.DB2INST1.DBPART000.20240305140709.001", "image");
    // Asked for in small letters and found in capitals, as DB2 writes the name into the file in
    // capitals however the task spells it.
    EXPECT_EQ(FindDb2Image(dir.Utf8(), "sample", "20240305140709"),
              PathToUtf8(dir / "SAMPLE.0.DB2INST1.DBPART000.20240305140709.001"));
    // Windows lays the image out in folders.
    const fs::path windows = (dir / "SHOP.0/DB2/NODE0000/CATN0000/20240305/140709.001").make_preferred();
    // In this layout the timestamp is split: 20240305 is a folder and 140709 starts the file name.
    // The lookup has to put the two together to match 20240305140709.
    WriteFileBytes(windows, "image");
    EXPECT_EQ(FindDb2Image(dir.Utf8(), "SHOP", "20240305140709"), PathToUtf8(windows));
}

namespace {

class Db2RunTest : public ::testing::Test {
protected:
    fs::path Target() const { return tools.Folder() / PathFromUtf8("Yedek Günlük"); }
    void SetUp() override { fs::create_directories(Target()); }

    // Starts from a fresh result, so a test can run several tasks in turn. Returns the error
    // message, or an empty text on success; what was filled in before a failure stays in the
    // result for checking.
    std::string Run(const TBackupTask& ATask) {
        result = TBackupResult();
        return ErrorText([&] { BackupDb2(ATask, PathToUtf8(Target()), result, kTs); });
    }

    // Counts through all subfolders, but only regular files: an empty folder left behind does not
    // count as a leftover.
    size_t FilesUnder(const fs::path& AFolder) const {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    TScopedGlobalLogger log;
    TStandIn tools{{"db2", "db2ckbkp"}};
    TScopedEnv db2Path{"DB2PATH", std::nullopt};
    TBackupResult result;
};

} // namespace

// Follows one backup from start to end: the result, the db2 call with its script, the check of the
// image, and the places where the password must not show up.
TEST_F(Db2RunTest, BacksUpOnlineAndChecksTheImageWithThePasswordInAPrivateScript) {
    ASSERT_EQ(Run(Db2Task("db2inst1", "gizli ş]", {"SAMPLE"})), "");
    const fs::path image = Target() / "SAMPLE.0.DB2INST1.DBPART000.20240305140709.001";
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(image));
    EXPECT_EQ(result.BackupSize, static_cast<int64_t>(ReadFileBytes(image).size()));
    ASSERT_EQ(result.Files.size(), 1u);
    EXPECT_EQ(result.Files[0].Database, "SAMPLE");

    const std::vector<TRecordedRun> db2 = tools.Runs("db2");
    ASSERT_EQ(db2.size(), 1u);
    // The third argument is the script's path. "-t" makes the semicolon end a statement and "-f"
    // reads statements from a file, which is why the script closes with ";".
    ASSERT_EQ(db2[0].Args.size(), 3u);
    EXPECT_EQ(db2[0].Args[0], "-t");
    EXPECT_EQ(db2[0].Args[1], "-f");
    ASSERT_EQ(db2[0].Files.size(), 1u);
    EXPECT_EQ(db2[0].Files[0].Content,
              "BACKUP DATABASE SAMPLE USER db2inst1 USING \"gizli ş]\" ONLINE TO \"" + PathToUtf8(Target()) +
                  "\" COMPRESS INCLUDE LOGS WITHOUT PROMPTING;\n");
    if (platform::PathListSeparator() == ':') { // POSIX modes; Windows keeps the file in the owner's folder
        // The last two digits of the mode are the rights of the group and of others. Both must be
        // 0, since the script holds the password in plain text.
        EXPECT_EQ(db2[0].Files[0].Mode.substr(db2[0].Files[0].Mode.size() - 2), "00");
    }
    EXPECT_FALSE(fs::exists(PathFromUtf8(db2[0].Files[0].Path)));
    // Command lines can be read by other users of the machine while a program runs, so the
    // password may stand in the script but not in an argument.
    for (const std::string& arg : db2[0].Args) {
        EXPECT_EQ(arg.find("gizli"), std::string::npos) << arg;
    }
    const std::vector<TRecordedRun> check = tools.Runs("db2ckbkp");
    ASSERT_EQ(check.size(), 1u);
    // The check gets the very path the result reports, so the image that was verified is the one
    // the user is told about.
    EXPECT_EQ(check[0].Args, std::vector<std::string>{PathToUtf8(image)});
    EXPECT_EQ(log.Contents().find("gizli"), std::string::npos);
}

// With more than one database, the subfolder is named after the task and the run's stamp. The
// result then names the folder, while Files keeps one entry per image.
TEST_F(Db2RunTest, SeveralDatabasesGoIntoTheRunSubfolder) {
    ASSERT_EQ(Run(Db2Task("", "", {"SAMPLE", "SHOP"})), "");
    const fs::path folder = Target() / PathFromUtf8("Gece DB2_" + kTs);
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
    EXPECT_EQ(FilesUnder(folder), 2u);
    EXPECT_EQ(result.Files.size(), 2u);
}

// On Windows the CLP needs its own session: db2cmd runs db2 and db2ckbkp.
TEST_F(Db2RunTest, ASessionThroughDb2CmdWhereThereIsOne) {
    TStandIn session({"db2cmd"});
    TScopedEnv path("PATH", PathToUtf8(session.Folder() / "bin"));
    ASSERT_EQ(Run(Db2Task("", "", {"SAMPLE"})), "");
    const std::vector<TRecordedRun> runs = session.Runs();
    ASSERT_EQ(runs.size(), 2u);
    // "/w" makes db2cmd wait for the command; without it the backup would seem finished at once.
    // The script's path that follows as the seventh argument is left out of the comparison.
    EXPECT_EQ((std::vector<std::string>(runs[0].Args.begin(), runs[0].Args.begin() + 6)),
              (std::vector<std::string>{"/c", "/w", "/i", "db2", "-t", "-f"}));
    EXPECT_EQ(runs[1].Args, (std::vector<std::string>{"/c", "/w", "/i", "db2ckbkp", result.BackupFilePath}));
}

// Each failure ends the run with DB2's own words; no image that failed its check stays.
TEST_F(Db2RunTest, EachFailureCarriesTheToolsText) {
    const std::string circular =
        "SQL2413N  Online backup is not allowed because the database is not recoverable or a backup pending "
        "condition is in effect.";
    // A case names the tool that fails, its exit code and its output, then the pieces the message
    // must contain. In the third case db2 ends with code 0 but reports a timestamp no image has,
    // so a good exit code alone is not enough.
    struct Case {
        const char* what;
        std::string tool;
        int code;
        std::string output;
        std::vector<std::string> expected; // pieces of the message
    } cases[] = {
        {"circular logging",
         "db2",
         4,
         circular + "\n",
         {"DB2 yedekleme komutu başarısız oldu (db2 çıkış kodu: 4): " + circular, "LOGARCHMETH1",
          "kendiliğinden çevrimdışı almaz"}},
        {"no such database",
         "db2",
         4,
         "SQL1013N  The database alias name or database name \"NOPE\" could not be found.  SQLSTATE=42705\n",
         {"(db2 çıkış kodu: 4): SQL1013N  The database alias name or database name \"NOPE\" could not be "
          "found."}},
        {"no image with the timestamp",
         "db2",
         0,
         "Backup successful. The timestamp for this backup image is : 20991231235959\n",
         {"20991231235959 zaman damgalı yedek görüntüsü klasörde bulunamadı"}},
        {"image does not read back",
         "db2ckbkp",
         1,
         "ERROR!  Image Verification Complete - ERRORS DETECTED: 1\n",
         {"DB2 yedek görüntüsü doğrulanamadı (db2ckbkp çıkış kodu: 1): ERROR!  Image Verification Complete - "
          "ERRORS DETECTED: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStandIn caseTools({"db2", "db2ckbkp"});
        caseTools.Reply(c.tool, c.tool == "db2" ? "BACKUP DATABASE" : "", c.code, c.output);
        const std::string error = Run(Db2Task("", "", {"SAMPLE"}));
        for (const std::string& piece : c.expected) {
            EXPECT_NE(error.find(piece), std::string::npos) << error;
        }
        // Checked after every case, as they share one target folder: whatever one case left there
        // would be counted in the next one too.
        EXPECT_EQ(FilesUnder(Target()), 0u);
        // The failed database is still entered in the result, marked as a failure, so a report can
        // say which one it was.
        ASSERT_EQ(result.Databases.size(), 1u);
        EXPECT_EQ(result.Databases[0].Outcome, TDatabaseOutcome::Failure);
    }
}
