// Firebird backups with the real gbak on database files of the test fixture
// (local engine): back up two databases, restore each with gbak -c, compare.
#include "backup/FirebirdBackup.h"

#include "backup/BackupFiles.h"

#include "backup/BackupEngine.h"
#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The fixture builds two databases once for the whole suite, and each test works in a temporary
// folder of its own. The content and path tests go through Backup(), which calls BackupFirebird
// directly with the fixed kTimestamp, so that file names can be worked out beforehand; the
// password test goes through the whole engine instead. Without the servers the suite setup leaves
// fb null and databases empty, and SetUp skips the tests before they touch either.
const char* const kTimestamp = "20240305_140709";
const char* const kContentQuery =
    "SET LIST ON;\nSELECT COUNT(*) AS n, SUM(id) AS s, LIST(name, ',') AS names FROM kestrivo_items;\n";

// The engine's file name for a database entry (the path, sanitised).
std::string BuildName(const fs::path& ADatabase, bool ACompress) {
    // ADatabase goes in whole, as the task lists it, and the task name here has to equal the one
    // set in Task() or the expected names no longer match.
    return BuildBackupFileName("Gece FB", ADatabase.string(), kTimestamp, ACompress ? "fbk.gz" : "fbk");
}

class FirebirdBackupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        fb = new TFirebirdFiles();
        for (const char* name : {"satis", "stok"}) {
            fs::path file = fb->CreateDatabase(name);
            // SET TERM moves the statement end to ^ so that the semicolons inside the block do not
            // cut it short. The loop starts at 100 and stops when i reaches 3100, which adds ids
            // 100 to 3099, 3000 rows with Turkish letters.
            fb->Execute(file,
                        "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = 100; BEGIN WHILE (i < 3100) DO "
                        "BEGIN INSERT INTO kestrivo_items VALUES (:i, 'Şube ' || :i || ' çay ığdır'); "
                        "i = i + 1; END END^\nSET TERM ; ^\nCOMMIT;\n");
            databases.push_back(file);
        }
    }
    static void TearDownTestSuite() {
        delete fb;
        fb = nullptr;
    }

    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    TBackupTask Task(const std::vector<std::string>& ADatabases, bool ACompress) const {
        TBackupTask task;
        task.SetTaskName("Gece FB");
        task.SetDatabaseType(dtFirebird);
        TConnectionInfo info;
        info.Username = fb->AdminUser();
        info.Password = "masterkey-olmayan";
        task.SetConnectionInfo(info);
        for (const std::string& db : ADatabases) {
            task.DatabaseList().Add(db);
        }
        task.SetCompressBackup(ACompress);
        return task;
    }

    // Runs the engine's path into ATarget (the test's folder when empty); the error message, empty on
    // success.
    std::string Backup(const TBackupTask& ATask, TBackupResult& AResult, const std::string& ATarget = {}) {
        return ErrorText(
            [&] { BackupFirebird(ATask, ATarget.empty() ? dir.Utf8() : ATarget, AResult, kTimestamp); });
    }

    static inline TFirebirdFiles* fb = nullptr;
    static inline std::vector<fs::path> databases;
    // GoogleTest builds a new fixture object for each test, so the folder and the logger are fresh
    // while fb and databases are shared.
    TTempDir dir;
    TScopedGlobalLogger log;
};

TEST_F(FirebirdBackupTest, TwoDatabasesRestoreToTheSameContent) {
    for (bool compress : {false, true}) {
        TBackupResult result;
        result.Clear();
        ASSERT_EQ(Backup(Task({databases[0].string(), databases[1].string()}, compress), result), "");
        // Two databases in one task get a folder named after task and timestamp, here Gece
        // FB_20240305_140709.
        fs::path folder = dir / ("Gece FB_" + std::string(kTimestamp));
        EXPECT_EQ(result.BackupFilePath, PathToUtf8(folder));
        int64_t total = 0;
        for (size_t i = 0; i < 2; ++i) {
            fs::path file = folder / BuildName(databases[i], compress);
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            total += static_cast<int64_t>(fs::file_size(file));
            fs::path restored = dir / ("geri" + std::to_string(i) + ".fdb");
            // gbak -c needs a plain backup, so a compressed one is unpacked to x.fbk first; &&
            // keeps gbak from running after a failed unpacking, and the next > overwrites the
            // file.
            std::string source =
                compress ? "gzip -dc '" + file.string() + "' > '" + (dir / "x.fbk").string() + "' && " : "";
            fs::path fbk = compress ? dir / "x.fbk" : file;
            TShellResult r = RunShell(source + "gbak -c '" + fbk.string() + "' '" + restored.string() + "'");
            ASSERT_EQ(r.ExitCode, 0) << r.Output;
            std::string expected = fb->Execute(databases[i], kContentQuery);
            EXPECT_NE(expected.find("3003"), std::string::npos) << expected;
            EXPECT_EQ(fb->Execute(restored, kContentQuery), expected);
            // gbak -c refuses an existing target, and the compressed round uses the names
            // geri0.fdb and geri1.fdb again.
            fs::remove(restored);
        }
        EXPECT_EQ(result.BackupSize, total);
        // Both rounds share one timestamp and so one folder name; it goes here so that the second
        // round starts without the first one's files.
        fs::remove_all(folder);
    }
}

// The running gbak gets the log-on in ISC_USER and ISC_PASSWORD only, and no log line holds it.
TEST_F(FirebirdBackupTest, ThePasswordIsOnNoCommandLineAndInNoLogLine) {
    TTempDir bin;
    // The real gbak is looked up before PATH changes; afterwards the search could find the
    // wrapper, which would then be set to call itself.
    std::string real = FindClientTool("gbak");
    ASSERT_NE(real, "");
    WriteRecordingWrapper(bin.Path(), "gbak", PathFromUtf8(real), bin / "kayıt",
                          {"ISC_USER", "ISC_PASSWORD"});
    TScopedEnv path("PATH", bin.Utf8() + ":" + platform::GetEnv("PATH").value_or(""));
    TBackupTask task = Task({databases[1].string()}, false);
    task.SetBackupPath(dir.Utf8());
    TBackupResult result = RunBackupThroughEngine(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    std::string recorded = ReadFileBytes(bin / "kayıt");
    EXPECT_NE(recorded.find("-b\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("ISC_USER\nISC_PASSWORD"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(task.ConnectionInfo().Password), std::string::npos) << recorded;
    EXPECT_EQ(log.Contents().find(task.ConnectionInfo().Password), std::string::npos);
}

// Database entries and a target folder that begin with "-" reach gbak as
// paths, not switches: here relative ones, in the current folder.
TEST_F(FirebirdBackupTest, OptionLookingPathsStayPaths) {
    TScopedCurrentFolder inFolder(dir.Path());
    fs::create_directories(dir / "-hedef");
    for (const char* name : {"-x.fdb", "--help"}) {
        fs::copy_file(databases[0], dir / name);
    }
    for (const char* name : {"-x.fdb", "--help"}) {
        SCOPED_TRACE(name);
        TBackupResult result;
        result.Clear();
        EXPECT_EQ(Backup(Task({name}, false), result, "-hedef"), "");
        // A single database gives a file straight in the target, with no task folder around it.
        EXPECT_TRUE(fs::is_regular_file(dir / "-hedef" / BuildName(name, false)));
    }
}

TEST_F(FirebirdBackupTest, TheLogOnTravelsInTheEnvironment) {
    TConnectionInfo info;
    EXPECT_EQ(FirebirdDatabaseSpec(info, "/veri/ana.fdb"), "/veri/ana.fdb");
    // A leading dash gets the current folder put before it, ./-x, so gbak cannot take it for a
    // switch.
    EXPECT_EQ(FirebirdDatabaseSpec(info, "-x"), PathToUtf8(fs::path(".") / "-x"));
    info.Host = " 127.0.0.1 ";
    info.Port = 3051;
    info.Username = "SYSDBA";
    info.Password = "gizli";
    EXPECT_EQ(FirebirdDatabaseSpec(info, "ana"), "127.0.0.1/3051:ana");
    EXPECT_EQ(FirebirdLogonEnvironment(info),
              (TCommandEnvironment{{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "gizli"}}));
    // A user name of blanks counts as none, and with an empty password no variable is passed at
    // all.
    info.Username = " ";
    info.Password.clear();
    EXPECT_TRUE(FirebirdLogonEnvironment(info).empty());
}

} // namespace
