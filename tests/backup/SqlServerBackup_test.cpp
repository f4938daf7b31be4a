// The SQL Server client path, run against a stand-in sqlcmd made here: a shell
// script on Linux, the sqlcmd_standin helper program on Windows (under wine,
// so its arguments come from the real C runtime's splitting).
#include "backup/SqlServerBackup.h"

#include "backup/BackupEngine.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "platform/Process.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::FixedClientInstalled;
using testing_support::ReadFileBytes;
using testing_support::TestProgramFolder;
using testing_support::TRecordedRun;
using testing_support::TScopedClock;
using testing_support::TScopedEnv;
using testing_support::TScopedGlobalLogger;
using testing_support::TStandIn;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// The runner the clients go through, as a plain exit code.
uint32_t RunHidden(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment = {}) {
    // A program that cannot be started throws instead of giving a code, so a returned number means
    // that the child really ran.
    return RunClientTool(ACommandLine, AEnvironment).ExitCode;
}

// The statement after -Q of a run, or empty.
std::string StatementOf(const TRecordedRun& ARun) {
    // The bound is written as i + 1 so that a -Q at the very end is not followed past the list,
    // and so that an empty list does not wrap around as size() - 1 would.
    for (size_t i = 0; i + 1 < ARun.Args.size(); ++i) {
        if (ARun.Args[i] == "-Q") {
            return ARun.Args[i + 1];
        }
    }
    return std::string();
}

// The runs that took a backup, in order (the checks and questions around them left out).
std::vector<TRecordedRun> BackupRuns(const TStandIn& AStandIn) {
    std::vector<TRecordedRun> runs;
    for (const TRecordedRun& run : AStandIn.Runs()) {
        // The blank after the word matters little, but the start does: BACKUP DATABASE and BACKUP
        // LOG both match, while the verification begins with RESTORE and the questions with SET
        // NOCOUNT ON, even when they mention backups further on.
        if (StartsWith(StatementOf(run), "BACKUP ")) {
            runs.push_back(run);
        }
    }
    return runs;
}

// A task without databases or a target folder; callers add those as they need them. The name with
// a blank and Turkish letters ends up in the file names, so each run also tests those. Compression
// is left at its default, which the expected statements show to be on.
TBackupTask SqlTask(const std::string& user, const std::string& password) {
    TBackupTask task;
    task.SetTaskName("Günlük Yedek");
    task.SetDatabaseType(dtMSSQL);
    TConnectionInfo ci;
    ci.Host = "localhost\\SQLEXPRESS";
    ci.Username = user;
    ci.Password = password;
    task.SetConnectionInfo(ci);
    return task;
}

} // namespace

// Backslashes are doubled only where a quote follows them. Two in front of a quote become four,
// plus one that escapes the quote; a single one at the end becomes two, because the closing quote
// follows it; two in the middle of a word stay as they are.
TEST(SqlServerBackup, QuotesCommandArguments) {
    struct Case {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"ends\\", "\"ends\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"mid\\\\dle", "\"mid\\\\dle\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteCommandArgument(c.text), c.quoted) << c.text;
        // The way back is checked as well: splitting the quoted text must give one argument, equal
        // to the original, even when it is empty.
        EXPECT_EQ(platform::SplitCommandLine(c.quoted), std::vector<std::string>{c.text}) << c.quoted;
    }
}

TEST(SqlServerBackup, CommandLinesKeepThePasswordInTheEnvironment) {
    TDatabaseConnection sqlLogin;
    sqlLogin.Server = "localhost\\SQLEXPRESS";
    sqlLogin.Username = "sa";
    // The password holds a leading blank, a quote and a closing backslash, the characters that
    // trimming or command-line quoting would change. In the environment it has to arrive exactly
    // as typed.
    sqlLogin.Password = " gizli \"şifre\\";
    TToolCommand list = BuildDatabaseListCommand("C:\\Tools\\sqlcmd.exe", sqlLogin, "C:\\Temp\\tmp1.tmp");
    // The command line is split before it is compared, so the test fixes the arguments the client
    // receives and not how they happen to be quoted. The listing differs from the connection test
    // by its output options and by the file that receives the answer.
    EXPECT_EQ(
        platform::SplitCommandLine(list.CommandLine),
        (std::vector<std::string>{"C:\\Tools\\sqlcmd.exe", "-S", "localhost\\SQLEXPRESS", "-U", "sa", "-No",
                                  "-C", "-b", "-r1", "-h", "-1", "-W", "-Q",
                                  "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' "
                                  "ORDER BY name",
                                  "-o", "C:\\Temp\\tmp1.tmp"}));
    EXPECT_EQ(list.Environment, (TCommandEnvironment{{"SQLCMDPASSWORD", " gizli \"şifre\\"}}));
    // The plain word is searched for and not the whole password, since quoting could have altered
    // the rest and hidden a leak.
    EXPECT_EQ(list.CommandLine.find("gizli"), std::string::npos);

    TToolCommand test = BuildConnectionTestCommand("/opt/sqlcmd", sqlLogin);
    EXPECT_EQ(platform::SplitCommandLine(test.CommandLine),
              (std::vector<std::string>{"/opt/sqlcmd", "-S", "localhost\\SQLEXPRESS", "-U", "sa", "-No", "-C",
                                        "-b", "-r1", "-Q", "SET NOCOUNT ON; SELECT 1"}));
    EXPECT_EQ(test.Environment, list.Environment);

    // Windows log-on when asked for, or when the user name is blank.
    TDatabaseConnection windows = sqlLogin;
    // The user name and password are still set here; the flag alone has to win over them.
    windows.UseWindowsAuth = true;
    TDatabaseConnection blankUser = sqlLogin;
    blankUser.Username = "  ";
    for (const auto& connection : {windows, blankUser}) {
        TToolCommand command = BuildConnectionTestCommand("sqlcmd", connection);
        // Index 3 comes after the program, -S and the server, the place where -U would otherwise
        // stand. With Windows log-on the stored password must not be handed to the child either.
        EXPECT_EQ(platform::SplitCommandLine(command.CommandLine)[3], "-E");
        EXPECT_TRUE(command.Environment.empty());
    }
}

// Lines may end in CR LF or in LF alone. Blanks around a name are dropped but the one inside
// "Satış Verisi" stays; empty lines and the client's row count are no names.
TEST(SqlServerBackup, ParsesTheListing) {
    EXPECT_EQ(ParseDatabaseList("master\r\n  model \r\n\r\n(3 rows affected)\nmsdb\nSatış Verisi\n"),
              (std::vector<std::string>{"master", "model", "msdb", "Satış Verisi"}));
    EXPECT_TRUE(ParseDatabaseList("").empty());
}

TEST(SqlServerBackup, QuotesSqlIdentifiersAndLiterals) {
    // Inside brackets just the closing bracket needs doubling, so a name of two of them becomes
    // four between the outer pair. A literal doubles apostrophes and nothing else. The two rules
    // are not interchangeable.
    EXPECT_EQ(QuoteSqlIdentifier("Sales"), "[Sales]");
    EXPECT_EQ(QuoteSqlIdentifier("a]b"), "[a]]b]");
    EXPECT_EQ(QuoteSqlIdentifier("]]"), "[]]]]]");
    EXPECT_EQ(EscapeSqlLiteral("D:\\O'Brien's\\x.bak"), "D:\\O''Brien''s\\x.bak");
    EXPECT_EQ(EscapeSqlLiteral("no quotes ]\""), "no quotes ]\"");
}

TEST(SqlServerBackup, BuildsTheBackupStatement) {
    // Both rules meet in one statement: the bracket is doubled in the name and the apostrophe in
    // the path, each untouched by the other.
    EXPECT_EQ(BuildSqlBackupStatement("a]b", "D:\\Yedek\\it's.bak", false),
              "BACKUP DATABASE [a]]b] TO DISK = N'D:\\Yedek\\it''s.bak' WITH INIT, CHECKSUM, STATS = 10");
    EXPECT_EQ(BuildSqlBackupStatement("Sales", "x.bak", true),
              "BACKUP DATABASE [Sales] TO DISK = N'x.bak' WITH INIT, CHECKSUM, STATS = 10, COMPRESSION");
}

// There are three outcomes. A user name of nothing but blanks means Windows log-on and drops the
// password; an empty password is given as -P "" because there is nothing to hide and the client
// should not ask for one; any other password goes into the environment. A name with other
// characters is used as typed, so " sa " keeps its blanks.
TEST(SqlServerBackup, LogonKeepsPasswordsOffTheCommandLine) {
    struct Case {
        std::string user;
        std::string password;
        std::string arguments;
        TCommandEnvironment environment;
    } cases[] = {
        {"", "secret", " -E", {}},
        {" \t ", "secret", " -E", {}},
        {"sa", "", " -U \"sa\" -P \"\"", {}},
        {" sa ", "p\"w\\", " -U \" sa \"", {{"SQLCMDPASSWORD", "p\"w\\"}}},
        {"yönetici", "şifre ", " -U \"yönetici\"", {{"SQLCMDPASSWORD", "şifre "}}},
    };
    for (const auto& c : cases) {
        TToolLogon logon = BuildSqlCmdLogon(c.user, c.password);
        EXPECT_EQ(logon.Arguments, c.arguments) << c.user;
        EXPECT_EQ(logon.Environment, c.environment) << c.user;
    }
}

TEST(SqlServerBackup, FindsFixedPlacesFirstThenPathInOrder) {
    TTempDir dir;
    const std::string name = platform::SqlCmdFileName();
    const std::string sep(1, platform::PathListSeparator());
    // No file is made in fixed1, so the search has to pass over a fixed place that does not exist
    // instead of stopping there.
    for (const char* sub : {"fixed2", "tools", "sql", "other"}) {
        WriteFileBytes(dir / (std::string(sub) + "/" + name), "x");
    }
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / ("dironly/" + name)); // a folder of that name is no client
    const std::string fixed1 = PathToUtf8(dir / "fixed1" / name);
    const std::string fixed2 = PathToUtf8(dir / "fixed2" / name);
    const std::string emptyDir = PathToUtf8(dir / "empty");
    const std::string dirOnly = PathToUtf8(dir / "dironly");
    const std::string sql = PathToUtf8(dir / "sql");

    // The client in the second fixed place wins although the folder in the path list has one too.
    EXPECT_EQ(FindSqlCmdIn({fixed1, fixed2}, sql), fixed2);
    // The list holds, in order, a folder without the client, an empty entry, a folder where the
    // name is a directory, then the right folder in quotes. The quotes must be taken off before
    // the name is joined on, and "other" must never be reached.
    EXPECT_EQ(FindSqlCmdIn({fixed1}, emptyDir + sep + sep + dirOnly + sep + "\"" + sql + "\"" + sep + sql +
                                         sep + PathToUtf8(dir / "other")),
              PathToUtf8(dir / "sql" / name));
    EXPECT_EQ(FindSqlCmdIn({fixed1}, sep + emptyDir + sep), "");
    EXPECT_EQ(FindSqlCmdIn({}, ""), "");
}

TEST(SqlServerBackup, FindSqlCmdSearchesPathSkippingEmptyEntries) {
    // Fixed places are searched before PATH, so an installed client would be found instead of the
    // files made here. The tests below that rely on PATH skip for the same reason.
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a client is installed in a fixed place";
    }
    TTempDir dir;
    const std::string name = platform::SqlCmdFileName();
    const std::string sep(1, platform::PathListSeparator());
    WriteFileBytes(dir / ("SQL/Binn/" + name), "x");
    fs::create_directories(dir / "Tools");
    {
        // Two separators in a row make an empty entry, which must be skipped and not be taken for
        // the current folder. The guard lives in its own block so that the next one starts from
        // the original PATH.
        TScopedEnv path("PATH", PathToUtf8(dir / "Tools") + sep + sep + PathToUtf8(dir / "SQL" / "Binn"));
        EXPECT_EQ(FindSqlCmd(), PathToUtf8(dir / "SQL" / "Binn" / name));
    }
    TScopedEnv path("PATH", PathToUtf8(dir / "Tools"));
    EXPECT_EQ(FindSqlCmd(), "");
    try {
        // The missing client must be reported before anything is run. FAIL leaves the test with a
        // return and not with an exception, so the handler below cannot swallow it.
        BackupSqlServerDatabase(SqlTask("", ""), "Sales", PathToUtf8(dir / "x.bak"));
        FAIL() << "no client, no error";
    } catch (const EKestrivoError& e) {
        EXPECT_STREQ(e.what(), "sqlcmd.exe bulunamadı. SQL Server Command Line Utilities kurulu olmalı.");
    }
}

TEST(SqlServerBackup, QuotedArgumentsReachTheChildUnchanged) {
    TStandIn standIn;
    const std::vector<std::string> args = {
        "plain",     "with blank", "tab\there",         "say \"hi\"",    "\"", "trailing\\", "two\\\\",
        "\\\\\\\"x", "a\\\\\"b",   "C:\\Yedek\\Günlük", "ĞÜŞİÖÇ ğüşıöç", "",   "-P",         "  lead",
        "\\",        "\"\"",       "end\\\"",
    };
    // The program's own path is quoted by the same function, since it is the first piece of the
    // line and may hold blanks as well.
    std::string commandLine = QuoteCommandArgument(standIn.Program());
    for (const auto& a : args) {
        commandLine += " " + QuoteCommandArgument(a);
    }
    EXPECT_EQ(RunHidden(commandLine), 0u);
    auto runs = standIn.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Args, args);
}

TEST(SqlServerBackup, OurSplittingMatchesTheChildsRuntime) {
    // Command lines written by hand, not by our quoting: on Windows the child's
    // C runtime splits them, and the result must match ours.
    TStandIn standIn;
    const std::string lines[] = {
        "a b\tc",
        "  lead   trail  ",
        "a\"b c\"d e",
        "\\\\\\\"x \\\\\"y z\" w",
        "back\\slash \\\\server\\share\\ \"q\\\\\"",
        "\"\" \"\" x",
        "\"unterminated arg",
        "\"a\"\"b c\" d",
    };
    for (const auto& line : lines) {
        // The record of the previous line is removed first, so that one run is expected each time.
        // For the first line there is no file yet, which fs::remove accepts without an error.
        fs::remove(standIn.Folder() / "record.txt");
        EXPECT_EQ(RunHidden(QuoteCommandArgument(standIn.Program()) + " " + line), 0u);
        auto runs = standIn.Runs();
        ASSERT_EQ(runs.size(), 1u) << line;
        std::vector<std::string> expected = platform::SplitCommandLine(line);
        EXPECT_EQ(runs[0].Args, expected) << line;
    }
}

TEST(SqlServerBackup, RunReportsExitCodeAndStartFailure) {
    TStandIn standIn;
    standIn.SetExitCode(7);
    EXPECT_EQ(RunHidden(QuoteCommandArgument(standIn.Program())), 7u);
    const std::string missing = PathToUtf8(standIn.Folder() / "nothing" / platform::SqlCmdFileName());
    // Two ways of failing to start: a path with no file behind it, and a line with no program in
    // it at all. Both must give the same kind of error.
    for (const std::string& line : {QuoteCommandArgument(missing), std::string()}) {
        try {
            RunHidden(line);
            FAIL() << "started " << line;
        } catch (const EKestrivoError& e) {
            std::string message = e.what();
            EXPECT_TRUE(StartsWith(message, "Komut çalıştırılamadı: ")) << message;
            // Something has to follow the fixed prefix, so that the user sees a reason and not
            // just that the command failed.
            EXPECT_GT(message.size(), std::string("Komut çalıştırılamadı: ").size()) << message;
        }
    }
}

TEST(SqlServerBackup, ChildGetsExtraEnvironmentOnly) {
    TStandIn standIn;
    // The test process has a value of its own under the same name, which makes a mix-up between
    // the child's environment and ours visible.
    TScopedEnv inherited("SQLCMDPASSWORD", "eski");
    const std::string program = QuoteCommandArgument(standIn.Program());
    EXPECT_EQ(RunHidden(program, {{"SQLCMDPASSWORD", "gizli \"şifre\\"}}), 0u);
    // Starting the child must not change our own environment: another thread or a later child
    // would otherwise see the password.
    EXPECT_EQ(platform::GetEnv("SQLCMDPASSWORD"), std::optional<std::string>("eski"));
    EXPECT_EQ(RunHidden(program), 0u);
    // With the variable gone from our side the third child must have none, which shows that
    // nothing stayed behind from the first run.
    platform::SetEnv("SQLCMDPASSWORD", std::nullopt);
    EXPECT_EQ(RunHidden(program), 0u);
    auto runs = standIn.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Password, std::optional<std::string>("gizli \"şifre\\"));
    EXPECT_EQ(runs[1].Password, std::optional<std::string>("eski"));
    EXPECT_EQ(runs[2].Password, std::nullopt);
    // The child starts in our working folder, so relative paths mean the same to both.
    EXPECT_EQ(runs[0].Cwd, PathToUtf8(fs::current_path()));
}

TEST(SqlServerBackup, BacksUpOneDatabaseWithTheSqlLogon) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a client is installed in a fixed place";
    }
    TStandIn standIn;
    // The path carries an apostrophe, a closing bracket, blanks and Turkish letters. Within the
    // literal just the apostrophe may be doubled; the bracket is special in the database name and
    // nowhere else.
    const std::string file = PathToUtf8(standIn.Folder() / "O'Neil" / "Günlük Yedek_a]b_20240305_140709.bak");
    fs::create_directories(standIn.Folder() / "O'Neil");
    BackupSqlServerDatabase(SqlTask("sa", "p\"w\\"), "a]b", file);

    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> expected = {"-S",
                                               "localhost\\SQLEXPRESS",
                                               "-U",
                                               "sa",
                                               "-No",
                                               "-C",
                                               "-b",
                                               "-r1",
                                               "-Q",
                                               "BACKUP DATABASE [a]]b] TO DISK = N'" +
                                                   StringReplaceAll(file, "'", "''") +
                                                   "' WITH INIT, CHECKSUM, STATS = 10, COMPRESSION"};
    // Called directly, the function writes to the very name it was given. The temporary name seen
    // in the run tests further down is the engine's doing.
    EXPECT_EQ(runs[0].Args, expected);
    EXPECT_EQ(runs[0].Password, std::optional<std::string>("p\"w\\"));
    EXPECT_TRUE(fs::exists(PathFromUtf8(file))) << "the stand-in wrote the file named in the statement";
}

TEST(SqlServerBackup, IntegratedLogonAndEmptyPassword) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a client is installed in a fixed place";
    }
    TStandIn standIn;
    TBackupTask integrated = SqlTask("   ", "ignored");
    // With compression switched off the statement has to end after STATS = 10; the second task
    // keeps it on and is checked for its log-on arguments alone.
    integrated.SetCompressBackup(false);
    BackupSqlServerDatabase(integrated, "Sales", PathToUtf8(standIn.Folder() / "a.bak"));
    BackupSqlServerDatabase(SqlTask("sa", ""), "Sales", PathToUtf8(standIn.Folder() / "b.bak"));

    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 2u);
    const std::string statement = "BACKUP DATABASE [Sales] TO DISK = N'" +
                                  PathToUtf8(standIn.Folder() / "a.bak") +
                                  "' WITH INIT, CHECKSUM, STATS = 10";
    EXPECT_EQ(runs[0].Args, (std::vector<std::string>{"-S", "localhost\\SQLEXPRESS", "-E", "-No", "-C", "-b",
                                                      "-r1", "-Q", statement}));
    EXPECT_EQ(runs[0].Password, std::nullopt);
    // The next check takes arguments 2 to 5 by iterator, so the run ends here if there are fewer
    // than six. Those are the four after -S and the server name.
    ASSERT_GE(runs[1].Args.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(runs[1].Args.begin() + 2, runs[1].Args.begin() + 6)),
              (std::vector<std::string>{"-U", "sa", "-P", ""}));
}

TEST(SqlServerBackup, NonZeroExitFailsWithTheExitCode) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a client is installed in a fixed place";
    }
    TStandIn standIn;
    standIn.SetExitCode(1);
    // The same backup is made twice, first with a silent client and then with one that writes an
    // error text, so the two messages can be compared as a whole.
    auto failure = [&] {
        return testing_support::ErrorText([&] {
            BackupSqlServerDatabase(SqlTask("sa", "x"), "Sales", PathToUtf8(standIn.Folder() / "a.bak"));
        });
    };
    const std::string hint = "SQL Server yedekleme komutu başarısız oldu (sqlcmd çıkış kodu: 1): SQL Server "
                             "bağlantı, sertifika ve klasör izinlerini kontrol edin.";
    EXPECT_EQ(failure(), hint);
    // The server's own words, as the client wrote them, follow the hint.
    standIn.SetErrorText("Msg 3201, Level 16: Cannot open backup device 'a.bak'.");
    EXPECT_EQ(failure(), hint + " Msg 3201, Level 16: Cannot open backup device 'a.bak'.");
}

namespace {

const char* const kStandInBytes = "KESTRIVO STAND-IN BACKUP\n";
// This is the clock value of the fixture below, 5 March 2024 at 14:07:09, as it appears in file
// and folder names. Change one and the other has to follow.
const std::string kTs = "20240305_140709";

// Whole runs through the engine, with the stand-in client found on PATH.
class SqlServerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (FixedClientInstalled()) {
            // A skip during SetUp also keeps the test body from running, so the tests of this
            // class need no check of their own.
            GTEST_SKIP() << "a client is installed in a fixed place";
        }
        // Results are collected and not just the last one kept, which lets Run see whether a run
        // reported once, twice or not at all.
        engine->SetOnComplete(TBackupCompleteCallback::FromFunction(
            this, [this](const TBackupResult& r) { results.push_back(r); }));
    }

    TBackupTask Task(const std::vector<std::string>& ADatabases, const std::string& ATarget = "Yedek") {
        // The password ends in a backslash, which would swallow a closing quote if it were ever
        // put on the command line.
        TBackupTask task = SqlTask("sa", "gizli\\");
        for (const std::string& db : ADatabases) {
            task.DatabaseList().Add(db);
        }
        task.SetBackupPath(PathToUtf8(Target(ATarget)));
        return task;
    }

    fs::path Target(const std::string& AName = "Yedek") const {
        return standIn.Folder() / PathFromUtf8(AName);
    }

    TBackupResult Run(const TBackupTask& ATask) {
        size_t before = results.size();
        engine->StartBackup(ATask);
        // The engine was given ui as its context, so this thread has to keep processing what is
        // posted there; simply waiting for the engine would leave the completion unhandled. The
        // limit of 60000 keeps a stuck run from hanging the test.
        EXPECT_TRUE(ui.ProcessUntil([&] { return !engine->IsRunning(); }, 60000));
        EXPECT_EQ(results.size(), before + 1);
        // If no completion came, the count above has already failed the test; an empty result then
        // avoids reading the back of an empty list.
        return results.empty() ? TBackupResult{} : results.back();
    }

    static std::string Statement(const fs::path& AFile, const std::string& ADb, bool ACompress = true) {
        return BuildSqlBackupStatement(ADb, PathToUtf8(AFile), ACompress);
    }
    // The statement for the file's temporary name, which the client writes.
    static std::string PartStatement(const fs::path& AFile, const std::string& ADb, bool ACompress = true) {
        // The engine lets the client write under this name, while results and log lines carry the
        // final one. Expected statements in the run tests therefore need the part name.
        return BuildSqlBackupStatement(ADb, PartFileName(PathToUtf8(AFile)), ACompress);
    }

    TStandIn standIn;
    TScopedGlobalLogger log;
    TScopedClock clock{EncodeDateTime(2024, 3, 5, 14, 7, 9)};
    TPlainSyncContext ui;
    std::vector<TBackupResult> results;
    // Declared last, so it is destroyed first, while the context it points to and the list its
    // callback fills still exist. Keep it below ui and results.
    std::unique_ptr<TBackupEngine> engine = std::make_unique<TBackupEngine>(&ui);
};

} // namespace

TEST_F(SqlServerRunTest, OneDatabaseGoesIntoTheTargetFolder) {
    TBackupResult result = Run(Task({"Sales"}));
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    const fs::path file = Target() / PathFromUtf8("Günlük Yedek_Sales_" + kTs + ".bak");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(file));
    EXPECT_EQ(result.BackupSize, static_cast<int64_t>(std::string(kStandInBytes).size()));
    // The bytes are read under the final name although the statement named the temporary one, so
    // this also shows that the finished file was renamed.
    EXPECT_EQ(ReadFileBytes(file), kStandInBytes);

    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Args, (std::vector<std::string>{"-S", "localhost\\SQLEXPRESS", "-U", "sa", "-No", "-C",
                                                      "-b", "-r1", "-Q", PartStatement(file, "Sales")}));
    EXPECT_EQ(runs[0].Password, std::optional<std::string>("gizli\\"));
    const std::string logText = log.Contents();
    // The final path is logged, not the temporary one, since it is what a user would look for.
    EXPECT_NE(logText.find("BİLGİ - Yedekleme Engine: Dosya Kaydediliyor: " + PathToUtf8(file)),
              std::string::npos);
    EXPECT_EQ(logText.find("gizli"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(logText.find("-Q"), std::string::npos) << "the command line is never logged";
}

TEST_F(SqlServerRunTest, SeveralDatabasesGoIntoARunSubfolder) {
    // More than one entry makes the run use a subfolder named after the task and the time. tempdb
    // is left out with a warning and does not fail the run.
    TBackupTask task = Task({"Sales", "master", "tempdb"});
    task.SetCompressBackup(false);
    TBackupResult result = Run(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    const fs::path sub = Target() / PathFromUtf8("Günlük Yedek_" + kTs);
    const fs::path master = sub / PathFromUtf8("Günlük Yedek_master_" + kTs + ".bak");
    const fs::path sales = sub / PathFromUtf8("Günlük Yedek_Sales_" + kTs + ".bak");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(sub));
    EXPECT_EQ(result.BackupSize, 2 * static_cast<int64_t>(std::string(kStandInBytes).size()));
    EXPECT_TRUE(fs::exists(master));
    EXPECT_TRUE(fs::exists(sales));

    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 2u); // in list order, tempdb left out
    // master comes first although Sales was added before it, so the expected order must not be
    // taken from the order of adding.
    EXPECT_EQ(runs[0].Args.back(), PartStatement(master, "master", false));
    EXPECT_EQ(runs[1].Args.back(), PartStatement(sales, "Sales", false));
    EXPECT_NE(log.Contents().find(
                  "UYARI - Yedekleme Engine: tempdb veritabanı SQL Server tarafından yedeklenemez, atlandı."),
              std::string::npos);
}

// The subfolder follows from the number of entries before the unfit ones are left out: three
// useless entries still make it, while one TEMPDB does not. Case is ignored when tempdb is
// recognised, and blank entries are passed over.
TEST_F(SqlServerRunTest, NothingToBackUpFails) {
    struct Case {
        std::vector<std::string> databases;
        bool subfolder;
    } cases[] = {{{}, false}, {{"TEMPDB"}, false}, {{" ", "", "tempdb"}, true}};
    for (const auto& c : cases) {
        // The clock stands still, so each row would use the same folder name. Without removing the
        // target, a folder from one row could be mistaken for the work of another.
        fs::remove_all(Target());
        TBackupResult result = Run(Task(c.databases));
        EXPECT_FALSE(result.Success);
        EXPECT_EQ(result.ErrorMessage, "Yedeklenecek uygun SQL Server veritabanı bulunamadı.");
        EXPECT_EQ(result.BackupFilePath, "");
        EXPECT_EQ(fs::is_directory(Target() / PathFromUtf8("Günlük Yedek_" + kTs)), c.subfolder);
    }
    // With nothing to back up, the client is not started for any row, not even to ask a question.
    EXPECT_TRUE(standIn.Runs().empty());
}

TEST_F(SqlServerRunTest, BracketsAndApostrophesReachTheServerIntact) {
    TBackupResult result = Run(Task({"a]b"}, "O'Neil Yedek"));
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    const fs::path file = Target("O'Neil Yedek") / PathFromUtf8("Günlük Yedek_a]b_" + kTs + ".bak");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(file));
    EXPECT_TRUE(fs::exists(file)) << "the stand-in undid the doubled apostrophe";
    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 1u);
    // The statement is spelled out here instead of being built by the helper, so that an error in
    // the builder cannot appear on both sides and cancel out.
    EXPECT_EQ(runs[0].Args.back(), "BACKUP DATABASE [a]]b] TO DISK = N'" +
                                       StringReplaceAll(PartFileName(PathToUtf8(file)), "'", "''") +
                                       "' WITH INIT, CHECKSUM, STATS = 10, COMPRESSION");
}

TEST_F(SqlServerRunTest, BlankUserNameUsesIntegratedLogon) {
    TBackupTask task = Task({"Sales"});
    // The connection is taken out, changed and set again as a whole, which keeps the host and the
    // password that the task was made with. The password must then go unused.
    TConnectionInfo ci = task.ConnectionInfo();
    ci.Username = "  ";
    task.SetConnectionInfo(ci);
    ASSERT_TRUE(Run(task).Success);
    auto runs = BackupRuns(standIn);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].Args.size(), 3u);
    EXPECT_EQ(runs[0].Args[2], "-E");
    EXPECT_EQ(std::find(runs[0].Args.begin(), runs[0].Args.end(), "-U"), runs[0].Args.end());
    EXPECT_EQ(runs[0].Password, std::nullopt);
}

TEST_F(SqlServerRunTest, AFailingClientEndsTheRun) {
    standIn.SetExitCode(1);
    TBackupResult result = Run(Task({"master", "Sales"}));
    EXPECT_FALSE(result.Success);
    const std::string message =
        "SQL Server yedekleme komutu başarısız oldu (sqlcmd çıkış kodu: 1): SQL Server "
        "bağlantı, sertifika ve klasör izinlerini kontrol edin.";
    EXPECT_EQ(result.ErrorMessage, message);
    // All runs are counted, not just the backups: after the first failure there is no
    // verification, no question about the chain and no second database.
    EXPECT_EQ(standIn.Runs().size(), 1u) << "the databases after the failing one are not attempted";
    // A failed run names no file, even though its subfolder was made and remains.
    EXPECT_EQ(result.BackupFilePath, "");
    EXPECT_TRUE(fs::is_directory(Target() / PathFromUtf8("Günlük Yedek_" + kTs))) << "the subfolder stays";
    EXPECT_NE(log.Contents().find("HATA - Yedekleme Engine: Yedekleme sırasında hata oluştu: " + message),
              std::string::npos);
}

TEST_F(SqlServerRunTest, AClientThatWritesNoFileFailsTheRun) {
    // sqlcmd exits 0 but no backup is where the server was told to write it.
    platform::SetEnv("KESTRIVO_STANDIN_CREATE", "0");
    TBackupResult result = Run(Task({"Sales"}));
    // The variable goes back to 1 right after the run and before the checks, so that a failing
    // check cannot leave it changed.
    platform::SetEnv("KESTRIVO_STANDIN_CREATE", "1");
    EXPECT_FALSE(result.Success);
    // The message names the final path, although the client was told to write the temporary one,
    // and the target folder must hold neither.
    EXPECT_EQ(result.ErrorMessage,
              NoBackupWrittenText(PathToUtf8(Target() / PathFromUtf8("Günlük Yedek_Sales_" + kTs + ".bak"))));
    EXPECT_EQ(result.BackupFilePath, "");
    EXPECT_TRUE(fs::is_empty(Target()));
}

TEST_F(SqlServerRunTest, NoClientFailsTheRun) {
    TScopedEnv path("PATH", PathToUtf8(standIn.Folder() / "nowhere"));
    TBackupResult result = Run(Task({"Sales"}));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorMessage, "sqlcmd.exe bulunamadı. SQL Server Command Line Utilities kurulu olmalı.");
}

TEST(SqlServerBackup, StatementsOfEachBackupType) {
    const std::string file = "D:\\Yedek\\O'Neil ş\\x.bak";
    const std::string literal = "N'D:\\Yedek\\O''Neil ş\\x.bak'";
    struct Case {
        TBackupType type;
        bool compress;
        bool copyOnly;
        std::string statement;
    } cases[] = {
        {TBackupType::Full, true, false,
         "BACKUP DATABASE [a]]b] TO DISK = " + literal + " WITH INIT, CHECKSUM, STATS = 10, COMPRESSION"},
        {TBackupType::Full, false, true,
         "BACKUP DATABASE [a]]b] TO DISK = " + literal + " WITH INIT, CHECKSUM, STATS = 10, COPY_ONLY"},
        {TBackupType::Differential, true, false,
         "BACKUP DATABASE [a]]b] TO DISK = " + literal +
             " WITH DIFFERENTIAL, INIT, CHECKSUM, STATS = 10, COMPRESSION"},
        // COPY_ONLY is for full backups alone: a differential or log one keeps its place in the chain.
        {TBackupType::Differential, false, true,
         "BACKUP DATABASE [a]]b] TO DISK = " + literal + " WITH DIFFERENTIAL, INIT, CHECKSUM, STATS = 10"},
        {TBackupType::Log, false, true,
         "BACKUP LOG [a]]b] TO DISK = " + literal + " WITH INIT, CHECKSUM, STATS = 10"},
    };
    // The log type changes the opening words to BACKUP LOG, while a differential keeps BACKUP
    // DATABASE and adds its word at the front of the options. Each row uses the same name and
    // path, so the differences come from the type and the two switches alone.
    for (const Case& c : cases) {
        EXPECT_EQ(BuildSqlBackupStatement("a]b", file, c.compress, c.type, c.copyOnly), c.statement);
    }
    EXPECT_EQ(BuildSqlVerifyStatement(file), "RESTORE VERIFYONLY FROM DISK = " + literal + " WITH CHECKSUM");
    // The database name is a literal in this query and not an identifier, so its apostrophe is
    // doubled and its bracket left alone, the reverse of what BACKUP needs.
    EXPECT_EQ(BuildRecoveryModelQuery("Satış'ın ]"),
              "SET NOCOUNT ON; SELECT recovery_model_desc FROM sys.databases WHERE name = N'Satış''ın ]'");
    EXPECT_NE(BuildBackupChainQuery(file).find("WHERE mf.physical_device_name = " + literal),
              std::string::npos);
    // The name appears twice in two forms: as it is for the reader, and in brackets within the
    // ALTER DATABASE command, so that the command can be copied and run for a name such as a]b.
    EXPECT_EQ(
        SimpleRecoveryText("a]b"),
        "a]b veritabanı SIMPLE kurtarma modelinde: işlem günlüğü yedeği alınamaz. Günlük yedeği için "
        "kurtarma modelini FULL yapın (ALTER DATABASE [a]]b] SET RECOVERY FULL) ve ardından bir tam yedek "
        "alın.");
}

TEST(SqlServerBackup, ReadsTheChainLine) {
    struct Case {
        std::string output;
        bool found;
        TBackupChain chain;
        bool copyOnly;
    } cases[] = {
        {"KESTRIVO_LSN|D|37000000012800001|37000000014400001|37000000012800037|0||1\r\n",
         true,
         {"37000000012800001", "37000000014400001", "37000000012800037", "0", ""},
         true},
        {"\nKESTRIVO_LSN|I|1|2|3|4|5|0\n", true, {"1", "2", "3", "4", "5"}, false},
        {"", false, {}, false},
        {"KESTRIVO_LSN|D|1|2\n", false, {}, false},
        {"Msg 208, Level 16: Invalid object name 'msdb.dbo.backupset'.\n", false, {}, false},
    };
    // The marker line may follow an empty line and may end in CR LF. After the type letter come
    // five values for the chain, of which the last may be empty, then the copy-only flag. The row
    // with too few pieces and the one with an error text give false and leave the chain empty.
    for (const Case& c : cases) {
        // Fresh values for each row; a line that is not recognised must leave them untouched,
        // which the comparison with an empty chain relies on.
        TBackupChain chain;
        bool copyOnly = false;
        EXPECT_EQ(ParseBackupChain(c.output, chain, copyOnly), c.found) << c.output;
        EXPECT_EQ(chain, c.chain) << c.output;
        EXPECT_EQ(copyOnly, c.copyOnly) << c.output;
    }
}

TEST(SqlServerBackup, CopyOnlyWhenADifferentialTaskSharesTheDatabase) {
    // Builds one task of the table. The id matters as much as the rest, because it is how a task
    // is told apart from the others in the list.
    auto task = [](const std::string& AId, TDatabaseType AType, TBackupType ABackup, const std::string& AHost,
                   const std::vector<std::string>& ADatabases) {
        TBackupTask t = SqlTask("sa", "x");
        t.SetTaskID(AId);
        t.SetDatabaseType(AType);
        t.SetBackupType(ABackup);
        TConnectionInfo info = t.ConnectionInfo();
        info.Host = AHost;
        t.SetConnectionInfo(info);
        for (const std::string& database : ADatabases) {
            t.DatabaseList().Add(database);
        }
        return t;
    };
    // A full backup without COPY_ONLY becomes the new base for later differentials. When another
    // task takes differentials of the same database on the same server, this one must therefore
    // stay out of their chain.
    const TBackupTask full = task("1", dtMSSQL, TBackupType::Full, "srv\\SQL", {"Satış", "Stok"});
    struct Case {
        const char* what;
        TBackupTask mine;
        TBackupTask other;
        bool copyOnly;
    } cases[] = {
        {"differential of a shared database", full,
         task("2", dtMSSQL, TBackupType::Differential, " SRV\\sql ", {"satış"}), true},
        {"differential of other databases", full,
         task("2", dtMSSQL, TBackupType::Differential, "srv\\SQL", {"Muhasebe"}), false},
        {"differential on another server", full,
         task("2", dtMSSQL, TBackupType::Differential, "other", {"Satış"}), false},
        {"a log task breaks no differential base", full,
         task("2", dtMSSQL, TBackupType::Log, "srv\\SQL", {"Satış"}), false},
        {"the task itself", task("2", dtMSSQL, TBackupType::Full, "srv\\SQL", {"Satış"}),
         task("2", dtMSSQL, TBackupType::Differential, "srv\\SQL", {"Satış"}), false},
        {"a differential task's own run",
         task("3", dtMSSQL, TBackupType::Differential, "srv\\SQL", {"Satış"}),
         task("2", dtMSSQL, TBackupType::Differential, "srv\\SQL", {"Satış"}), false},
    };
    for (const Case& c : cases) {
        // The list contains the task itself, as a list of all tasks would. The row where both
        // share id 2 shows that a task is not weighed against itself. Host names match without
        // regard to case or outer blanks, so " SRV\sql " is srv\SQL, and "satış" is "Satış".
        EXPECT_EQ(NeedsCopyOnly(c.mine, {&c.mine, &c.other}), c.copyOnly) << c.what;
    }
}

TEST_F(SqlServerRunTest, EveryBackupIsReadBackBeforeItCounts) {
    // The reply is chosen by a piece of text in the statement, so it answers the chain question
    // and leaves the backup and the verification at their defaults.
    standIn.Reply("sqlcmd", "msdb.dbo.backupset", 0,
                  "KESTRIVO_LSN|D|37000000012800001|37000000014400001|37000000012800037|0||0\n");
    TBackupResult result = Run(Task({"Sales"}));
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    const fs::path file = Target() / PathFromUtf8("Günlük Yedek_Sales_" + kTs + ".bak");
    const std::string part = PartFileName(PathToUtf8(file));
    std::vector<std::string> statements;
    for (const TRecordedRun& run : standIn.Runs()) {
        statements.push_back(StatementOf(run));
        EXPECT_EQ(run.Password, std::optional<std::string>("gizli\\"));
    }
    // Three runs in a fixed order: backup, verification, question about the chain. All three name
    // the temporary file, so the checks happen before it gets its final name, and the server's
    // records hold the temporary one, which the query must therefore use.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0], PartStatement(file, "Sales"));
    EXPECT_EQ(statements[1], BuildSqlVerifyStatement(part));
    EXPECT_EQ(statements[2], BuildBackupChainQuery(part));
    ASSERT_EQ(result.Files.size(), 1u);
    EXPECT_EQ(result.Files[0].BackupType, "full");
    EXPECT_FALSE(result.Files[0].CopyOnly);
    EXPECT_EQ(result.Files[0].Chain,
              (TBackupChain{"37000000012800001", "37000000014400001", "37000000012800037", "0", ""}));
}

TEST_F(SqlServerRunTest, AFailedVerificationFailsTheRunAndLeavesNoFile) {
    const std::string server =
        "Msg 3241, Level 16, State 0: The media family on device is incorrectly formed.";
    // The backup itself still succeeds and writes its file; just the statement that reads it back
    // fails, with the server's text on the error output.
    standIn.Reply("sqlcmd", "RESTORE VERIFYONLY", 1, "", server);
    TBackupResult result = Run(Task({"Sales"}));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorMessage,
              "Yedek dosyası doğrulanamadı (RESTORE VERIFYONLY) (sqlcmd çıkış kodu: 1): " + server);
    // The client had written the temporary file before the verification failed, so an empty folder
    // means that it was deleted and never renamed.
    EXPECT_TRUE(fs::is_empty(Target()));
    ASSERT_EQ(result.Databases.size(), 1u);
    // The outcome is also kept per database, so the failure can be shown beside the name it
    // belongs to.
    EXPECT_EQ(result.Databases[0].Outcome, TDatabaseOutcome::Failure);
}

TEST_F(SqlServerRunTest, ALogBackupAsksTheRecoveryModelFirst) {
    TBackupTask task = Task({"Sales"});
    task.SetBackupType(TBackupType::Log);
    standIn.Reply("sqlcmd", "recovery_model_desc", 0, "SIMPLE\n");
    TBackupResult refused = Run(task);
    EXPECT_FALSE(refused.Success);
    EXPECT_EQ(refused.ErrorMessage, SimpleRecoveryText("Sales"));
    // The question about the recovery model comes before the backup, so a database in SIMPLE mode
    // is refused without any BACKUP LOG being sent.
    EXPECT_TRUE(BackupRuns(standIn).empty()) << "no backup was asked of the server";

    TStandIn full;
    full.Reply("sqlcmd", "recovery_model_desc", 0, "FULL\n");
    full.Reply("sqlcmd", "msdb.dbo.backupset", 0, "KESTRIVO_LSN|L|100|200|90|50||0\n");
    TBackupResult taken = Run(task);
    ASSERT_TRUE(taken.Success) << taken.ErrorMessage;
    // A log backup gets the ending .trn where the other types here get .bak.
    const fs::path file = Target() / PathFromUtf8("Günlük Yedek_Sales_" + kTs + ".trn");
    EXPECT_EQ(taken.BackupFilePath, PathToUtf8(file));
    const std::vector<TRecordedRun> runs = BackupRuns(full);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(StartsWith(StatementOf(runs[0]), "BACKUP LOG [Sales] TO DISK = N'")) << StatementOf(runs[0]);
    ASSERT_EQ(taken.Files.size(), 1u);
    EXPECT_EQ(taken.Files[0].BackupType, "log");
    EXPECT_EQ(taken.Files[0].Chain, (TBackupChain{"100", "200", "90", "50", ""}));
}

// The chain data is for the restore later: a server that will not give it
// costs the run nothing but the data, and says so in the log.
TEST_F(SqlServerRunTest, AChainTheServerWillNotGiveIsOnlyLogged) {
    // The backup and its verification succeed, and just the last of the three statements fails.
    standIn.Reply("sqlcmd", "msdb.dbo.backupset", 1, "", "Msg 229: The SELECT permission was denied");
    TBackupTask task = Task({"Sales"});
    task.SetBackupType(TBackupType::Differential);
    TBackupResult result = Run(task);
    ASSERT_TRUE(result.Success) << result.ErrorMessage;
    ASSERT_EQ(result.Files.size(), 1u);
    EXPECT_EQ(result.Files[0].BackupType, "diff");
    // The file stays in the result with its type, and the chain is left empty instead of holding
    // part of an answer.
    EXPECT_TRUE(result.Files[0].Chain.Empty());
    EXPECT_NE(log.Contents().find("Yedeğin LSN bilgileri msdb'den okunamadı"), std::string::npos);
    EXPECT_NE(log.Contents().find("The SELECT permission was denied"), std::string::npos);
    EXPECT_TRUE(StartsWith(StatementOf(BackupRuns(standIn)[0]), "BACKUP DATABASE [Sales] TO DISK = N'"));
    // The type reaches the statement: DIFFERENTIAL stands first among the options.
    EXPECT_NE(StatementOf(BackupRuns(standIn)[0]).find(" WITH DIFFERENTIAL, INIT,"), std::string::npos);
}

// A restore through sqlcmd: the file list, the server's folders and whether
// the target exists asked first, then RESTORE DATABASE with every file moved
// to a new name; a database made for a restore that failed is dropped, an
// existing one is only replaced when the user named it again.
TEST(SqlServerBackup, RestoresThroughSqlCmd) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a client is installed in a fixed place";
    }
    const std::string file = "C:\\Yedek Klasörü\\O'Neil\\Muhasebe_20261218.bak";
    // The new name holds a bracket and an apostrophe, so it needs doubling in one place as an
    // identifier and in another as part of a literal, as the statements below show.
    const std::string target = "Geri]Yük'le";
    // One restore. Exists is what the server answers about the target, Overwrite is what the user
    // confirmed, and RestoreCode is the exit code of RESTORE DATABASE. LastStatements holds what
    // must follow the three questions, and is empty when the restore is refused.
    struct TCase {
        const char* Name;
        bool Exists;
        bool Overwrite;
        int RestoreCode;
        std::string Error; // empty: succeeds
        std::vector<std::string> LastStatements;
    };
    // Each logical name from the file list keeps its place and gets a new file: .mdf for the first
    // data file, _2.ndf for the second and _log.ldf for the log. The data folder is reported with
    // a closing backslash and the log folder without one, and both must give exactly one in the
    // path.
    const std::string restore =
        "RESTORE DATABASE [Geri]]Yük'le] FROM DISK = N'C:\\Yedek Klasörü\\O''Neil\\Muhasebe_20261218.bak' "
        "WITH "
        "MOVE N'Muhasebe' TO N'D:\\SQL Data\\Geri]Yük''le.mdf', MOVE N'Muh|ek' TO N'D:\\SQL "
        "Data\\Geri]Yük''le_2.ndf', MOVE N'Muhasebe_log' TO N'E:\\Günlük\\Geri]Yük''le_log.ldf', CHECKSUM, "
        "STATS = 10";
    // The same name in both forms. The statement asks whether the database exists before dropping
    // it, because a restore can fail before it has made one.
    const std::string drop = "IF DB_ID(N'Geri]Yük''le') IS NOT NULL DROP DATABASE [Geri]]Yük'le]";
    const TCase cases[] = {
        {"new", false, false, 0, "", {restore}},
        {"failed", false, false, 1, "Yarım kalan \"Geri]Yük'le\" veritabanı silindi.", {restore, drop}},
        {"exists", true, false, 0, RestoreTargetExistsText(target), {}},
        {"overwrite", true, true, 0, "", {restore + ", REPLACE"}},
        {"overwrite failed", true, true, 1, "RESTORING durumunda", {restore + ", REPLACE"}},
    };
    for (const TCase& c : cases) {
        TStandIn standIn;
        // The second logical name, Muh|ek, contains the separator of the listing, so a line cannot
        // simply be cut at each bar; the name has to come out whole, as the MOVE above shows.
        standIn.Reply("sqlcmd", "FILELISTONLY", 0,
                      "Muhasebe|C:\\Eski\\m.mdf|D|PRIMARY|0|0\nMuh|ek|C:\\Eski\\m2.ndf|D|PRIMARY|0|0\n"
                      "Muhasebe_log|C:\\Eski\\m_log.ldf|L|NULL|0|0\n");
        standIn.Reply("sqlcmd", "KESTRIVO_PATH|", 0, "KESTRIVO_PATH|D:\\SQL Data\\|E:\\Günlük\n");
        standIn.Reply("sqlcmd", "KESTRIVO_DB|", 0, c.Exists ? "KESTRIVO_DB|1\n" : "KESTRIVO_DB|0\n");
        // This text does not occur in the question for the file list, which says RESTORE
        // FILELISTONLY, so the exit code of the row affects the restore alone.
        standIn.Reply("sqlcmd", "RESTORE DATABASE", c.RestoreCode, "",
                      c.RestoreCode ? "Msg 3201: cannot open" : "");
        TRestoreRequest request;
        request.Connection.Host = "localhost\\SQLEXPRESS";
        request.Connection.Username = "sa";
        request.Connection.Password = "gizli 'şifre\"";
        request.File = file;
        request.FileName = file;
        request.Database = "Muhasebe";
        request.Target = target;
        request.Overwrite = c.Overwrite;
        const std::string error = testing_support::ErrorText([&] { RestoreSqlServer(request); });
        if (c.Error.empty()) {
            EXPECT_EQ(error, "") << c.Name;
        } else {
            // The row holds the telling part of a longer message, so it is searched for and not
            // compared whole.
            EXPECT_NE(error.find(c.Error), std::string::npos) << c.Name << ": " << error;
        }
        const std::vector<TRecordedRun> runs = standIn.Runs("sqlcmd");
        // Three questions precede each outcome, refused ones included. The exact count also rules
        // out a DROP after a failed overwrite: that database belonged to the user before the
        // restore, so it must be left in place.
        ASSERT_EQ(runs.size(), 3 + c.LastStatements.size()) << c.Name;
        EXPECT_EQ(StatementOf(runs[0]),
                  "RESTORE FILELISTONLY FROM DISK = N'C:\\Yedek Klasörü\\O''Neil\\Muhasebe_20261218.bak'");
        EXPECT_NE(StatementOf(runs[2]).find("DB_ID(N'Geri]Yük''le')"), std::string::npos)
            << StatementOf(runs[2]);
        for (size_t i = 0; i < c.LastStatements.size(); ++i) {
            EXPECT_EQ(StatementOf(runs[3 + i]), c.LastStatements[i]) << c.Name;
        }
        for (const TRecordedRun& run : runs) {
            EXPECT_EQ(run.Password, std::optional<std::string>("gizli 'şifre\"")) << c.Name;
            for (const std::string& arg : run.Args) {
                // The inner word is searched for because quoting would change the apostrophe and
                // the quote around it, and a search for the whole password could miss it.
                EXPECT_EQ(arg.find("şifre"), std::string::npos) << c.Name << ": " << arg;
            }
        }
    }
}
