// The task editor's window-free rules: type order, fixed names, the connection
// proposed for a server and its way into and out of a task, the checks before
// saving, hand-added names and copies of a task.
#include "backup/TaskEditorLogic.h"

#include "backup/BackupFiles.h"
#include "backup/EngineTable.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace task_editor;

TEST(TaskEditorLogic, TypePositionsFollowTheComboOrder) {
    const TDatabaseType order[] = {dtMSSQL,    dtMySQL,     dtPostgreSQL, dtOracle,
                                   dtFirebird, dtInterbase, dtRedis,      dtDB2};
    // Each pair is checked in both directions, so a type added to only one of the two lookups, or
    // put at a different place in one of them, fails here.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(DBTypeAtPosition(i), order[i]);
        EXPECT_EQ(PositionOfDBType(order[i]), i);
    }
    // Positions just outside 0 to 7 give SQL Server, the type at position 0, instead of an error,
    // so a caller cannot tell a bad position from a real choice of the first entry.
    EXPECT_EQ(DBTypeAtPosition(-1), dtMSSQL);
    EXPECT_EQ(DBTypeAtPosition(8), dtMSSQL);
    // A value outside the enum likewise falls back to position 0.
    EXPECT_EQ(PositionOfDBType(static_cast<TDatabaseType>(42)), 0);
}

TEST(TaskEditorLogic, FixedNamesAndProposedTaskName) {
    // Comparing vectors checks the order as well as the names, so reordering a fixed list breaks
    // this test.
    EXPECT_EQ(FixedDatabaseNames(dtMySQL),
              (std::vector<std::string>{"mysql", "information_schema", "performance_schema"}));
    EXPECT_EQ(FixedDatabaseNames(dtPostgreSQL), std::vector<std::string>{"postgres"});
    // An engine without fixed names gives an empty list, which callers must accept as a normal
    // answer.
    EXPECT_TRUE(FixedDatabaseNames(dtDB2).empty());
    EXPECT_EQ(FixedDatabaseNames(dtMSSQL), (std::vector<std::string>{"master", "model", "msdb"}));
    EXPECT_EQ(ProposedTaskName(dtMSSQL, "localhost\\SQLEXPRESS"),
              "Microsoft SQL Server - localhost\\SQLEXPRESS Yedekleme");
}

TEST(TaskEditorLogic, ProposedConnectionsFollowTheSignInStyle) {
    // A named SQL Server instance is joined to the host with a backslash: "SQLEXPRESS" becomes
    // "localhost\SQLEXPRESS". Windows sign-in is proposed as well, so no user is needed at first.
    TDatabaseConnection sql = ConnectionForServer(dtMSSQL, "SQLEXPRESS", 1433);
    EXPECT_EQ(sql.Server, "localhost\\SQLEXPRESS");
    EXPECT_EQ(sql.Database, "master");
    EXPECT_TRUE(sql.UseWindowsAuth);
    TDatabaseConnection pg = ConnectionForServer(dtPostgreSQL, "15-main", 5433);
    EXPECT_EQ(pg.Server, "localhost"); // only SQL Server names its instance in the server
    EXPECT_EQ(pg.Port, 5433);
    EXPECT_EQ(pg.Database, "postgres");
    EXPECT_FALSE(pg.UseWindowsAuth);
    // Redis databases are numbered, so the proposal is the text "0". Firebird gets an empty name
    // because there is nothing to propose.
    EXPECT_EQ(ConnectionForServer(dtRedis, "", 6379).Database, "0");
    EXPECT_EQ(ConnectionForServer(dtFirebird, "", 3050).Database, "");
}

TEST(TaskEditorLogic, AConnectionGoesIntoATaskAndComesBack) {
    // Port 3307 is not MySQL's usual 3306, so the check on the way back cannot pass by falling
    // back to the default port.
    TDatabaseConnection connection = ConnectionForServer(dtMySQL, "", 3307);
    connection.Username = "yedek";
    connection.Password = "gizli";
    TBackupTask task;
    // The service name is a separate argument and ends up in the task's ConnectionInfo, next to
    // the sign-in data taken from the connection.
    ApplyConnectionToTask(task, connection, "mariadb");
    EXPECT_EQ(task.DatabaseType(), dtMySQL);
    EXPECT_EQ(task.ConnectionInfo().ServiceName, "mariadb");
    EXPECT_EQ(task.ConnectionInfo().Password, "gizli");
    // The server and the database "mysql" were proposed by ConnectionForServer and the user was
    // typed in afterwards. Both kinds of value have to survive the trip through the task.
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
    // The same task is used again and still holds the MySQL user and password from above. The
    // empty fields checked next therefore show that the old sign-in is wiped too, not just that
    // "sa" and "eski" are left out.
    ApplyConnectionToTask(task, windows, "MSSQLSERVER");
    EXPECT_TRUE(task.ConnectionInfo().Username.empty());
    EXPECT_TRUE(task.ConnectionInfo().Password.empty());
    EXPECT_TRUE(ConnectionOfTask(task).UseWindowsAuth);
}

const char* const kLeadingDot = "Görev adı nokta ile başlayamaz (yedek dosyası görünmez bir dosya olurdu)!";
const char* const kBadPort = "Geçersiz port! Port 1 ile 65535 arasında bir sayı olmalıdır.";
// The limit depends on the database names of the form. This text uses the limit for an empty list,
// which matches the validation cases below because their base form sets no DatabaseNames.
const std::string kTooLong = "Görev adı çok uzun! Yedek dosyasının adı zaman damgası ve veritabanı adıyla "
                             "birlikte geçerli kalmalı: en fazla " +
                             std::to_string(MaxTaskNameBytes({})) + " karakter (Türkçe harfler iki sayılır).";

namespace {

// Good values but the name, for a task of the database "Satış".
TTaskFormValues ValuesNamed(const std::string& AName) {
    // The values are given by position, so a change in the field order of TTaskFormValues must be
    // repeated here and in the other brace lists of these tests.
    TTaskFormValues values{AName, "localhost", "/yedek", 1, false, kScheduleDaily, 0};
    // The names feed the length limit, so a test that uses this form must ask MaxTaskNameBytes for
    // the same list.
    values.DatabaseNames = {"Satış"};
    return values;
}

} // namespace

TEST(TaskEditorLogic, ValidationReportsTheFirstProblemInOrder) {
    // The schedule is monthly so that a day index of -1 counts as a problem in the cases below;
    // index 0 is a valid choice.
    TTaskFormValues good{"Görev", "localhost", "/yedek", 1, true, kScheduleMonthly, 0};
    EXPECT_FALSE(ValidateTaskValues(good).has_value());
    // Each case damages a fresh copy of the good form. The first four break two fields at once,
    // and the expected message belongs to the check that runs first: name, server, databases,
    // path, then day of month.
    struct Case {
        void (*change)(TTaskFormValues&);
        std::string message;
        TEditorPage page;
        TEditorFocus focus;
    } cases[] = {
        {[](TTaskFormValues& v) {
             // Spaces and tabs alone count as an empty name.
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
             // With no database ticked the page is still General, but the focus is reported as
             // Unchanged instead of naming a field.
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
        // The name starts every backup file's name: no hidden files, nothing too long to write.
        {[](TTaskFormValues& v) { v.TaskName = "../../tmp/x"; }, kLeadingDot, TEditorPage::General,
         TEditorFocus::TaskName},
        {[](TTaskFormValues& v) { v.TaskName = " .gizli"; }, kLeadingDot, TEditorPage::General,
         TEditorFocus::TaskName},
        {[](TTaskFormValues& v) { v.TaskName = std::string(300, 'x'); }, kTooLong, TEditorPage::General,
         TEditorFocus::TaskName},
        {[](TTaskFormValues& v) { v.Port = 99999; }, kBadPort, TEditorPage::General, TEditorFocus::Port},
        {[](TTaskFormValues& v) { v.Port = -1; }, kBadPort, TEditorPage::General, TEditorFocus::Port},
        {[](TTaskFormValues& v) {
             v.DBType = dtPostgreSQL;
             // A user name made only of blanks is refused like a missing one.
             v.Username = "  ";
         },
         "Kullanıcı adı boş olamaz!", TEditorPage::General, TEditorFocus::Username},
        {[](TTaskFormValues& v) { v.DBType = dtMSSQL; },
         "Kullanıcı adı boş olamaz! (ya da Windows Authentication seçin)", TEditorPage::General,
         TEditorFocus::Username},
    };
    for (const auto& c : cases) {
        TTaskFormValues values = good;
        c.change(values);
        auto problem = ValidateTaskValues(values);
        // The assertion stops the test before an empty result is dereferenced below, and the
        // message tells which case was wrongly accepted.
        ASSERT_TRUE(problem.has_value()) << c.message;
        EXPECT_EQ(problem->Message, c.message);
        EXPECT_EQ(problem->Page, c.page);
        EXPECT_EQ(problem->Focus, c.focus);
    }
    // What is fine: a Redis server needs no user, nor SQL Server with the Windows account; the
    // engine's own port; the longest name that still fits.
    for (auto change : std::vector<void (*)(TTaskFormValues&)>{
             [](TTaskFormValues& v) { v.DBType = dtRedis; },
             [](TTaskFormValues& v) {
                 v.DBType = dtMSSQL;
                 v.UseWindowsAuth = true;
             },
             [](TTaskFormValues& v) {
                 v.DBType = dtMySQL;
                 v.Username = "root";
                 v.Port = 65535;
             },
             [](TTaskFormValues& v) { v.TaskName = "Gece.Yedek ../x"; }}) {
        // The last change puts dots and a slash inside the name. That passes, because the dot rule
        // looks only at how the name starts once leading blanks are skipped.
        TTaskFormValues values = good;
        change(values);
        // GoogleTest evaluates the streamed text only when the expectation fails, so the result is
        // dereferenced only when it holds a problem.
        EXPECT_FALSE(ValidateTaskValues(values).has_value()) << ValidateTaskValues(values)->Message;
    }
    // The same index of -1 that fails for a monthly task is ignored for a weekly one, so switching
    // the schedule type does not leave a stale error.
    TTaskFormValues notMonthly = good;
    notMonthly.DayOfMonthIndex = -1;
    notMonthly.ScheduleType = kScheduleWeekly;
    EXPECT_FALSE(ValidateTaskValues(notMonthly).has_value());
}

TEST(TaskEditorLogic, TheLongestNameAllowedStillMakesAFileThatCanBeWritten) {
    const std::string database(64, 'd');
    TTaskFormValues values{"", "localhost", "", 1, false, kScheduleDaily, 0};
    // The short name comes first so that a limit worked out from the first database alone would
    // come out too high. The longest name has to decide it.
    values.DatabaseNames = {"kısa", database};
    const int most = MaxTaskNameBytes(values.DatabaseNames);
    values.TaskName = std::string(static_cast<std::size_t>(most), 'g');
    values.BackupPath = PathToUtf8(std::filesystem::temp_directory_path());
    EXPECT_FALSE(ValidateTaskValues(values).has_value());
    // One byte past the limit must fail, which together with the check above fixes the exact
    // boundary.
    values.TaskName += "g";
    ASSERT_TRUE(ValidateTaskValues(values).has_value());
    EXPECT_EQ(ValidateTaskValues(values)->Focus, TEditorFocus::TaskName);
    values.TaskName.clear();
    // The loop adds most / 2 + 1 letters of two bytes each. With a limit of 100 that is 51 letters
    // but 102 bytes, so a check that counted letters would wrongly accept the name.
    for (int i = 0; i <= most / 2; ++i) {
        values.TaskName += "ş"; // Turkish letters take two bytes of the file name
    }
    EXPECT_TRUE(ValidateTaskValues(values).has_value());

    // The longest file a run of this name makes, with its in-progress suffix, can be created.
    testing_support::TTempDir dir;
    std::string longestEnding;
    for (const std::string& ending : BackupFileExtensions()) {
        // The longest extension gives the worst case; a shorter one would leave spare bytes and
        // hide an error in the limit.
        longestEnding = ending.size() > longestEnding.size() ? ending : longestEnding;
    }
    // substr(1) drops the first character of the ending, its dot, before the name is built. It
    // would throw on an empty string, so at least one non-empty extension has to exist.
    const std::string file = BuildBackupFileName(std::string(static_cast<std::size_t>(most), 'g'), database,
                                                 "20261215_101500", longestEnding.substr(1)) +
                             ".part";
    // Common Linux file systems allow 255 bytes for one file name. Exact equality shows that the
    // limit wastes nothing and that the ".part" suffix is already counted in it.
    EXPECT_EQ(file.size(), 255u);
    testing_support::WriteFileBytes(dir / file, "x");
    EXPECT_TRUE(std::filesystem::exists(dir / file));
}

TEST(TaskEditorLogic, HandAddedDatabaseNames) {
    // Blanks around the name are removed, while letter case is kept, as the next line shows.
    EXPECT_EQ(CheckedDatabaseName("  shop "), "shop");
    EXPECT_EQ(CheckedDatabaseName("SAMPLE"), "SAMPLE");
    // 128 is the last accepted length; the table below refuses 129.
    EXPECT_EQ(CheckedDatabaseName(std::string(128, 'x')), std::string(128, 'x'));
    struct Case {
        std::string name, message;
    } cases[] = {
        {"   ", "Veritabanı adı boş olamaz!"},
        {"a\nb", "Veritabanı adı kontrol karakteri içeremez!"},
        {std::string(129, 'x'), "Veritabanı adı en fazla 128 karakter olabilir!"},
    };
    for (const auto& c : cases) {
        // The failure line is reached only when the name is accepted. An exception of another type
        // is not caught here, so GoogleTest reports it as a failure of the test.
        try {
            CheckedDatabaseName(c.name);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const EKestrivoError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(TaskEditorLogic, CopiesGetAFreeNameAndANewIdentity) {
    // The second entry is in lower case on purpose: it must still block "Gece - Kopya 2".
    std::set<std::string> taken = {"Gece - Kopya", "gece - kopya 2"};
    auto isTaken = [&](const std::string& name) {
        for (const auto& t : taken) {
            if (SameTextAscii(t, name)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(CopyTaskName("Gündüz", 200, isTaken), "Gündüz - Kopya");
    // "Gece - Kopya" is taken and number 2 matches without regard to case, so the first free name
    // is number 3. The plain suffix counts as the first copy, which is why there is no "Kopya 1".
    EXPECT_EQ(CopyTaskName("Gece", 200, isTaken), "Gece - Kopya 3");
    // A name at the limit is shortened by whole letters so the copy is a
    // task the editor would save.
    const int most = MaxTaskNameBytes({"Satış"});
    // The filler is two bytes short of the limit because "ğ" takes two bytes in UTF-8, which makes
    // atLimit exactly as long as allowed.
    const std::string full(static_cast<size_t>(most - 2), 'a');
    const std::string atLimit = full + "ğ";
    ASSERT_FALSE(ValidateTaskValues(ValuesNamed(atLimit)).has_value());
    const std::string copied = CopyTaskName(atLimit, most, isTaken);
    // The suffix " - Kopya" is 8 bytes, so the name is cut to most - 8 bytes. The two-byte "ğ" at
    // the end goes completely, and the result is again exactly at the limit.
    EXPECT_EQ(copied, full.substr(0, static_cast<size_t>(most) - 8) + " - Kopya");
    EXPECT_FALSE(ValidateTaskValues(ValuesNamed(copied)).has_value()) << copied.size();

    // Every run-related value gets something other than its empty state, so a field that CopyTask
    // carries over by mistake shows up below.
    TBackupTask original;
    original.SetTaskName("Gece");
    original.DatabaseList().Add("Satış");
    original.SetLastBackupTime(45000.5);
    original.SetNextBackupTime(45001.5);
    original.SetStatus(bsFailed);
    original.SetLastSuccessTime(44990.5);
    original.SetLastOutcome(true, "pg_dump çıkış kodu: 1");
    TBackupTask copy = CopyTask(original, "Gece - Kopya 3");
    // Both checks are needed: an empty ID would also differ from the original's.
    EXPECT_NE(copy.TaskID(), original.TaskID());
    EXPECT_FALSE(copy.TaskID().empty());
    EXPECT_EQ(copy.TaskName(), "Gece - Kopya 3");
    EXPECT_EQ(copy.DatabaseList(), original.DatabaseList());
    // Settings such as the database list are kept, but the run history starts again from zero, so
    // the copy does not show a backup or a failure it never had.
    EXPECT_EQ(copy.LastBackupTime(), 0);
    EXPECT_EQ(copy.NextBackupTime(), 0);
    EXPECT_EQ(copy.LastSuccessTime(), 0);
    EXPECT_FALSE(copy.LastRunFailed());
    EXPECT_EQ(copy.LastError(), "");
    EXPECT_EQ(copy.Status(), bsIdle);
}

// The editor shows whole minutes; a limit left as shown keeps its stored
// seconds, a changed one is the minutes given.
TEST(TaskEditorLogic, StallLimitInTheEditorsMinutes) {
    struct Case {
        // Stored and saved values are in seconds; shown and edited ones are in minutes.
        int stored;
        int shown;
        int edited; // what the user leaves in the box
        // A changed value is multiplied by 60 and held between one minute and one day: 25 gives
        // 1500, 0 gives 60, and 5000 would be 300000 but gives 86400.
        int saved;
    } cases[] = {
        {600, 10, 10, 600},
        {600, 10, 25, 1500},
        {45, 1, 1, 45},
        {45, 1, 3, 180},
        {90, 2, 2, 90},
        {5, 1, 0, 60},
        {86400, 1440, 1440, 86400},
        {600, 10, 5000, 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + std::to_string(c.edited));
        EXPECT_EQ(StallTimeoutMinutes(c.stored), c.shown);
        // The stored value is passed along because the minutes alone have lost the seconds: 45 is
        // shown as 1, and leaving that 1 alone must save 45, not 60.
        EXPECT_EQ(StallTimeoutFromEditor(c.edited, c.stored), c.saved);
    }
}

// A sealed task without the key pair would fail every run: both front ends
// refuse it and say where the key is made.
TEST(TaskEditorLogic, ASealedTaskNeedsTheKeyFirst) {
    // Only a sealed task without a key is refused; the other three combinations pass. The place
    // changes the wording of the refusal, not the decision.
    for (TSealKeyPlace place : {TSealKeyPlace::CommandLine, TSealKeyPlace::Settings}) {
        EXPECT_FALSE(SealingRefusal(false, false, place).has_value());
        EXPECT_FALSE(SealingRefusal(true, true, place).has_value());
        EXPECT_FALSE(SealingRefusal(false, true, place).has_value());
    }
    EXPECT_EQ(SealingRefusal(true, false, TSealKeyPlace::CommandLine),
              "Şifreleme anahtarı yok: önce \"kestrivo-cli key init --passphrase-env VAR\" ile şifreleme "
              "parolasını belirleyin.");
    EXPECT_EQ(SealingRefusal(true, false, TSealKeyPlace::Settings),
              "Şifreleme anahtarı yok: önce Ayarlar sayfasının \"Şifreleme\" bölümünde şifreleme parolasını "
              "belirleyin.");
}

// Rules on a chain of differential or log backups would break its restores:
// both front ends refuse them with one message; with every rule off any type saves.
TEST(TaskEditorLogic, RetentionOnlyOnFullBackups) {
    // A default-built value means that no rule is set.
    const TRetentionSettings off;
    // One non-zero count is enough for the settings to count as in use.
    const TRetentionSettings monthly{0, 0, 0, 0, 12};
    EXPECT_FALSE(RetentionRefusal(monthly, TBackupType::Full).has_value());
    for (TBackupType type : {TBackupType::Full, TBackupType::Differential, TBackupType::Log}) {
        EXPECT_FALSE(RetentionRefusal(off, type).has_value());
    }
    for (TBackupType type : {TBackupType::Differential, TBackupType::Log}) {
        EXPECT_FALSE(RetentionAllowed(type));
        EXPECT_EQ(
            RetentionRefusal(monthly, type),
            "Saklama kuralları yalnızca tam yedek alan görevlerde kullanılabilir: fark ve işlem günlüğü "
            "yedeklerini tek tek silmek geri yükleme zincirini bozar.");
    }
}

// The list shows every stored destination in the store's order, the task's
// ticked; an ID no destination has any more is not brought back.
TEST(TaskEditorLogic, DestinationChoicesAndTheLocalCopy) {
    // Kind is left at its default, which the list shows as a folder.
    TDestination disk;
    disk.ID = "{D}";
    disk.Name = "Disk";
    disk.Path = "/mnt/usb";
    TDestination cloud;
    cloud.ID = "{B}";
    cloud.Name = "Bulut";
    cloud.Kind = TDestinationKind::S3;
    cloud.Bucket = "kova";
    // A secret is set so that the exact text comparison below also shows that it does not appear
    // in the list.
    cloud.Secret = "gizli";
    // The task names only the second destination, yet the disk still comes first, since the store
    // decides the order and the task only the ticks.
    const std::vector<TDestinationChoice> choices = DestinationChoices({disk, cloud}, {"{B}", "{gone}"});
    // The size is asserted because the lines below index the vector directly.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].ID, "{D}");
    EXPECT_EQ(choices[0].Text, "Disk (Klasör) · /mnt/usb");
    EXPECT_FALSE(choices[0].Checked);
    EXPECT_EQ(choices[1].Text, "Bulut (S3) · s3://kova");
    EXPECT_TRUE(choices[1].Checked);
    EXPECT_TRUE(DestinationChoices({}, {"{B}"}).empty());

    EXPECT_TRUE(KeepLocalToSave(false, 0)); // nowhere else: the file stays
    EXPECT_TRUE(KeepLocalToSave(true, 1));
    // The wish to drop the local file is honoured only when at least one destination receives the
    // backup.
    EXPECT_FALSE(KeepLocalToSave(false, 2));
}
