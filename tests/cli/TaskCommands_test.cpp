// Tasks made, changed, removed and shown through the real kestrivo-cli
// (support/CliProgram.h), read back through the command and through the store.
#include "cli/TaskCommands.h"

#include "app/InstanceGuard.h"
#include "backup/TaskEditorLogic.h"
#include "cli/CliCommon.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "support/CliProgram.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Commands are given this name and not the password. Each test chooses the value and passes it to
// Cli as the environment of that one run.
const char* const kSecretVariable = "KESTRIVO_TEST_SECRET";

// Tests change tasks by running the program, then look at the result from two sides: Json asks the
// program again, OnlyTask reads the stored configuration directly. An error in the command's own
// output therefore cannot hide one in what was stored.
class TaskCommandsTest : public TCliFixture {
protected:
    // A command that must succeed, its standard output parsed as JSON.
    nlohmann::json Json(const std::vector<std::string>& args) {
        TCliRun run = Cli(args);
        EXPECT_EQ(run.Code, 0u) << run.Err;
        // Standard error must be empty as well, so a warning printed beside good JSON fails the
        // test. Output that is not JSON makes parse throw, which also ends the test as failed.
        EXPECT_EQ(run.Err, "");
        return nlohmann::json::parse(run.Out);
    }

    TBackupTask OnlyTask() {
        std::vector<TBackupTask> tasks = LoadTasks();
        EXPECT_EQ(tasks.size(), 1u);
        // front() on an empty vector is undefined, so a default task is returned; the expectation
        // above has already marked the test as failed.
        return tasks.empty() ? TBackupTask() : tasks.front();
    }
};

} // namespace

// One task is followed through its whole life. The steps build on each other: later expectations
// rest on the values left by earlier edits, so a step moved or removed changes what the ones after
// it should see.
TEST_F(TaskCommandsTest, AddShowEditRemoveRoundTrip) {
    TCliRun added = Cli({"task",           "add",
                         "--name",         "Gece PG",
                         "--type",         "postgresql",
                         "--host",         "127.0.0.1",
                         "--port",         "5433",
                         "--user",         "yedekci",
                         "--password-env", kSecretVariable,
                         "--database",     "app",
                         "--database",     "Muhasebe",
                         "--target",       Target("Gece PG"),
                         "--schedule",     "WEEKLY|3|22:30",
                         "--compress",     "no",
                         "--keep-last",    "7",
                         "--keep-monthly", "12"},
                        {{kSecretVariable, "pg şifresi"}});
    ASSERT_EQ(added.Code, 0u) << added.Err;
    EXPECT_EQ(added.Err, "");
    // Only the beginning is compared, because the time that follows depends on when the test runs.
    EXPECT_TRUE(StartsWith(added.Out, "\"Gece PG\" görevi eklendi. Sonraki yedekleme: ")) << added.Out;

    // Through the store: as the window's editor would have stored it, the
    // schedule in the editor's form and planned.
    TBackupTask stored = OnlyTask();
    EXPECT_EQ(stored.TaskName(), "Gece PG");
    EXPECT_EQ(stored.DatabaseType(), dtPostgreSQL);
    EXPECT_EQ(stored.ConnectionInfo().Host, "127.0.0.1");
    // For PostgreSQL the service name is simply the host. A SQL Server instance gets another form,
    // checked further down.
    EXPECT_EQ(stored.ConnectionInfo().ServiceName, "127.0.0.1");
    EXPECT_EQ(stored.ConnectionInfo().Port, 5433);
    EXPECT_EQ(stored.ConnectionInfo().Username, "yedekci");
    EXPECT_EQ(stored.ConnectionInfo().Password, "pg şifresi");
    EXPECT_EQ(stored.DatabaseList().Items(), (std::vector<std::string>{"app", "Muhasebe"}));
    EXPECT_EQ(stored.BackupPath(), Target("Gece PG"));
    EXPECT_FALSE(stored.CompressBackup());
    EXPECT_TRUE(stored.Enabled());
    EXPECT_TRUE(stored.ScheduleEnabled());
    // The command was given 22:30; the stored form has the seconds added.
    EXPECT_EQ(stored.ScheduleExpression(), "WEEKLY|3|22:30:00");
    EXPECT_GT(stored.NextBackupTime(), Now());
    // Days count from Monday as 1, so the 3 in the expression is Wednesday, the same day
    // schedule_text names below.
    EXPECT_EQ(DayOfTheWeek(stored.NextBackupTime()), 3);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", stored.NextBackupTime()), "22:30:00");
    // The fields stand in the order last, days, daily, weekly, monthly. Given --keep-last 7 and
    // --keep-monthly 12, the three between stay 0, which means off.
    EXPECT_EQ(stored.Retention(), (TRetentionSettings{7, 0, 0, 0, 12}));

    // Through the command.
    nlohmann::json shown = Json({"task", "show", "gece pg", "--json"});
    // The whole object is compared, so a key that is added, dropped or renamed fails here and must
    // be changed on purpose. Values not given on the command line show the defaults, such as 600
    // seconds for the stall timeout and true for keep_local. The password appears only as the flag
    // password_stored. last_run and last_success are null because the task has not run.
    const nlohmann::json expected = {
        {"id", stored.TaskID()},
        {"name", "Gece PG"},
        {"type", "postgresql"},
        {"type_name", "PostgreSQL"},
        {"host", "127.0.0.1"},
        {"port", 5433},
        {"user", "yedekci"},
        {"windows_auth", false},
        {"password_stored", true},
        {"databases", {"app", "Muhasebe"}},
        {"target", Target("Gece PG")},
        {"compress", false},
        {"enabled", true},
        {"stall_timeout_seconds", 600},
        {"encrypt", false},
        {"schedule", "WEEKLY|3|22:30:00"},
        {"schedule_text", "Her Çarşamba 22:30:00"},
        {"last_run", nullptr},
        {"last_run_failed", false},
        {"last_error", ""},
        {"last_success", nullptr},
        {"next_run", FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", stored.NextBackupTime())},
        {"backup_type", "full"},
        {"keep_last", 7},
        {"keep_days", 0},
        {"keep_daily", 0},
        {"keep_weekly", 0},
        {"keep_monthly", 12},
        {"destinations", nlohmann::json::array()},
        {"keep_local", true},
        {"restore_test", "off"},
    };
    EXPECT_EQ(shown, expected) << shown.dump(2);
    // The list must give the same object per task as task show does, so a reader can use one
    // format for both.
    EXPECT_EQ(Json({"tasks", "--json"}), nlohmann::json::array({expected}));

    // Only what is given changes; a relative folder is taken from where the
    // command is given.
    {
        // The program started below inherits this process's current folder, so the relative target
        // must come out under FBase. The block puts the old folder back before the following
        // steps.
        TScopedCurrentFolder here(FBase.Path());
        // The task is found by its name in other letters. --database replaces the list and does
        // not add to it: "app" and "Muhasebe" go, "stok" alone stays.
        TCliRun edited = Cli({"task", "edit", "GECE PG", "--port", "5434", "--database", "stok", "--target",
                              "göreli/klasör", "--schedule", "off", "--enabled", "no"});
        ASSERT_EQ(edited.Code, 0u) << edited.Err;
        EXPECT_EQ(edited.Out, "\"Gece PG\" görevi güncellendi.\n");
    }
    TBackupTask after = OnlyTask();
    // The ID must survive an edit, since journal records refer to a task by it.
    EXPECT_EQ(after.TaskID(), stored.TaskID());
    EXPECT_EQ(after.TaskName(), "Gece PG");
    EXPECT_EQ(after.ConnectionInfo().Port, 5434);
    EXPECT_EQ(after.DatabaseList().Items(), std::vector<std::string>{"stok"});
    // Joined piece by piece, so the expected path has the platform's own separators although the
    // command was given a forward slash.
    EXPECT_EQ(after.BackupPath(), PathToUtf8(FBase.Path() / PathFromUtf8("göreli") / PathFromUtf8("klasör")));
    EXPECT_FALSE(after.ScheduleEnabled());
    EXPECT_EQ(after.ScheduleExpression(), "");
    // Turning the schedule off clears the expression and the planned time together; 0 stands for
    // no next run.
    EXPECT_EQ(after.NextBackupTime(), 0);
    EXPECT_FALSE(after.Enabled());
    EXPECT_EQ(after.StallTimeoutSeconds(), kDefaultStallTimeoutSeconds);
    // From here on, values the edit did not mention: host, user, password and compression must be
    // as they were added.
    EXPECT_EQ(after.ConnectionInfo().Host, stored.ConnectionInfo().Host);
    EXPECT_EQ(after.ConnectionInfo().Username, "yedekci");
    EXPECT_EQ(after.ConnectionInfo().Password, "pg şifresi");
    EXPECT_FALSE(after.CompressBackup());

    // The s suffix means seconds, while a number without one is taken as minutes. 45s is accepted;
    // the next test has 2s refused.
    ASSERT_EQ(Cli({"task", "edit", "Gece PG", "--stall-timeout", "45s"}).Code, 0u);
    EXPECT_EQ(OnlyTask().StallTimeoutSeconds(), 45);
    // "after" was read before the stall timeout was changed, so this speaks of the first edit, the
    // one with five options.
    EXPECT_EQ(after.Retention(), stored.Retention()); // options not given leave retention alone

    // Retention rules change one by one; 0 turns one off.
    ASSERT_EQ(Cli({"task", "edit", "Gece PG", "--keep-days", "30", "--keep-monthly=0"}).Code, 0u);
    // From {7, 0, 0, 0, 12}: days becomes 30, monthly goes to 0 and the 7 is untouched. The
    // command also mixes the two ways to give a value, "--keep-days 30" and "--keep-monthly=0".
    EXPECT_EQ(OnlyTask().Retention(), (TRetentionSettings{7, 30, 0, 0, 0}));
    // 10000 is the highest number a rule takes; 10001 is refused in the next test.
    ASSERT_EQ(Cli({"task", "edit", "Gece PG", "--keep-daily", "10000", "--keep-weekly", "4"}).Code, 0u);
    EXPECT_EQ(OnlyTask().Retention(), (TRetentionSettings{7, 30, 10000, 4, 0}));

    // A task may take its own name in other letters.
    ASSERT_EQ(Cli({"task", "edit", "Gece PG", "--name", "GECE pg"}).Code, 0u);
    // The check for a duplicate name ignores letter case, so it has to leave out the task being
    // edited. The new spelling is what gets stored.
    EXPECT_EQ(OnlyTask().TaskName(), "GECE pg");

    TCliRun show = Cli({"task", "show", "gece PG"});
    ASSERT_EQ(show.Code, 0u) << show.Err;
    // The full text after the edits above, column widths included. The monthly rule, now 0, is
    // left out of the retention line, and the schedule is said to be passive because the task
    // itself is.
    EXPECT_EQ(show.Out, "Görev Adı:           GECE pg\n"
                        "Veritabanı Türü:     PostgreSQL (postgresql)\n"
                        "Sunucu:              127.0.0.1\n"
                        "Port:                5434\n"
                        "Kullanıcı:           yedekci\n"
                        "Şifre:               kayıtlı\n"
                        "Veritabanları:       stok\n"
                        "Hedef Klasör:        " +
                            PathToUtf8(FBase.Path() / PathFromUtf8("göreli") / PathFromUtf8("klasör")) +
                            "\n"
                            "Sıkıştırma:          hayır\n"
                            "Şifreleme:           hayır\n"
                            "Görev:               pasif\n"
                            "Takılma Süresi:      45 saniye\n"
                            "Saklama:             son 7 yedek, son 30 gün, günlük 10000, haftalık 4\n"
                            "Hedefler:            yok\n"
                            "Yerel Kopya:         saklanır\n"
                            "Geri Yükleme Testi:  kapalı\n"
                            "Zamanlama:           Pasif (görev pasif)\n"
                            "Son Başarılı Yedek:  -\n"
                            "Son Deneme:          -\n"
                            "Sonraki Yedekleme:   -\n");

    TCliRun removed = Cli({"task", "remove", "gece pg"});
    ASSERT_EQ(removed.Code, 0u) << removed.Err;
    // The message quotes the stored spelling and not the one typed.
    EXPECT_EQ(removed.Out, "\"GECE pg\" görevi silindi.\n");
    EXPECT_TRUE(LoadTasks().empty());
    EXPECT_EQ(Json({"tasks", "--json"}), nlohmann::json::array());
    EXPECT_EQ(Cli({"task", "show", "GECE pg"}).Code, 2u);

    // Each change is in the program's log.
    const std::string log = ReadFileBytes(LogFile());
    for (const char* line : {"Görev komut satırından eklendi", "Görev komut satırından güncellendi",
                             "Görev komut satırından silindi"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// Each case is one command line with the start of the error it must give. The commands run one
// after another against the same two stored tasks, and since none may change anything, their order
// does not matter.
TEST_F(TaskCommandsTest, BadInputIsRefusedInTheProgramsWordsAndChangesNothing) {
    // Two tasks are needed: one to edit, and a second whose renaming collides with the first.
    StoreTasks({{"Mevcut", dtPostgreSQL}, {"İkinci", dtPostgreSQL}});
    const std::string before = ReadFileBytes(ConfigFile());
    const std::string target = Target("Yeni");
    // Puts "task add" in front of the options. The edit, remove and show cases write out their
    // arguments themselves.
    auto add = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"task", "add"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Everything a new task needs, and each of them missing or wrong.
    const std::vector<std::string> name = {"--name", "Yeni"},
                                   type = {"--type", "postgresql", "--user", "yedekci"},
                                   db = {"--database", "app"}, to = {"--target", target};
    // Joins option groups into one list. A group left out is the missing option under test:
    // with({type, db, to}) has no name, and with({name, type, to}) has no database.
    auto with = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // The error is a prefix of the error output. Where it ends in a line break the first line is
    // fixed to its end; otherwise the rest is left open. Limits are tried just outside their
    // range: ports 0 and 65536 for 1 to 65535, a database name of 129 characters for 128,
    // retention counts -1 and 10001 for 0 to 10000.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        // The task editor's checks, in its words.
        {add(with({type, db, to})), "Görev adı boş olamaz!"},
        {add(with({{"--name", "  "}, type, db, to})), "Görev adı boş olamaz!"},
        {add(with({name, type, db, to, {"--host", " "}})), "Sunucu boş olamaz!"},
        {add(with({name, type, to})), "En az bir veritabanı seçmelisiniz!"},
        {add(with({name, type, db})), "Yedekleme yolu boş olamaz!"},
        {add(with({name, type, to, {"--database", " "}})), "Veritabanı adı boş olamaz!"},
        {add(with({name, type, to, {"--database", "a\tb"}})), "Veritabanı adı kontrol karakteri içeremez!"},
        {add(with({name, type, to, {"--database", std::string(129, 'x')}})),
         "Veritabanı adı en fazla 128 karakter olabilir!"},
        // What would make a file name that cannot be written, or a hidden one; a server that cannot be met.
        {add(with({type, db, to, {"--name", "../../tmp/x"}})), "Görev adı nokta ile başlayamaz"},
        {add(with({type, db, to, {"--name", std::string(300, 'x')}})), "Görev adı çok uzun!"},
        {add(with({name, db, to, {"--type", "postgresql"}})), "Kullanıcı adı boş olamaz!"},
        {add(with({name, db, to, {"--type", "firebird", "--user", " "}})), "Kullanıcı adı boş olamaz!"},
        // The scheduler's reasons.
        {add(with({name, type, db, to, {"--schedule", "WEEKLY|1,3,5|22:30:00"}})),
         "Geçersiz haftanın günü: 1,3,5 (tek bir gün yazılır: 1 = Pazartesi ... 7 = Pazar)\n"},
        {add(with({name, type, db, to, {"--schedule", "MONTHLY|32|03:00:00"}})),
         "Geçersiz ayın günü: 32 (tek bir gün yazılır: 1 ile 31 arası)\n"},
        {add(with({name, type, db, to, {"--schedule", "DAILY|25:00"}})), "'25:00' geçerli bir saat değil\n"},
        {add(with({name, type, db, to, {"--schedule", "HOURLY|1"}})), "Geçersiz zamanlama: 'HOURLY|1'. "},
        // Options.
        {add(with({name, db, to})),
         "--type verilmedi (mssql, mysql, postgresql, oracle, firebird, interbase, "
         "redis, db2)."},
        {add(with({name, db, to, {"--type", "sqlite"}})),
         "Bilinmeyen veritabanı türü: sqlite (mssql, mysql, postgresql, oracle, firebird, interbase, redis, "
         "db2)"},
        {add(with({name, type, db, to, {"--port", "0"}})), "Geçersiz port: 0 (1 ile 65535 arasında"},
        {add(with({name, type, db, to, {"--port", "65536"}})), "Geçersiz port: 65536 ("},
        {add(with({name, type, db, to, {"--port", "beş"}})), "Geçersiz port: beş ("},
        {add(with({name, type, db, to, {"--port"}})), "--port bir değer ister."},
        {add(with({{"--name"}, type, db, to})), "--name bir değer ister."},
        {add(with({name, type, db, to, {"--colour", "red"}})), "Bilinmeyen seçenek: --colour"},
        {add(with({name, type, db, to, {"fazla"}})), "Beklenmeyen değer: fazla"},
        {add(with({name, type, db, to, {"--name", "Başka"}})), "--name yalnızca bir kez verilebilir."},
        {add(with({name, type, db, to, {"--compress", "belki"}})), "--compress yes ya da no ister: belki"},
        {add(with({name, type, db, to, {"--enabled=evet"}})), "--enabled yes ya da no ister: evet"},
        {add(with({name, type, db, to, {"--stall-timeout", "2s"}})), "Takılma süresi dakika (10, 10m) ya da"},
        {add(with({name, type, db, to, {"--stall-timeout", "1441"}})),
         "Takılma süresi dakika (10, 10m) ya da"},
        {add(with({name, type, db, to, {"--stall-timeout", "on dakika"}})), "Takılma süresi dakika"},
        {add(with({name, type, db, to, {"--keep-last", "-1"}})),
         "--keep-last 0 ile 10000 arasında bir sayı ister (0: kapalı): -1"},
        {add(with({name, type, db, to, {"--keep-days", "10001"}})),
         "--keep-days 0 ile 10000 arasında bir sayı ister (0: kapalı): 10001"},
        {add(with({name, type, db, to, {"--keep-weekly=dört"}})),
         "--keep-weekly 0 ile 10000 arasında bir sayı ister (0: kapalı): dört"},
        {{"task", "edit", "Mevcut", "--keep-monthly", "2.5"},
         "--keep-monthly 0 ile 10000 arasında bir sayı ister (0: kapalı): 2.5"},
        {{"task", "edit", "Mevcut", "--keep-daily"}, "--keep-daily bir değer ister."},
        {add(with({name, type, db, to, {"--backup-type", "incremental"}})),
         "--backup-type full, diff ya da log ister: incremental"},
        {add(with({name, type, db, to, {"--backup-type", "diff"}})),
         "Fark ve işlem günlüğü yedeği yalnızca SQL Server (mssql) görevlerinde seçilebilir.\n"},
        {add(with({name, type, db, to, {"--password-stdin=x"}})), "--password-stdin bir değer almaz."},
        {add(with({name, type, db, to, {"--password-env", "KESTRIVO_TEST_UNSET"}})),
         "\"KESTRIVO_TEST_UNSET\" ortam değişkeni tanımlı değil; şifre okunamadı.\n"},
        {add(with({name, type, db, to, {"--password-env", kSecretVariable, "--password-stdin"}})),
         "--password-env ile --password-stdin birlikte verilemez."},
        // Signing in.
        {add(with({name, type, db, to, {"--windows-auth"}})),
         "--windows-auth yalnızca SQL Server (mssql) görevleri içindir; PostgreSQL sunucusuna kullanıcı adı "
         "ve "
         "şifreyle bağlanılır.\n"},
        {add(with({name, db, to, {"--type", "mssql"}})),
         "SQL Server görevi için --user (SQL Server oturumu) ya da --windows-auth (Windows kimlik "
         "doğrulaması) verin.\n"},
        {add(with({name, db, to, {"--type", "mssql", "--windows-auth", "--user", "sa"}})),
         "--windows-auth ile kullanıcı adı ya da şifre birlikte verilemez"},
        {add(with({name, db, to, {"--type", "mssql", "--password-env", kSecretVariable}})),
         "SQL Server'da şifre bir kullanıcı adıyla (--user) verilir"},
        // Names: unique without regard to letter case, and the task must exist.
        {add(with({type, db, to, {"--name", "MEVCUT"}})), "\"MEVCUT\" adında bir görev zaten mevcut!\n"},
        {{"task", "edit", "İkinci", "--name", "mevcut", "--user", "yedekci"},
         "\"mevcut\" adında bir görev zaten mevcut!\n"},
        {{"task", "edit", "Yok", "--port", "1"}, "\"Yok\" adında bir görev bulunamadı.\n"},
        {{"task", "remove", "Yok"}, "\"Yok\" adında bir görev bulunamadı.\n"},
        {{"task", "show", "Yok"}, "\"Yok\" adında bir görev bulunamadı.\n"},
        {{"task", "edit", "Mevcut", "--target", ""}, "Yedekleme yolu boş olamaz!"},
        {{"task", "edit", "Mevcut", "--type", "mssql"}, "SQL Server görevi için --user"},
        {{"task", "edit", "Mevcut"}, "task edit değiştirilecek en az bir seçenek ister."},
        {{"task", "remove", "Mevcut", "--force"}, "task remove yalnızca görev adını alır."},
        {{"task", "show", "Mevcut", "--xml"}, "task show yalnızca --json seçeneğini alır."},
        {{"task", "show"}, "task show önce bir görev adı ister"},
        {{"task", "edit", "--name", "x"}, "task edit önce bir görev adı ister"},
        {{"task"}, "task bir alt komut ister: add, edit, remove ya da show."},
        {{"task", "copy", "Mevcut"}, "Bilinmeyen task komutu: copy"},
    };
    for (const Case& c : cases) {
        // Names the command in a failure message, as the cases share the same few expectations.
        SCOPED_TRACE(cli::JoinNames(c.args, " "));
        // The secret is in the environment of each case, also of those that do not ask for it, so
        // the check below covers the whole table.
        TCliRun run = Cli(c.args, {{kSecretVariable, "gizli"}});
        EXPECT_EQ(run.Code, 2u);
        // Errors go to standard error only; a script that reads standard output gets nothing to
        // mistake for a result.
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(StartsWith(run.Err, c.error)) << run.Err;
        EXPECT_EQ(run.Err.find("gizli"), std::string::npos);
    }
    // Compared once after the loop, byte for byte. A difference shows that some case wrote to the
    // file, but not which one.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
}

// Passwords come in by the environment and by standard input. The test then looks for them in
// three places where they must not be found in clear: the commands' output, config.json and the
// log.
TEST_F(TaskCommandsTest, PasswordsAreNeverShownAndStoredProtected) {
    // Letters outside ASCII, a space and punctuation, so that a password changed on its way
    // through the environment would show.
    const std::string secret = "Gizli-Şifre 42!";
    TCliRun fromEnvironment = Cli({"task", "add", "--name", "Sipariş", "--type", "mysql", "--user", "yedek",
                                   "--password-env", kSecretVariable, "--database", "siparis", "--target",
                                   Target("Sipariş"), "--schedule", "DAILY|2"},
                                  {{kSecretVariable, secret}});
    ASSERT_EQ(fromEnvironment.Code, 0u) << fromEnvironment.Err;
    // Kept in the order the tasks are added. Its length is also the number of tasks expected, and
    // the loop below pairs tasks[i] with secrets[i].
    std::vector<std::string> secrets = {secret};
    // Where no input can be fed, the second task is not made and the list holds one secret; the
    // checks after this block work for either length.
    if (CanFeedInput()) {
        // The first line of standard input, without its line break.
        TCliRun fromInput =
            CliWithInput({"task", "add", "--name", "Önbellek", "--type", "redis", "--password-stdin",
                          "--database", "0", "--target", Target("Önbellek")},
                         "redis şifresi\nikinci satır\n");
        ASSERT_EQ(fromInput.Code, 0u) << fromInput.Err;
        secrets.push_back("redis şifresi");
        // Empty input is an error and not an empty password. The tasks are loaded after this, so
        // the comparison below also shows that the refused edit left the stored password alone.
        TCliRun empty = CliWithInput({"task", "edit", "Önbellek", "--password-stdin"}, "");
        EXPECT_EQ(empty.Code, 2u);
        EXPECT_EQ(empty.Err, "Standart girişten şifre okunamadı (giriş boş).\n");
    }
    std::vector<TBackupTask> tasks = LoadTasks();
    ASSERT_EQ(tasks.size(), secrets.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        // The store must give the password back exactly, while the raw bytes of its file, searched
        // below, must not contain it.
        EXPECT_EQ(tasks[i].ConnectionInfo().Password, secrets[i]);
    }
    // An hour alone is enough on the command line: 2 becomes 02:00:00.
    EXPECT_EQ(tasks[0].ScheduleExpression(), "DAILY|02:00:00");

    std::string shown;
    // The first list names its type so that the loop can deduce the element type; the others can
    // then be bare braces. Exit codes are not checked here: without the second task its command
    // only adds an error text, which is searched like the rest.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"tasks"},
                                                 {"tasks", "--json"},
                                                 {"task", "show", "Sipariş"},
                                                 {"task", "show", "Sipariş", "--json"},
                                                 {"task", "show", "Önbellek", "--json"}}) {
        TCliRun run = Cli(args);
        shown += run.Out + run.Err;
    }
    // Shows that the commands really printed a task with a password. Without it, the searches
    // below would also pass on empty output.
    EXPECT_NE(shown.find("\"password_stored\": true"), std::string::npos) << shown;
    const std::string config = ReadFileBytes(ConfigFile());
    const std::string log = ReadFileBytes(LogFile());
    for (const std::string& s : secrets) {
        // The message gives the password itself, which is harmless for these made-up ones and
        // tells which of them was found.
        EXPECT_EQ(shown.find(s), std::string::npos) << s;
        EXPECT_EQ(config.find(s), std::string::npos) << s;
        EXPECT_EQ(log.find(s), std::string::npos) << s;
    }
}

// The way of signing in is switched back and forth on one task. --windows-auth and a user exclude
// each other, so giving one in an edit must clear the other.
TEST_F(TaskCommandsTest, SqlServerSignInFollowsTheGivenOptions) {
    // Folds the three sign-in fields into one text: "true null false" is Windows sign-in with no
    // user and no stored password.
    auto auth = [&] {
        nlohmann::json task = Json({"task", "show", "Satış", "--json"});
        return task["windows_auth"].dump() + " " + task["user"].dump() + " " + task["password_stored"].dump();
    };
    ASSERT_EQ(Cli({"task", "add", "--name", "Satış", "--type", "mssql", "--host", "localhost\\SQLEXPRESS",
                   "--windows-auth", "--database", "Satis", "--target", Target("Satış")})
                  .Code,
              0u);
    EXPECT_EQ(auth(), "true null false");
    // The part of the host after the backslash is the instance: localhost\SQLEXPRESS gives
    // MSSQL$SQLEXPRESS.
    EXPECT_EQ(OnlyTask().ConnectionInfo().ServiceName, "MSSQL$SQLEXPRESS");
    // A Windows-authenticated task stays one while other things change.
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--port", "1434"}).Code, 0u);
    EXPECT_EQ(auth(), "true null false");
    // No option to switch Windows sign-in off is needed; giving a user does it.
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--user", "sa", "--password-env", kSecretVariable},
                  {{kSecretVariable, "sa şifresi"}})
                  .Code,
              0u);
    EXPECT_EQ(auth(), "false \"sa\" true");
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--windows-auth"}).Code, 0u);
    EXPECT_EQ(auth(), "true null false");
    // Read from the store too: the password set a step earlier must be gone there, and not merely
    // left out of what is shown.
    EXPECT_EQ(OnlyTask().ConnectionInfo().Password, "");
}

// The backup type is SQL Server's: full by default, diff or log when asked;
// a task moved to another engine goes back to full.
TEST_F(TaskCommandsTest, SqlServerTakesABackupTypeOtherEnginesOnlyFull) {
    // Runs the program anew at each call, so it gives the stored type and not one remembered from
    // an earlier step.
    auto type = [&] { return Json({"task", "show", "Satış", "--json"})["backup_type"].get<std::string>(); };
    ASSERT_EQ(Cli({"task", "add", "--name", "Satış", "--type", "mssql", "--host", "localhost\\SQLEXPRESS",
                   "--windows-auth", "--database", "Satis", "--target", Target("Satış")})
                  .Code,
              0u);
    EXPECT_EQ(type(), "full");
    // The value is accepted in capitals and shown in small letters.
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--backup-type", "LOG"}).Code, 0u);
    EXPECT_EQ(type(), "log");
    EXPECT_EQ(OnlyTask().BackupType(), TBackupType::Log);
    // Label and value are looked for separately, so the test does not depend on the spaces between
    // them.
    EXPECT_NE(Cli({"task", "show", "Satış"}).Out.find("Yedek Türü:"), std::string::npos);
    EXPECT_NE(Cli({"task", "show", "Satış"}).Out.find("İşlem günlüğü (log)\n"), std::string::npos);
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--backup-type", "diff"}).Code, 0u);
    EXPECT_EQ(type(), "diff");
    // Retention deletes backups one by one: never from a chain of differentials or logs.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"task", "edit", "Satış", "--keep-last", "3"},
          std::vector<std::string>{"task", "edit", "Satış", "--backup-type", "full", "--keep-days", "7"},
          std::vector<std::string>{"task", "edit", "Satış", "--backup-type", "log", "--keep-days", "7"}}) {
        // The order counts, as the task is a differential one at the start. Keeping 3 is refused
        // against that stored type. The second command sets full and 7 days together and passes.
        // The third then asks for log with retention and is refused.
        TCliRun run = Cli(args);
        // In the first command args[3] is --keep-last, so the && stops there; only the second
        // command meets both conditions.
        if (args[3] == "--backup-type" && args[4] == "full") {
            EXPECT_EQ(run.Code, 0u) << run.Err; // a full task may keep what it likes
            continue;
        }
        EXPECT_EQ(run.Code, 2u);
        // Compared with the task editor's own constant, so the command and the window must give
        // the same reason.
        EXPECT_EQ(run.Err, std::string(task_editor::kRetentionOnlyFullBackups) + "\n");
    }
    // The state the second command left. The third was refused as a whole, so neither its type nor
    // anything else of it was stored.
    EXPECT_EQ(Json({"task", "show", "Satış", "--json"})["keep_days"].get<int>(), 7);
    EXPECT_EQ(type(), "full");
    // Passes although the stored task still keeps 7 days: the rule is applied to the task as it
    // would be after all options of the command, not to one option at a time.
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--backup-type", "diff", "--keep-days", "0"}).Code, 0u);
    EXPECT_EQ(type(), "diff");
    // PostgreSQL has no Windows sign-in, so a user must come with the new engine. The type is not
    // mentioned and falls back from diff to full by itself.
    ASSERT_EQ(Cli({"task", "edit", "Satış", "--type", "postgresql", "--user", "yedekci"}).Code, 0u);
    EXPECT_EQ(type(), "full");
    // The text output leaves the line out for an engine that has only one type, while the JSON
    // above still says full.
    EXPECT_EQ(Cli({"task", "show", "Satış"}).Out.find("Yedek Türü:"), std::string::npos);
    const std::string before = ReadFileBytes(ConfigFile());
    TCliRun refused = Cli({"task", "edit", "Satış", "--backup-type", "log"});
    EXPECT_EQ(refused.Code, 2u);
    EXPECT_EQ(refused.Err,
              "Fark ve işlem günlüğü yedeği yalnızca SQL Server (mssql) görevlerinde seçilebilir.\n");
    EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
}

// --restore-test sets the task's test restore, which task show says and
// config.json stores only when on; an unknown mode changes nothing.
TEST_F(TaskCommandsTest, TheRestoreTestIsSetShownAndStoredOnlyWhenOn) {
    // Reads the mode back through the program, so a value that was accepted but not stored would
    // show.
    auto mode = [&] { return Json({"task", "show", "Stok", "--json"})["restore_test"].get<std::string>(); };
    ASSERT_EQ(Cli({"task", "add", "--name", "Stok", "--type", "mysql", "--user", "yedekci", "--database",
                   "stok", "--target", Target("Stok"), "--restore-test", "weekly"})
                  .Code,
              0u);
    EXPECT_EQ(mode(), "weekly");
    EXPECT_EQ(OnlyTask().RestoreTest(), TRestoreTestMode::Weekly);
    // The option's value, the word expected in the JSON and the end of the line in the text
    // output. The leading spaces and the line break make the last one match a whole value and not
    // a part of a longer one.
    const struct {
        const char* value;
        const char* key;
        const char* shown;
    } cases[] = {
        {"each", "each", "  her yedeklemeden sonra\n"},
        {"WEEKLY", "weekly", "  haftalık\n"},
        {"off", "off", "  kapalı\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TCliRun run = Cli({"task", "edit", "Stok", "--restore-test", c.value});
        ASSERT_EQ(run.Code, 0u) << run.Err;
        EXPECT_EQ(mode(), c.key);
        const std::string shown = Cli({"task", "show", "Stok"}).Out;
        const size_t line = shown.find("Geri Yükleme Testi:");
        ASSERT_NE(line, std::string::npos) << shown;
        // Cuts out the one line from its label up to and including the line break, which is what
        // the + 1 is for. Another line of the output with the same value cannot satisfy the check.
        EXPECT_EQ(shown.substr(line, shown.find('\n', line) + 1 - line).find(c.shown) != std::string::npos,
                  true)
            << shown;
        // Looks at the raw file. As "off" comes last, after an edit that stored a mode, it shows
        // that the key is taken out again and not only left unwritten at first.
        EXPECT_EQ(ReadFileBytes(ConfigFile()).find("restore_test") != std::string::npos,
                  std::string(c.key) != "off");
    }
    const std::string before = ReadFileBytes(ConfigFile());
    TCliRun refused = Cli({"task", "edit", "Stok", "--restore-test", "monthly"});
    EXPECT_EQ(refused.Code, 2u);
    EXPECT_NE(refused.Err.find("--restore-test off, each ya da weekly ister: monthly"), std::string::npos)
        << refused.Err;
    // The file is compared as bytes; the mode it keeps is the "off" of the last case.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
    EXPECT_NE(Cli({"--help"}).Out.find("--restore-test off|each|weekly"), std::string::npos);
}

TEST_F(TaskCommandsTest, PasswordReachesTheSqlServerClientOnlyInItsEnvironment) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a real sqlcmd is installed in a fixed place";
    }
    // Made before the program runs and alive until the end, as its recordings are read after the
    // run.
    TStandIn standIn;
    const std::string secret = "sa-Şifresi-99";
    // The variable is set for this command alone. The run below is given no secret, so the
    // password that reaches the client can only come from the stored task.
    TCliRun added =
        Cli({"task", "add", "--name", "Gece SQL", "--type", "mssql", "--user", "sa", "--password-env",
             kSecretVariable, "--database", "Satis", "--target", Target("Gece SQL")},
            {{kSecretVariable, secret}});
    ASSERT_EQ(added.Code, 0u) << added.Err;
    TCliRun run = Cli({"run", "Gece SQL"});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    // The backup, its RESTORE VERIFYONLY and the question for its chain, each signed in alike.
    std::vector<TRecordedRun> runs = standIn.Runs();
    // Fatal, because the lines below index into the recordings.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Password, std::optional<std::string>(secret));
    EXPECT_EQ(runs[1].Password, std::optional<std::string>(secret));
    // Signed in as the SQL Server login given, the password not among the arguments.
    auto user = std::find(runs[0].Args.begin(), runs[0].Args.end(), "-U");
    ASSERT_NE(user, runs[0].Args.end());
    // -U must not be the last argument, or reading the one after it would go past the end.
    ASSERT_NE(user + 1, runs[0].Args.end());
    EXPECT_EQ(*(user + 1), "sa");
    for (const std::string& arg : runs[0].Args) {
        // Searched inside each argument, so a password joined to an option would be found as well.
        EXPECT_EQ(arg.find(secret), std::string::npos) << arg;
    }
    // The run must also leave its one backup file in the task's folder; a password in the right
    // place is not enough.
    EXPECT_EQ(FilesIn("Gece SQL").size(), 1u);
}

TEST_F(TaskCommandsTest, ChangesWaitForTheWindow) {
    StoreTasks({{"Mevcut", dtOracle}});
    const std::string before = ReadFileBytes(ConfigFile());
    // Kept in a variable because the same command is given twice: refused while the guard is held,
    // accepted once it is free.
    const std::vector<std::string> add = {"task",   "add",        "--name", "Yeni",     "--type",
                                          "oracle", "--database", "ORCL",   "--target", Target("Yeni")};
    {
        // As the window holds it, from another session: the guard is the base folder's.
        auto window = TakeInstanceGuard(FBase.Utf8(), kHolderWindow);
        ASSERT_TRUE(window->Acquired());
        // The three commands that write: add, edit and remove. Each would succeed if the guard
        // were free, so exit code 3 can be put down to the guard.
        for (const std::vector<std::string>& args :
             {add, {"task", "edit", "Mevcut", "--port", "1521"}, {"task", "remove", "Mevcut"}}) {
            TCliRun run = Cli(args);
            EXPECT_EQ(run.Code, 3u) << args[1];
            EXPECT_EQ(run.Out, "");
            EXPECT_TRUE(StartsWith(run.Err, "Kestrivo şu anda çalışıyor (pencere")) << run.Err;
            // The user must be told that nothing was changed, and the byte comparison below holds
            // the program to that.
            EXPECT_NE(run.Err.find("hiçbir şey değiştirilmedi"), std::string::npos) << run.Err;
        }
        // Reading needs no guard.
        EXPECT_EQ(Cli({"task", "show", "Mevcut"}).Code, 0u);
        EXPECT_EQ(Cli({"tasks", "--json"}).Code, 0u);
        EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
    }
    // The block has ended and with it the guard, so the command refused before now goes through
    // unchanged.
    EXPECT_EQ(Cli(add).Code, 0u);
    // "Mevcut" and "Yeni": the refused remove did not take effect later either.
    EXPECT_EQ(LoadTasks().size(), 2u);
}

TEST_F(TaskCommandsTest, AnUnreadableConfigurationIsLeftAsItIs) {
    // Two ways to be unreadable, each with its own message: text that is no JSON, and valid JSON
    // that is an array and not the object a configuration should be.
    const std::pair<std::string, std::string> files[] = {
        {"{ yarım", "config.json okunamıyor (geçerli bir JSON dosyası değil); dosyaya dokunulmadı: "},
        {"[1, 2]", "Konfigürasyon yüklenemedi: "},
    };
    for (const auto& [content, error] : files) {
        WriteFileBytes(ConfigFile(), content);
        // One command that would write and one that only reads. Both must stop with exit code 2,
        // as an add that took the file for an empty configuration would overwrite the user's
        // tasks.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"task", "add", "--name", "Yeni", "--type", "db2", "--database",
                                       "SAMPLE", "--target", Target("Yeni")},
              {"tasks", "--json"}}) {
            TCliRun run = Cli(args);
            EXPECT_EQ(run.Code, 2u) << content;
            EXPECT_EQ(run.Out, "");
            EXPECT_TRUE(StartsWith(run.Err, error)) << run.Err;
        }
        EXPECT_EQ(ReadFileBytes(ConfigFile()), content);
        // The broken file must not be set aside under another name either, so no file with ".bad-"
        // in its name may appear beside it.
        for (const auto& entry : fs::directory_iterator(FBase / "Config")) {
            EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
        }
    }
}
