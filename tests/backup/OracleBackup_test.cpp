// The Oracle path against stand-in sqlplus and expdp programs that do what
// the program reads of the real ones: the directory object, the dump and the
// export's log with its closing line.
#include "backup/OracleBackup.h"

#include "backup/ClientTool.h"
#include "core/KestrivoError.h"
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
using testing_support::TScopedGlobalLogger;
using testing_support::TStandIn;
using testing_support::TTempDir;

namespace {

const std::string kTs = "20240305_140709";

TBackupTask OracleTask(const std::string& AUser, const std::string& APassword,
                       const std::vector<std::string>& ASchemas) {
    TBackupTask task;
    task.SetTaskName("Gece Oracle");
    task.SetDatabaseType(dtOracle);
    TConnectionInfo info;
    info.Host = "db.firma.local";
    info.Port = 1521;
    info.DatabaseName = "XEPDB1";
    info.Username = AUser;
    info.Password = APassword;
    task.SetConnectionInfo(info);
    for (const std::string& schema : ASchemas) {
        task.DatabaseList().Add(schema);
    }
    return task;
}

} // namespace

TEST(OracleBackup, ConnectIdentifiers) {
    // Without a database name the service name counts, with its OracleService prefix removed, so
    // OracleServiceXE gives XE. A loopback host with no name at all gives an empty identifier, a
    // local connection, while a remote host is kept even alone, and port 0 leaves the port out.
    struct Case {
        std::string host;
        int32_t port;
        std::string database;
        std::string service;
        std::string identifier;
    } cases[] = {
        {"db.firma.local", 1521, "XEPDB1", "", "//db.firma.local:1521/XEPDB1"},
        {"localhost", 1521, "", "OracleServiceXE", "//localhost:1521/XE"},
        {"", 0, "", "", ""},
        {"127.0.0.1", 1521, "", "", ""},
        {"10.0.0.5", 0, "", "", "//10.0.0.5"},
    };
    for (const Case& c : cases) {
        TConnectionInfo info;
        info.Host = c.host;
        info.Port = c.port;
        info.DatabaseName = c.database;
        info.ServiceName = c.service;
        EXPECT_EQ(OracleConnectIdentifier(info), c.identifier) << c.host;
    }
    TConnectionInfo bad;
    bad.Host = "db host@x";
    EXPECT_EQ(ErrorText([&] { OracleConnectIdentifier(bad); }),
              "Oracle sunucu adı geçersiz karakter içeriyor: db host@x");
}

TEST(OracleBackup, ParameterFilesFromOddNames) {
    // Plain names such as hr and APP$1 go in bare, others in double quotes. The schemas come out
    // sorted without regard to case: a]b, hr, O'Brien, Satış Verisi. One FULL entry replaces the
    // whole list by FULL=YES. A user name of blanks means log-on through the operating system, and
    // the password is then left out.
    struct Case {
        std::string user;
        std::string password;
        std::vector<std::string> schemas;
        std::string userid;
        std::string selection;
    } cases[] = {
        {"system",
         "p'w ]ş",
         {"hr", "Satış Verisi", "a]b", "O'Brien"},
         "USERID=system/\"p'w ]ş\"@//db.firma.local:1521/XEPDB1",
         "SCHEMAS=\"a]b\",hr,\"O'Brien\",\"Satış Verisi\""},
        {"Yönetici Ö",
         "x",
         {"FULL", "hr"},
         "USERID=\"Yönetici Ö\"/\"x\"@//db.firma.local:1521/XEPDB1",
         "FULL=YES"},
        {"  ", "ignored", {"APP$1"}, "USERID=\"/@//db.firma.local:1521/XEPDB1 as sysdba\"", "SCHEMAS=APP$1"},
    };
    for (const Case& c : cases) {
        const std::string text = BuildExpdpParameters(OracleTask(c.user, c.password, c.schemas),
                                                      "KESTRIVO_DIR", "Gece.dmp.part", "Gece.dmp.log");
        EXPECT_EQ(text, c.userid +
                            "\nDIRECTORY=KESTRIVO_DIR\nDUMPFILE=\"Gece.dmp.part\"\n"
                            "LOGFILE=\"Gece.dmp.log\"\nREUSE_DUMPFILES=YES\n"
                            "FLASHBACK_TIME=SYSTIMESTAMP\n" +
                            c.selection + "\n")
            << c.user;
    }
    // What Oracle itself refuses is refused before anything reaches it.
    struct Refusal {
        TBackupTask task;
        std::string error;
    } refusals[] = {
        {OracleTask("system", "a\"b", {"hr"}), "Oracle parolası çift tırnak (\") ya da satır sonu içeremez."},
        {OracleTask("sys\"tem", "x", {"hr"}),
         "Oracle kullanıcı adı çift tırnak (\") ya da satır sonu içeremez: sys\"tem"},
        {OracleTask("system", "x", {"h\"r"}),
         "Oracle şema adı çift tırnak (\") ya da satır sonu içeremez: h\"r"},
        {OracleTask("system", "x", {" "}), "Yedeklenecek Oracle şeması bulunamadı."},
    };
    // The message about the password does not repeat it, unlike those about the user and schema
    // names. A list with nothing but a blank entry counts as empty.
    for (const Refusal& r : refusals) {
        EXPECT_EQ(ErrorText([&] { BuildExpdpParameters(r.task, "KESTRIVO_DIR", "a", "b"); }), r.error);
    }
}

TEST(OracleBackup, ReadsTheExportLog) {
    const std::string good = "Starting \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\":\n"
                             "Job \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\" successfully completed at Tue Mar 5\n";
    // Both logs have a closing Job line, so its mere presence is not enough: "successfully
    // completed" decides, and "completed with 1 error(s)" is a failure.
    const std::string bad =
        "ORA-39083: Object type TABLE failed to create with error:\n"
        "  ORA-01950: no privileges on tablespace 'USERS'\n"
        "Job \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\" completed with 1 error(s) at Tue Mar 5\n";
    EXPECT_TRUE(ExpdpLogSucceeded(good));
    EXPECT_TRUE(ExpdpLogErrors(good).empty());
    EXPECT_FALSE(ExpdpLogSucceeded(bad));
    // Lines are returned without their indentation, and the closing Job line is not among them.
    EXPECT_EQ(ExpdpLogErrors(bad),
              (std::vector<std::string>{"ORA-39083: Object type TABLE failed to create with error:",
                                        "ORA-01950: no privileges on tablespace 'USERS'"}));
    EXPECT_EQ(ExpdpLogErrors("UDE-00018: Data Pump client is incompatible\n"),
              std::vector<std::string>{"UDE-00018: Data Pump client is incompatible"});
}

namespace {

class OracleRunTest : public ::testing::Test {
protected:
    // The apostrophe, blanks and Turkish letter in the folder name test the quoting in the SQL
    // script and the path handling on the way to the tools.
    fs::path Target() const { return tools.Folder() / PathFromUtf8("Yedek O'Neil ş"); }

    void SetUp() override { fs::create_directories(Target()); }

    // The run, and the error it raised (empty when it succeeded).
    std::string Run(const TBackupTask& ATask) {
        // A test may call Run several times; without the reset, Databases could still hold the
        // outcomes of the run before.
        result = TBackupResult();
        return ErrorText([&] { BackupOracle(ATask, PathToUtf8(Target()), result, kTs); });
    }

    // All schemas of a task share one dump, so the name has no schema in it.
    fs::path DumpFile() const { return Target() / PathFromUtf8("Gece Oracle_" + kTs + ".dmp"); }

    size_t FilesIn(const fs::path& AFolder) const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(AFolder)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    TScopedGlobalLogger log;
    TStandIn tools{{"expdp", "sqlplus"}};
    TBackupResult result;
};

} // namespace

TEST_F(OracleRunTest, ExportsThroughKestrivoDirWithThePasswordInPrivateFilesOnly) {
    const std::string password = "gizli 'şifre' ]";
    ASSERT_EQ(Run(OracleTask("system", password, {"hr", "Satış"})), "");
    EXPECT_EQ(ReadFileBytes(DumpFile()), "KESTRIVO STAND-IN DUMP\n");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(DumpFile()));
    EXPECT_EQ(FilesIn(Target()), 1u) << "neither the export's log nor a .part file stays";
    ASSERT_EQ(result.Databases.size(), 2u);
    EXPECT_EQ(result.Databases[0].Outcome, TDatabaseOutcome::Success);

    const std::vector<TRecordedRun> sqlplus = tools.Runs("sqlplus");
    ASSERT_EQ(sqlplus.size(), 1u);
    ASSERT_EQ(sqlplus[0].Args.size(), 4u);
    // /NOLOG starts sqlplus without connecting, so the log-on can stand in the script's CONNECT
    // line and not among the arguments; -L allows a single attempt rather than a prompt for
    // another.
    EXPECT_EQ((std::vector<std::string>(sqlplus[0].Args.begin(), sqlplus[0].Args.begin() + 3)),
              (std::vector<std::string>{"-S", "-L", "/NOLOG"}));
    ASSERT_EQ(sqlplus[0].Files.size(), 1u);
    const std::string script = sqlplus[0].Files[0].Content;
    EXPECT_NE(script.find("CONNECT system/\"" + password + "\"@//db.firma.local:1521/XEPDB1\n"),
              std::string::npos);
    // Inside a SQL string literal an apostrophe is doubled, so O'Neil is expected as O''Neil.
    EXPECT_NE(script.find("CREATE OR REPLACE DIRECTORY KESTRIVO_DIR AS '" +
                          StringReplaceAll(PathToUtf8(Target()), "'", "''") + "';"),
              std::string::npos);
    // With DEFINE on, sqlplus would take an & in a password or path for a substitution variable.
    EXPECT_NE(script.find("SET DEFINE OFF"), std::string::npos);

    const std::vector<TRecordedRun> expdp = tools.Runs("expdp");
    ASSERT_EQ(expdp.size(), 1u);
    ASSERT_EQ(expdp[0].Args.size(), 1u);
    EXPECT_TRUE(StartsWith(expdp[0].Args[0], "parfile="));
    ASSERT_EQ(expdp[0].Files.size(), 1u);
    EXPECT_NE(expdp[0].Files[0].Content.find("SCHEMAS=hr,\"Satış\"\n"), std::string::npos);
    EXPECT_NE(expdp[0].Files[0].Content.find("DIRECTORY=KESTRIVO_DIR\n"), std::string::npos);
    // The export goes to a .part name, and the file stands under its final name by the end of the
    // run.
    EXPECT_NE(expdp[0].Files[0].Content.find("DUMPFILE=\"Gece Oracle_" + kTs + ".dmp.part\"\n"),
              std::string::npos);
    for (const TRecordedRun& run : {sqlplus[0], expdp[0]}) {
        for (const std::string& arg : run.Args) {
            // Just the first word of the password is searched for, because quoting may change the
            // apostrophes and bracket after it.
            EXPECT_EQ(arg.find("gizli"), std::string::npos) << arg;
        }
        if (platform::PathListSeparator() ==
            ':') { // POSIX modes; Windows keeps the file in the owner's folder
            // The last two octal digits are the rights of group and others, so a mode such as 600
            // passes and 640 does not.
            EXPECT_EQ(run.Files[0].Mode.substr(run.Files[0].Mode.size() - 2), "00")
                << "the log-on file is its owner's alone";
        }
        EXPECT_FALSE(fs::exists(PathFromUtf8(run.Files[0].Path))) << "and gone after the run";
    }
    EXPECT_EQ(log.Contents().find("gizli"), std::string::npos);
}

TEST_F(OracleRunTest, WithoutTheRightForADirectoryTheDumpComesFromDataPumpDir) {
    TTempDir dataPump;
    tools.Set("KESTRIVO_STANDIN_DATA_PUMP_DIR", dataPump.Utf8());
    // sqlplus refuses the script that creates the directory with ORA-01031, insufficient
    // privileges, and the run has to go on and ask for the path of DATA_PUMP_DIR, which the next
    // reply supplies.
    tools.Reply("sqlplus", "CREATE OR REPLACE DIRECTORY", 1, "ORA-01031: insufficient privileges\n");
    tools.Reply("sqlplus", "DATA_PUMP_DIR", 0, "KESTRIVO_PATH=" + dataPump.Utf8() + "\n");
    ASSERT_EQ(Run(OracleTask("hr", "x", {"hr"})), "");
    EXPECT_EQ(ReadFileBytes(DumpFile()), "KESTRIVO STAND-IN DUMP\n");
    EXPECT_EQ(FilesIn(dataPump.Path()), 0u) << "the dump was moved, the log removed";
    const std::vector<TRecordedRun> expdp = tools.Runs("expdp");
    ASSERT_EQ(expdp.size(), 1u);
    EXPECT_NE(expdp[0].Files[0].Content.find("DIRECTORY=DATA_PUMP_DIR\n"), std::string::npos);
}

TEST_F(OracleRunTest, OperatingSystemLogOnForABlankUser) {
    TBackupTask task = OracleTask("", "", {"FULL"});
    TConnectionInfo info = task.ConnectionInfo();
    // A loopback host without a database name gives an empty connect identifier, so USERID and
    // CONNECT become / as sysdba with no @ part, unlike the blank user in
    // ParameterFilesFromOddNames.
    info.Host = "localhost";
    info.DatabaseName = "";
    task.SetConnectionInfo(info);
    ASSERT_EQ(Run(task), "");
    const std::vector<TRecordedRun> expdp = tools.Runs("expdp");
    ASSERT_EQ(expdp.size(), 1u);
    EXPECT_TRUE(StartsWith(expdp[0].Files[0].Content, "USERID=\"/ as sysdba\"\n"));
    EXPECT_NE(expdp[0].Files[0].Content.find("FULL=YES\n"), std::string::npos);
    EXPECT_NE(tools.Runs("sqlplus")[0].Files[0].Content.find("CONNECT / as sysdba\n"), std::string::npos);
}

// Each failure ends the run with the tool's own words and leaves no dump.
TEST_F(OracleRunTest, EachFailureCarriesTheToolsText) {
    struct Case {
        const char* what;
        std::string sqlplusText; // a reply of sqlplus to the directory script
        std::string log;         // the export's log, instead of a good one
        std::string expdpError;  // expdp's standard error, with exit code 1 and no log
        int exit;
        std::string error; // what the message holds
    } cases[] = {
        {"log-on refused", "ORA-01017: invalid username/password; logon denied", "", "", 0,
         "Oracle dizin nesnesi hazırlanamadı (sqlplus): ORA-01017: invalid username/password; logon denied"},
        {"export with errors", "",
         "ORA-39083: Object type TABLE failed\\nJob \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\" completed with 1 "
         "error(s)\\n",
         "", 5,
         "Oracle dışa aktarımı (Data Pump) başarısız oldu (expdp çıkış kodu: 5): ORA-39083: Object type "
         "TABLE failed"},
        {"no closing line", "", "Starting \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\"\\n", "", 0,
         "Oracle dışa aktarımı (Data Pump) başarısız oldu (expdp çıkış kodu: 0): Starting"},
        {"client refused", "", "", "UDE-00018: Data Pump client is incompatible with database version", 1,
         "(expdp çıkış kodu: 1): UDE-00018: Data Pump client is incompatible with database version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStandIn caseTools({"expdp", "sqlplus"});
        // ORA-01017 is not a missing right as in the DATA_PUMP_DIR test, so here the run ends at
        // sqlplus instead of trying the other directory.
        if (!c.sqlplusText.empty()) {
            caseTools.Reply("sqlplus", "CREATE OR REPLACE DIRECTORY", 1, c.sqlplusText + "\n");
        }
        if (!c.expdpError.empty()) {
            caseTools.Reply("expdp", "DUMPFILE", c.exit, "", c.expdpError);
        } else {
            // The third case exits with 0 and still has to fail, because its log has no closing
            // Job line: the exit code alone does not make a success.
            caseTools.Set("KESTRIVO_STANDIN_EXIT_EXPDP", std::to_string(c.exit));
        }
        if (!c.log.empty()) {
            caseTools.Set("KESTRIVO_STANDIN_LOG", c.log);
        }
        const std::string error = Run(OracleTask("system", "x", {"hr"}));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(FilesIn(Target()), 0u);
        ASSERT_EQ(result.Databases.size(), 1u);
        EXPECT_EQ(result.Databases[0].Outcome, TDatabaseOutcome::Failure);
    }
}
