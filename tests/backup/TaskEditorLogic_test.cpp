// The task editor's window-free rules: type order, service names, the two
// client command lines, reading the listing, schedule expressions both ways,
// the checks before saving, hand-added names and copies of a task.
#include "backup/TaskEditorLogic.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <set>

using namespace task_editor;

TEST(TaskEditorLogic, TypePositionsFollowTheComboOrder) {
    const TDatabaseType order[] = {dtMSSQL,    dtMySQL,     dtPostgreSQL, dtOracle,
                                   dtFirebird, dtInterbase, dtRedis,      dtDB2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(DBTypeAtPosition(i), order[i]);
        EXPECT_EQ(PositionOfDBType(order[i]), i);
    }
    EXPECT_EQ(DBTypeAtPosition(-1), dtMSSQL);
    EXPECT_EQ(DBTypeAtPosition(8), dtMSSQL);
    EXPECT_EQ(PositionOfDBType(static_cast<TDatabaseType>(42)), 0);
}

TEST(TaskEditorLogic, ServerToServiceName) {
    struct Case {
        TDatabaseType type;
        std::string server, service;
    } cases[] = {
        {dtMSSQL, " localhost ", "MSSQLSERVER"},
        {dtMSSQL, "localhost\\SQLEXPRESS", "MSSQL$SQLEXPRESS"},
        {dtMSSQL, "localhost\\MSSQLSERVER", "MSSQL$MSSQLSERVER"},
        {dtMSSQL, "a\\b\\C ", "MSSQL$C"},
        {dtPostgreSQL, "  db.local ", "db.local"},
        {dtMySQL, "x\\y", "x\\y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerToServiceName(c.type, c.server), c.service) << c.server;
    }
}

TEST(TaskEditorLogic, FixedNamesAndProposedTaskName) {
    EXPECT_EQ(FixedDatabaseNames(dtMySQL),
              (std::vector<std::string>{"mysql", "information_schema", "performance_schema"}));
    EXPECT_EQ(FixedDatabaseNames(dtPostgreSQL), std::vector<std::string>{"postgres"});
    EXPECT_TRUE(FixedDatabaseNames(dtDB2).empty());
    EXPECT_TRUE(FixedDatabaseNames(dtMSSQL).empty());
    EXPECT_EQ(ProposedTaskName(dtMSSQL, "localhost\\SQLEXPRESS"),
              "Microsoft SQL Server - localhost\\SQLEXPRESS Yedekleme");
}

TEST(TaskEditorLogic, CommandLinesKeepThePasswordInTheEnvironment) {
    TDatabaseConnection sqlLogin;
    sqlLogin.Server = "localhost\\SQLEXPRESS";
    sqlLogin.Username = "sa";
    sqlLogin.Password = " gizli \"şifre\\";
    TSqlCmdCommand list = BuildDatabaseListCommand("C:\\Tools\\sqlcmd.exe", sqlLogin, "C:\\Temp\\tmp1.tmp");
    EXPECT_EQ(
        platform::SplitCommandLine(list.CommandLine),
        (std::vector<std::string>{"C:\\Tools\\sqlcmd.exe", "-S", "localhost\\SQLEXPRESS", "-U", "sa", "-No",
                                  "-C", "-b", "-h", "-1", "-W", "-Q",
                                  "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' "
                                  "ORDER BY name",
                                  "-o", "C:\\Temp\\tmp1.tmp"}));
    EXPECT_EQ(list.Environment, (TCommandEnvironment{{"SQLCMDPASSWORD", " gizli \"şifre\\"}}));
    EXPECT_EQ(list.CommandLine.find("gizli"), std::string::npos);

    TSqlCmdCommand test = BuildConnectionTestCommand("/opt/sqlcmd", sqlLogin);
    EXPECT_EQ(platform::SplitCommandLine(test.CommandLine),
              (std::vector<std::string>{"/opt/sqlcmd", "-S", "localhost\\SQLEXPRESS", "-U", "sa", "-No", "-C",
                                        "-b", "-Q", "SET NOCOUNT ON; SELECT 1"}));
    EXPECT_EQ(test.Environment, list.Environment);

    // Windows log-on when asked for, or when the user name is blank.
    TDatabaseConnection windows = sqlLogin;
    windows.UseWindowsAuth = true;
    TDatabaseConnection blankUser = sqlLogin;
    blankUser.Username = "  ";
    for (const auto& connection : {windows, blankUser}) {
        TSqlCmdCommand command = BuildConnectionTestCommand("sqlcmd", connection);
        EXPECT_EQ(platform::SplitCommandLine(command.CommandLine)[3], "-E");
        EXPECT_TRUE(command.Environment.empty());
    }
}

TEST(TaskEditorLogic, ParsesTheListing) {
    EXPECT_EQ(ParseDatabaseList("master\r\n  model \r\n\r\n(3 rows affected)\nmsdb\nSatış Verisi\n"),
              (std::vector<std::string>{"master", "model", "msdb", "Satış Verisi"}));
    EXPECT_TRUE(ParseDatabaseList("").empty());
}

TEST(TaskEditorLogic, ReadsAndBuildsScheduleExpressions) {
    struct Case {
        std::string stored;
        bool recognised;
        std::string written; // after reading into defaults and building again
    } cases[] = {
        {"WEEKLY|3|22:30:00", true, "WEEKLY|3|22:30:00"},
        {"MONTHLY|05|01:00:00", true, "MONTHLY|1|01:00:00"},
        {"MONTHLY|31|04:15:00", true, "MONTHLY|31|04:15:00"},
        {"DAILY|10:30", true, "DAILY|10:30:00"},
        {"DAILY|7", true, "DAILY|07:00:00"},
        {"WEEKLY|9|08:00:00", true, "WEEKLY|1|08:00:00"},
        {"WEEKLY|x|08:00:00", true, "WEEKLY|1|08:00:00"},
        {"WEEKLY|3", false, "DAILY|01:00:00"},
        {"daily|10:00:00", false, "DAILY|01:00:00"},
        {"HOURLY|1|10:00:00", false, "DAILY|01:00:00"},
        {"DAILY", false, "DAILY|01:00:00"},
        {"", false, "DAILY|01:00:00"},
    };
    for (const auto& c : cases) {
        TScheduleFields fields;
        EXPECT_EQ(ReadScheduleExpression(c.stored, fields), c.recognised) << c.stored;
        EXPECT_EQ(BuildScheduleExpression(true, fields), c.written) << c.stored;
    }
    TScheduleFields weekly;
    ASSERT_TRUE(ReadScheduleExpression("WEEKLY|3|22:30:05", weekly));
    EXPECT_EQ(weekly.TypePosition, kScheduleWeekly);
    EXPECT_EQ(weekly.WeekdayPosition, 2);
    EXPECT_EQ(weekly.Hour * 10000 + weekly.Minute * 100 + weekly.Second, 223005);
    EXPECT_EQ(BuildScheduleExpression(false, weekly), "");

    for (const char* bad : {"DAILY|25:00:00", "DAILY|", "WEEKLY|1|yarın"}) {
        TScheduleFields fields;
        EXPECT_THROW(ReadScheduleExpression(bad, fields), EKestrivoError) << bad;
        EXPECT_EQ(fields.TypePosition, kScheduleDaily) << bad; // nothing changed
    }
}

TEST(TaskEditorLogic, ValidationReportsTheFirstProblemInOrder) {
    TTaskFormValues good{"Görev", "localhost", "/yedek", 1, true, kScheduleMonthly, 0};
    EXPECT_FALSE(ValidateTaskValues(good).has_value());
    struct Case {
        void (*change)(TTaskFormValues&);
        std::string message;
        TEditorPage page;
        TEditorFocus focus;
    } cases[] = {
        {[](TTaskFormValues& v) {
             v.TaskName = " \t";
             v.Server = "";
         },
         "Görev adı boş olamaz!", TEditorPage::General, TEditorFocus::TaskName},
        {[](TTaskFormValues& v) {
             v.Server = "  ";
             v.CheckedDatabases = 0;
         },
         "Sunucu boş olamaz!", TEditorPage::General, TEditorFocus::Server},
        {[](TTaskFormValues& v) {
             v.CheckedDatabases = 0;
             v.BackupPath = "";
         },
         "En az bir veritabanı seçmelisiniz!", TEditorPage::General, TEditorFocus::Unchanged},
        {[](TTaskFormValues& v) {
             v.BackupPath = " ";
             v.DayOfMonthIndex = -1;
         },
         "Yedekleme yolu boş olamaz!", TEditorPage::General, TEditorFocus::BackupPath},
        {[](TTaskFormValues& v) { v.DayOfMonthIndex = -1; },
         "Aylık yedekleme için ayın günü belirtmelisiniz!", TEditorPage::Schedule, TEditorFocus::DayOfMonth},
    };
    for (const auto& c : cases) {
        TTaskFormValues values = good;
        c.change(values);
        auto problem = ValidateTaskValues(values);
        ASSERT_TRUE(problem.has_value()) << c.message;
        EXPECT_EQ(problem->Message, c.message);
        EXPECT_EQ(problem->Page, c.page);
        EXPECT_EQ(problem->Focus, c.focus);
    }
    TTaskFormValues notMonthly = good;
    notMonthly.DayOfMonthIndex = -1;
    notMonthly.ScheduleType = kScheduleWeekly;
    EXPECT_FALSE(ValidateTaskValues(notMonthly).has_value());
}

TEST(TaskEditorLogic, HandAddedDatabaseNames) {
    EXPECT_EQ(CheckedDatabaseName("  shop "), "shop");
    EXPECT_EQ(CheckedDatabaseName("SAMPLE"), "SAMPLE");
    EXPECT_EQ(CheckedDatabaseName(std::string(128, 'x')), std::string(128, 'x'));
    struct Case {
        std::string name, message;
    } cases[] = {
        {"   ", "Veritabanı adı boş olamaz!"},
        {"a\nb", "Veritabanı adı kontrol karakteri içeremez!"},
        {std::string(129, 'x'), "Veritabanı adı en fazla 128 karakter olabilir!"},
    };
    for (const auto& c : cases) {
        try {
            CheckedDatabaseName(c.name);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const EKestrivoError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(TaskEditorLogic, CopiesGetAFreeNameAndANewIdentity) {
    std::set<std::string> taken = {"Gece - Kopya", "gece - kopya 2"};
    auto isTaken = [&](const std::string& name) {
        for (const auto& t : taken) {
            if (SameTextAscii(t, name)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(CopyTaskName("Gündüz", isTaken), "Gündüz - Kopya");
    EXPECT_EQ(CopyTaskName("Gece", isTaken), "Gece - Kopya 3");

    TBackupTask original;
    original.SetTaskName("Gece");
    original.DatabaseList().Add("Satış");
    original.SetLastBackupTime(45000.5);
    original.SetNextBackupTime(45001.5);
    original.SetStatus(bsFailed);
    TBackupTask copy = CopyTask(original, "Gece - Kopya 3");
    EXPECT_NE(copy.TaskID(), original.TaskID());
    EXPECT_FALSE(copy.TaskID().empty());
    EXPECT_EQ(copy.TaskName(), "Gece - Kopya 3");
    EXPECT_EQ(copy.DatabaseList(), original.DatabaseList());
    EXPECT_EQ(copy.LastBackupTime(), 0);
    EXPECT_EQ(copy.NextBackupTime(), 0);
    EXPECT_EQ(copy.Status(), bsIdle);
}
