// The task editor's window-free rules: type order, fixed names, the connection
// proposed for a server and its way into and out of a task, the checks before
// saving, hand-added names and copies of a task.
#include "backup/TaskEditorLogic.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"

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

TEST(TaskEditorLogic, FixedNamesAndProposedTaskName) {
    EXPECT_EQ(FixedDatabaseNames(dtMySQL),
              (std::vector<std::string>{"mysql", "information_schema", "performance_schema"}));
    EXPECT_EQ(FixedDatabaseNames(dtPostgreSQL), std::vector<std::string>{"postgres"});
    EXPECT_TRUE(FixedDatabaseNames(dtDB2).empty());
    EXPECT_EQ(FixedDatabaseNames(dtMSSQL), (std::vector<std::string>{"master", "model", "msdb"}));
    EXPECT_EQ(ProposedTaskName(dtMSSQL, "localhost\\SQLEXPRESS"),
              "Microsoft SQL Server - localhost\\SQLEXPRESS Yedekleme");
}

TEST(TaskEditorLogic, ProposedConnectionsFollowTheSignInStyle) {
    TDatabaseConnection sql = ConnectionForServer(dtMSSQL, "SQLEXPRESS", 1433);
    EXPECT_EQ(sql.Server, "localhost\\SQLEXPRESS");
    EXPECT_EQ(sql.Database, "master");
    EXPECT_TRUE(sql.UseWindowsAuth);
    TDatabaseConnection pg = ConnectionForServer(dtPostgreSQL, "15-main", 5433);
    EXPECT_EQ(pg.Server, "localhost"); // only SQL Server names its instance in the server
    EXPECT_EQ(pg.Port, 5433);
    EXPECT_EQ(pg.Database, "postgres");
    EXPECT_FALSE(pg.UseWindowsAuth);
    EXPECT_EQ(ConnectionForServer(dtRedis, "", 6379).Database, "0");
    EXPECT_EQ(ConnectionForServer(dtFirebird, "", 3050).Database, "");
}

TEST(TaskEditorLogic, AConnectionGoesIntoATaskAndComesBack) {
    TDatabaseConnection connection = ConnectionForServer(dtMySQL, "", 3307);
    connection.Username = "yedek";
    connection.Password = "gizli";
    TBackupTask task;
    ApplyConnectionToTask(task, connection, "mariadb");
    EXPECT_EQ(task.DatabaseType(), dtMySQL);
    EXPECT_EQ(task.ConnectionInfo().ServiceName, "mariadb");
    EXPECT_EQ(task.ConnectionInfo().Password, "gizli");
    TDatabaseConnection back = ConnectionOfTask(task);
    EXPECT_EQ(back.Server, "localhost");
    EXPECT_EQ(back.Port, 3307);
    EXPECT_EQ(back.Database, "mysql");
    EXPECT_EQ(back.Username, "yedek");
    EXPECT_FALSE(back.UseWindowsAuth);

    // The Windows account keeps no user or password in the task.
    TDatabaseConnection windows = ConnectionForServer(dtMSSQL, "", 1433);
    windows.Username = "sa";
    windows.Password = "eski";
    ApplyConnectionToTask(task, windows, "MSSQLSERVER");
    EXPECT_TRUE(task.ConnectionInfo().Username.empty());
    EXPECT_TRUE(task.ConnectionInfo().Password.empty());
    EXPECT_TRUE(ConnectionOfTask(task).UseWindowsAuth);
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
