// The headless command, run as the real program (support/CliProgram.h).
// The SQL Server runs meet the backup tests' stand-in sqlcmd; the other
// engines write their placeholder file.
#include "app/AppMail.h"
#include "app/InstanceGuard.h"
#include "backup/ClientTool.h"
#include "backup/RunHistory.h"
#include "backup/RunJournal.h"
#include "backup/SqlServerBackup.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "security/AuthManager.h"
#include "support/CliProgram.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using namespace testing_support;

using CliTest = TCliFixture;

TEST_F(CliTest, HelpVersionAndUsageErrors) {
    TCliRun help = Cli({"--help"});
    EXPECT_EQ(help.Code, 0u);
    EXPECT_NE(help.Out.find("Kullanım: kestrivo-cli <komut>"), std::string::npos);
    EXPECT_EQ(help.Err, "");
    TCliRun version = Cli({"--version"});
    EXPECT_EQ(version.Code, 0u);
    EXPECT_TRUE(StartsWith(version.Out, "kestrivo-cli ")) << version.Out;

    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "Komut verilmedi."},
        {{"yedekle"}, "Bilinmeyen komut: yedekle"},
        {{"run"}, "run tek bir görev adı ister"},
        {{"run", "a", "b"}, "run tek bir görev adı ister"},
        {{"scan", "--xml"}, "scan yalnızca --json"},
        {{"tasks", "--all"}, "tasks yalnızca --json"},
        {{"run-due", "now"}, "run-due seçenek almaz."},
    };
    for (const Case& c : cases) {
        TCliRun run = Cli(c.args);
        EXPECT_EQ(run.Code, 2u) << c.error;
        EXPECT_EQ(run.Out, "") << c.error;
        EXPECT_TRUE(StartsWith(run.Err, c.error)) << run.Err;
        EXPECT_NE(run.Err.find("kestrivo-cli --help"), std::string::npos);
    }
}

TEST_F(CliTest, TasksOnAnEmptyAndOnAFilledConfiguration) {
    TCliRun empty = Cli({"tasks"});
    EXPECT_EQ(empty.Code, 0u);
    EXPECT_EQ(empty.Out, "Henüz görev oluşturulmadı\n");
    EXPECT_FALSE(fs::exists(ConfigFile())) << "listing must not create the configuration";

    TDateTime next = EncodeDateTime(2030, 1, 2, 2, 30, 0);
    StoreTasks({{"Günlük SQL", dtMSSQL, {"Satis", "Stok"}, "DAILY|02:30:00", next},
                {"Önbellek", dtRedis, {"0"}, "", 0},
                {"Haftalık", dtPostgreSQL, {"app"}, "WEEKLY|3|23:00:00", 0, false}});
    TCliRun filled = Cli({"tasks"});
    EXPECT_EQ(filled.Code, 0u) << filled.Err;
    std::vector<std::string> lines = Lines(filled.Out);
    ASSERT_EQ(lines.size(), 5u) << filled.Out;
    EXPECT_TRUE(StartsWith(lines[0], "Görev Adı   Veritabanı")) << lines[0];
    // Columns as wide as their widest cell, counted in characters.
    const std::vector<std::string> expected = {
        "Günlük SQL  Microsoft SQL Server  Satis, Stok    Her gün 02:30:00                     -             "
        "      -  "
        "         02.01.2030 02:30",
        "Önbellek    Redis                 0              Pasif                                -             "
        "      -  "
        "         -",
        "Haftalık    PostgreSQL            app            Her Çarşamba 23:00:00 (görev pasif)  -             "
        "      -  "
        "         -",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i + 2], expected[i]);
    }
}

TEST_F(CliTest, RunsASqlServerTaskThroughTheStandInClient) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a real sqlcmd is installed in a fixed place";
    }
    TStandIn standIn;
    StoreTasks({{"Günlük SQL", dtMSSQL, {"Satis", "Stok"}, "DAILY|02:30:00", 0, true, "gizli şifre"},
                {"Önbellek", dtRedis, {"0"}, "", 0}});
    TDateTime before = Now();
    TCliRun run = Cli({"run", "günlük sql"}); // ASCII letters fold
    TDateTime after = Now();
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(
        run.Out.find(
            "  [%50] Veritabanı yedekleniyor (1/2): Satis\n  [%100] Veritabanı yedekleniyor (2/2): Stok\n"),
        std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Yedekleme tamamlandı: "), std::string::npos);

    // Per database the backup, its RESTORE VERIFYONLY and the question for its chain.
    std::vector<TRecordedRun> runs = standIn.Runs();
    ASSERT_EQ(runs.size(), 6u);
    for (const TRecordedRun& r : runs) {
        EXPECT_EQ(r.Password, std::optional<std::string>("gizli şifre")); // in the child's environment only
        for (const std::string& arg : r.Args) {
            EXPECT_EQ(arg.find("gizli"), std::string::npos) << arg;
        }
    }
    EXPECT_EQ(FilesIn("Günlük SQL").size(), 2u);

    std::vector<TBackupTask> tasks = LoadTasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_GE(tasks[0].LastBackupTime(), before - 1.0 / 86400);
    EXPECT_LE(tasks[0].LastBackupTime(), after);
    EXPECT_GT(tasks[0].NextBackupTime(), tasks[0].LastBackupTime());
    EXPECT_EQ(FormatDateTime("hh:nn:ss", tasks[0].NextBackupTime()), "02:30:00");
    EXPECT_EQ(tasks[0].ConnectionInfo().Password, "gizli şifre");
    EXPECT_EQ(tasks[1].LastBackupTime(), 0);

    // A failing client: exit code 1, the reason on standard error, the time still stamped.
    standIn.SetExitCode(1);
    TCliRun failed = Cli({"run", "Günlük SQL"});
    EXPECT_EQ(failed.Code, 1u);
    EXPECT_NE(failed.Err.find(
                  "Yedekleme başarısız: SQL Server yedekleme komutu başarısız oldu (sqlcmd çıkış kodu: 1)"),
              std::string::npos)
        << failed.Err;
    EXPECT_GT(LoadTasks()[0].LastBackupTime(), tasks[0].LastBackupTime());
    // The failed run is no backup: the last success stays, the listing says the attempt failed.
    EXPECT_GT(tasks[0].LastSuccessTime(), 0);
    EXPECT_EQ(LoadTasks()[0].LastSuccessTime(), tasks[0].LastSuccessTime());
    EXPECT_TRUE(LoadTasks()[0].LastRunFailed());
    EXPECT_NE(Cli({"tasks"}).Out.find(FormatDateTime("dd.mm.yyyy hh:nn", LoadTasks()[0].LastBackupTime()) +
                                      " (başarısız)"),
              std::string::npos);
}

TEST_F(CliTest, RunChangesOnlyTheTimesOfTheTaskInTheConfiguration) {
    StoreTasks({{"Gece Oracle", dtOracle, {"app", "shop"}, "WEEKLY|3|23:00:00", 0},
                {"Önbellek", dtDB2, {"0"}, "DAILY|04:00:00", EncodeDateTime(2030, 1, 1, 4, 0, 0)}});
    std::string before = ReadFileBytes(ConfigFile());
    TDateTime start = Now();
    TCliRun run = Cli({"run", "gece oracle"});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;

    std::vector<fs::path> files = FilesIn("Gece Oracle");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".dmp");
    const std::vector<TRecordedRun> exports = FTools.Runs("expdp");
    ASSERT_EQ(exports.size(), 1u);
    ASSERT_EQ(exports[0].Files.size(), 1u);
    EXPECT_NE(exports[0].Files[0].Content.find("SCHEMAS=app,shop\n"), std::string::npos);

    // Line by line (CR LF), only the run's two times differ, and the time of
    // the save (when the second has changed since the last one).
    std::vector<std::string> old = SplitString(before, "\r\n");
    std::vector<std::string> now = SplitString(ReadFileBytes(ConfigFile()), "\r\n");
    ASSERT_EQ(old.size(), now.size());
    std::vector<std::string> changed;
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i] != now[i] && !StartsWith(Trim(old[i]), "\"last_updated\": ")) {
            changed.push_back(Trim(old[i]) + " => " + Trim(now[i]));
        }
    }
    ASSERT_EQ(changed.size(), 3u) << (changed.empty() ? "" : changed[0]);
    EXPECT_TRUE(StartsWith(changed[0], "\"last_backup_time\": 0, => \"last_backup_time\": ")) << changed[0];
    EXPECT_TRUE(StartsWith(changed[1], "\"last_success_time\": 0, => \"last_success_time\": ")) << changed[1];
    EXPECT_TRUE(StartsWith(changed[2], "\"next_backup_time\": 0, => \"next_backup_time\": ")) << changed[2];

    TBackupTask ran = LoadTasks()[0];
    EXPECT_GE(ran.LastBackupTime(), start - 1.0 / 86400);
    EXPECT_EQ(DayOfTheWeek(ran.NextBackupTime()), 3);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", ran.NextBackupTime()), "23:00:00");
    EXPECT_LE(ran.NextBackupTime() - ran.LastBackupTime(), 7.0);
}

// The program's log on a full disk (a tiny tmpfs under Logs, filled up)
// while the backup's own disk has room: the backup runs and is recorded, and
// the command says once on standard error that the log is being lost.
TEST_F(CliTest, AFullLogDiskStopsNoBackup) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "a tmpfs mount";
    }
    StoreTasks({{"Gece", dtDB2, {"app"}, "DAILY|03:00:00", Now() - 1}});
    TScopedTmpfs logs(FBase / "Logs", "size=16k");
    if (!logs.Mounted()) {
        GTEST_SKIP() << logs.Reason();
    }
    {
        std::ofstream fill(FBase / "Logs" / "dolgu", std::ios::binary);
        const std::string block(4096, '0');
        for (int i = 0; i < 64 && fill.write(block.data(), block.size()).flush(); ++i) {
        }
        ASSERT_FALSE(fill) << "the log's disk did not fill up";
    }
    // run-due first: it plans the next run a day ahead, and run runs anyway
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run-due"}, std::vector<std::string>{"run", "Gece"}}) {
        SCOPED_TRACE(args[0]);
        const TDateTime start = Now();
        TCliRun run = Cli(args);
        EXPECT_EQ(run.Code, 0u) << run.Out << run.Err;
        EXPECT_NE(run.Out.find("Yedekleme tamamlandı: "), std::string::npos) << run.Out;
        EXPECT_FALSE(FilesIn("Gece").empty());
        EXPECT_GE(LoadTasks()[0].LastSuccessTime(), start - 1.0 / 86400);
        const std::string warning = "Uyarı: Log yazılamadı, kayıtlar kayboluyor: ";
        const size_t at = run.Err.find(warning);
        EXPECT_NE(at, std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find(warning, at + 1), std::string::npos) << "once only: " << run.Err;
        EXPECT_NE(run.Err.find("Kestrivo.log"), std::string::npos) << run.Err;
    }
}

TEST_F(CliTest, ARunFirstRemovesWhatAKilledRunLeftBehind) {
    StoreTasks({{"Gece", dtDB2, {"app"}, "", 0}});
    const fs::path target = PathFromUtf8(Target("Gece"));
    const fs::path options = FBase / "Config" / "Temp";
    fs::create_directories(target);
    fs::create_directories(options);
    WriteFileBytes(target / "Gece_20261214_020000.dump.part", "half");
    WriteFileBytes(target / "Gece_20261213_020000.dump", "a finished backup");
    WriteFileBytes(options / "kestrivo-0A1B2C3D-0000-0000-0000-000000000000.cnf", "password=x\n");
    WriteFileBytes(options / "notes.txt", "not ours");

    TCliRun run = Cli({"run", "Gece"});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    EXPECT_FALSE(fs::exists(target / "Gece_20261214_020000.dump.part"));
    EXPECT_FALSE(fs::exists(options / "kestrivo-0A1B2C3D-0000-0000-0000-000000000000.cnf"));
    EXPECT_TRUE(fs::exists(target / "Gece_20261213_020000.dump"));
    EXPECT_TRUE(fs::exists(options / "notes.txt"));
}

TEST_F(CliTest, RunDueRunsExactlyTheDueTasksInListOrder) {
    TDateTime past = Now() - 1.0 / 24;
    TDateTime future = Now() + 1;
    StoreTasks({{"Vadesi geldi 1", dtDB2, {"0"}, "DAILY|03:00:00", past},
                {"Sonra", dtOracle, {"app"}, "DAILY|03:00:00", future},
                {"Pasif görev", dtOracle, {"app"}, "DAILY|03:00:00", past, false},
                {"Zamanlamasız", dtOracle, {"app"}, "", past},
                {"Planlanmamış", dtOracle, {"app"}, "MONTHLY|15|10:00:00", 0},
                {"Vadesi geldi 2", dtDB2, {"app"}, "WEEKLY|1|08:30:00", past}});
    TCliRun run = Cli({"run-due"});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    size_t first = run.Out.find("\"Vadesi geldi 1\" görevi başlatılıyor");
    size_t second = run.Out.find("\"Vadesi geldi 2\" görevi başlatılıyor");
    ASSERT_NE(first, std::string::npos) << run.Out;
    ASSERT_NE(second, std::string::npos) << run.Out;
    EXPECT_LT(first, second);
    EXPECT_NE(run.Out.find("\"Planlanmamış\" görevinin sonraki çalışması planlandı: "), std::string::npos);

    for (const char* name : {"Vadesi geldi 1", "Vadesi geldi 2"}) {
        EXPECT_EQ(FilesIn(name).size(), 1u) << name;
    }
    for (const char* name : {"Sonra", "Pasif görev", "Zamanlamasız", "Planlanmamış"}) {
        EXPECT_TRUE(FilesIn(name).empty()) << name;
    }
    std::vector<TBackupTask> tasks = LoadTasks();
    ASSERT_EQ(tasks.size(), 6u);
    EXPECT_GT(tasks[0].LastBackupTime(), 0);
    EXPECT_GT(tasks[0].NextBackupTime(), Now());
    EXPECT_NEAR(tasks[1].NextBackupTime(), future, 1e-6); // as stored: 15 significant digits
    EXPECT_NEAR(tasks[2].NextBackupTime(), past, 1e-6);
    EXPECT_EQ(tasks[4].LastBackupTime(), 0);
    EXPECT_GT(tasks[4].NextBackupTime(), Now());
    EXPECT_GT(tasks[5].LastBackupTime(), 0);

    // Nothing due any more: nothing runs, and nothing is written to the log.
    std::string log = ReadFileBytes(FBase / "Logs" / "Kestrivo.log");
    TCliRun again = Cli({"run-due"});
    EXPECT_EQ(again.Code, 0u);
    EXPECT_EQ(again.Out, "Zamanı gelen görev yok.\n");
    EXPECT_EQ(FilesIn("Vadesi geldi 1").size(), 1u);
    EXPECT_EQ(ReadFileBytes(FBase / "Logs" / "Kestrivo.log"), log);
}

// A failed task does not stop run-due, and its failure is not lost to a
// later task's success.
TEST_F(CliTest, RunDueKeepsAnEarlierTasksFailureInItsExitCode) {
    TDateTime past = Now() - 1.0 / 24;
    StoreTasks({{"Bozuk", dtOracle, {"app"}, "DAILY|03:00:00", past},
                {"Sağlam", dtOracle, {"app"}, "DAILY|03:00:00", past}});
    BlockTarget("Bozuk");
    TCliRun run = Cli({"run-due"});
    EXPECT_EQ(run.Code, 1u) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("Yedekleme başarısız: Yedekleme klasörü oluşturulamadı veya erişilemiyor: "),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(FilesIn("Sağlam").size(), 1u);
}

// Planning alone is saved: with nothing due, the plan of a task stored
// before its first next run was planned is in config.json afterwards.
TEST_F(CliTest, RunDueSavesThePlanItMakes) {
    StoreTasks({{"Planlanmamış", dtOracle, {"app"}, "DAILY|03:00:00", 0}});
    TDateTime start = Now();
    TCliRun run = Cli({"run-due"});
    EXPECT_EQ(run.Code, 0u) << run.Err;
    EXPECT_NE(run.Out.find("\"Planlanmamış\" görevinin sonraki çalışması planlandı: "), std::string::npos)
        << run.Out;
    std::vector<TBackupTask> tasks = LoadTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_GT(tasks[0].NextBackupTime(), start);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", tasks[0].NextBackupTime()), "03:00:00");
    EXPECT_EQ(tasks[0].LastBackupTime(), 0);
    EXPECT_TRUE(FilesIn("Planlanmamış").empty());
}

// A failed run is mailed too, to the local SMTP server, before the command exits.
TEST_F(CliTest, AFailedRunIsMailed) {
    if (!MailTransportAvailable()) {
        GTEST_SKIP() << "this build sends no mail";
    }
    TSmtpServer server({});
    StoreTasks({{"Bozuk", dtOracle}});
    {
        TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
        TConfigManager config(PathToUtf8(ConfigFile()), auth);
        TMailSettings mail = UnreachableMailSettings();
        mail.SMTPPort = server.Port();
        config.SetMailSettings(mail);
    }
    BlockTarget("Bozuk");
    TCliRun run = Cli({"run", "Bozuk"});
    EXPECT_EQ(run.Code, 1u) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Bildirim e-postası gönderildi."), std::string::npos) << run.Out << run.Err;
    std::vector<nlohmann::json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["subject"], "❌ [KESTRIVO] Bozuk Başarısız");
    EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json::array({"yonetici@example.com"}));
    // The plain text for readers without HTML, then the HTML; both name the
    // database server with its engine, host, port and databases.
    ASSERT_EQ(messages[0]["parts"].size(), 2u);
    EXPECT_EQ(messages[0]["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(messages[0]["parts"][1]["content_type"], "text/html");
    std::string text = messages[0]["parts"][0]["body"];
    std::string body = messages[0]["parts"][1]["body"];
    EXPECT_NE(body.find("Yedekleme klasörü oluşturulamadı veya erişilemiyor: "), std::string::npos);
    EXPECT_NE(body.find("Oracle Database, 127.0.0.1:5432 (app)"), std::string::npos) << body;
    EXPECT_NE(text.find("Veritabanı Sunucusu: Oracle Database, 127.0.0.1:5432 (app)\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Hata Detayı: Yedekleme klasörü oluşturulamadı veya erişilemiyor: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Başlangıç: "), std::string::npos);
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
}

TEST_F(CliTest, UnknownOrAmbiguousNamesAndABrokenConfigurationAreUsageErrors) {
    StoreTasks({{"Yedek", dtDB2}, {"Yedek İki", dtDB2}});
    TCliRun unknown = Cli({"run", "YEDEK İKİ"}); // only ASCII letters fold: İKİ is not İki
    EXPECT_EQ(unknown.Code, 2u);
    EXPECT_EQ(unknown.Err,
              "\"YEDEK İKİ\" adında bir görev bulunamadı.\nKayıtlı görevler:\n  Yedek\n  Yedek İki\n");

    {
        // A rename in the window does not check names: two tasks may then fold alike.
        TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
        TConfigManager config(PathToUtf8(ConfigFile()), auth);
        config.Tasks()[1]->SetTaskName("YEDEK");
        config.Save();
    }
    TCliRun ambiguous = Cli({"run", "yedek"});
    EXPECT_EQ(ambiguous.Code, 2u);
    EXPECT_NE(ambiguous.Err.find("birden fazla görev var"), std::string::npos) << ambiguous.Err;
    EXPECT_TRUE(EndsWith(ambiguous.Err, ":\n  Yedek\n  YEDEK\n")) << ambiguous.Err;
    EXPECT_TRUE(FilesIn("Yedek").empty());

    WriteFileBytes(ConfigFile(), "[1, 2]");
    for (const char* command : {"tasks", "run-due"}) {
        TCliRun broken = Cli({command});
        EXPECT_EQ(broken.Code, 2u) << command;
        EXPECT_TRUE(StartsWith(broken.Err, "Konfigürasyon yüklenemedi: ")) << broken.Err;
    }
    EXPECT_EQ(ReadFileBytes(ConfigFile()), "[1, 2]"); // nothing replaced

    // Text that is no JSON: the store sets it aside and starts empty, and the command says so.
    WriteFileBytes(ConfigFile(), "{ yarım");
    TCliRun unreadable = Cli({"tasks"});
    EXPECT_EQ(unreadable.Code, 0u);
    EXPECT_EQ(unreadable.Out, "Henüz görev oluşturulmadı\n");
    EXPECT_TRUE(StartsWith(unreadable.Err, "Uyarı: config.json okunamadı ve kenara alındı"))
        << unreadable.Err;
}

TEST_F(CliTest, RunAndRunDueRefuseWhileAnotherProcessHoldsTheGuard) {
    StoreTasks({{"Önbellek", dtDB2, {"0"}, "DAILY|03:00:00", Now() - 1}});
    std::string before = ReadFileBytes(ConfigFile());
    {
        // As the window holds it, from another session: the guard is the base folder's.
        auto window = TakeInstanceGuard(FBase.Utf8(), kHolderWindow);
        ASSERT_TRUE(window->Acquired());
        // A run asked for by hand is refused as an error; for run-due an open
        // window is the normal case, told on standard output.
        // The commands come from a session with a runtime folder of its own (sudo, cron).
        fs::create_directories(FBase / "other-session");
        const platform::EnvironmentAdditions otherSession = {
            {"XDG_RUNTIME_DIR", PathToUtf8(FBase / "other-session")}};
        TCliRun run = Cli({"run", "Önbellek"}, otherSession);
        EXPECT_EQ(run.Code, 3u);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(StartsWith(run.Err, "Kestrivo şu anda çalışıyor (pencere")) << run.Err;
        TCliRun due = Cli({"run-due"}, otherSession);
        EXPECT_EQ(due.Code, 3u);
        EXPECT_EQ(due.Out, run.Err);
        EXPECT_EQ(due.Err, "");
        EXPECT_EQ(Cli({"tasks"}).Code, 0u); // reading needs no guard
        EXPECT_EQ(ReadFileBytes(ConfigFile()), before);
        EXPECT_TRUE(FilesIn("Önbellek").empty());
    }
    EXPECT_EQ(Cli({"run", "Önbellek"}).Code, 0u);
    EXPECT_EQ(FilesIn("Önbellek").size(), 1u);
}

TEST_F(CliTest, NotificationMailIsSentBeforeExitOrSaidUnavailable) {
    StoreTasks({{"Önbellek", dtDB2}});
    {
        TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
        TConfigManager config(PathToUtf8(ConfigFile()), auth);
        config.SetMailSettings(UnreachableMailSettings());
    }
    TCliRun run = Cli({"run", "Önbellek"});
    EXPECT_EQ(run.Code, 0u) << run.Err; // the backup itself succeeded
    if (MailTransportAvailable()) {
        EXPECT_NE(run.Err.find("Bildirim e-postası gönderilemedi; ayrıntı günlükte: "), std::string::npos)
            << run.Err;
        EXPECT_NE(ReadFileBytes(FBase / "Logs" / "Kestrivo.log").find("Mail: E-posta gönderim hatası: "),
                  std::string::npos);
    } else {
        EXPECT_NE(run.Err.find("E-posta bildirimi bu derlemede kullanılamıyor"), std::string::npos)
            << run.Err;
    }
}

TEST_F(CliTest, ScanJsonParses) {
    TCliRun run = Cli({"scan", "--json"});
    ASSERT_EQ(run.Code, 0u) << run.Err;
    nlohmann::json list = nlohmann::json::parse(run.Out);
    ASSERT_TRUE(list.is_array());
    for (const auto& entry : list) {
        EXPECT_TRUE(entry.at("type").is_string());
        EXPECT_TRUE(entry.at("service").is_string());
        EXPECT_TRUE(entry.at("running").is_boolean());
        EXPECT_TRUE(entry.at("port").is_number_integer());
    }
    TCliRun table = Cli({"scan"});
    EXPECT_EQ(table.Code, 0u);
    EXPECT_TRUE(list.empty() ? table.Out == "Bu makinede veritabanı sunucusu bulunamadı.\n"
                             : StartsWith(table.Out, "Tür"))
        << table.Out;
}

// A server that never had the window: a task added from the shell, run, and
// then listed by the history as the window would list it.
TEST_F(CliTest, AHeadlessSetUpBacksUpPostgreSqlAndTheHistoryShowsIt) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& pg = SharedPostgres();
    pg.CreateDatabase("muhasebe");
    const std::string name = "Gece PostgreSQL";
    TCliRun added = Cli({"task", "add", "--name", name, "--type", "postgresql", "--host", "127.0.0.1",
                         "--port", std::to_string(pg.Port()), "--user", pg.AdminUser(), "--password-env",
                         "KESTRIVO_PG_SIFRE", "--database", "muhasebe", "--target", Target(name)},
                        {{"KESTRIVO_PG_SIFRE", pg.AdminPassword()}});
    ASSERT_EQ(added.Code, 0u) << added.Out << added.Err;
    TCliRun run = Cli({"run", name});
    ASSERT_EQ(run.Code, 0u) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Yedekleme tamamlandı: "), std::string::npos) << run.Out;
    EXPECT_EQ((run.Out + run.Err).find(pg.AdminPassword()), std::string::npos);

    std::vector<fs::path> files = FilesIn(name);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".dump");
    // PostgreSQL's own reader takes the archive.
    TShellResult listed = RunShell("'" + PathToUtf8(TPostgresServer::BinDir() / "pg_restore") + "' --list '" +
                                   PathToUtf8(files[0]) + "'");
    EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("kestrivo_items"), std::string::npos) << listed.Output;

    std::vector<TBackupTask> tasks = LoadTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_GT(tasks[0].LastBackupTime(), 0);
    // The history page's rows come from the journal the run wrote.
    TJournalRead journal = TRunJournal(PathToUtf8(FBase / "Logs" / "runs.jsonl")).ReadNewest(0);
    ASSERT_EQ(journal.Records.size(), 1u);
    const TRunRow row = RunRowOf(journal.Records[0]);
    EXPECT_EQ(row.TaskName, name);
    EXPECT_EQ(row.Outcome, TRunOutcome::Success);
    EXPECT_EQ(row.Succeeded, 1);
    EXPECT_EQ(row.Details, PathToUtf8(files[0].filename()));
    EXPECT_EQ(journal.Records[0].Trigger, "cli");
}

// Ctrl-C or a service manager's SIGTERM during a run: the tool is ended at
// once, the run ends as cancelled (exit code 130) saying why, no file is left
// under any name, and it is logged and journaled.
TEST_F(CliTest, AnInterruptEndsTheRunCleanly) {
    if (FixedClientInstalled() || !RealServersHere()) {
        GTEST_SKIP() << "the stand-in client and POSIX signals";
    }
    TStandIn standIn;
    StoreTasks({{"Gece SQL", dtMSSQL, {"Satis"}, "", 0, true, "gizli"}});
    for (const std::string signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const fs::path pidFile = FBase / ("cli-" + signal + ".pid");
        TCliRun run;
        std::thread command([&] {
            run = Cli({"run", "Gece SQL"}, {{"KESTRIVO_STANDIN_HANG", PathToUtf8(pidFile)}});
        });
        for (int i = 0; i < 400 && !fs::exists(pidFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (fs::exists(pidFile)) {
            RunShell("kill -" + signal + " " + Trim(ReadFileBytes(pidFile)));
        }
        command.join();
        ASSERT_TRUE(fs::exists(pidFile)) << run.Out << run.Err;
        EXPECT_EQ(run.Code, 130u) << run.Out << run.Err;
        EXPECT_NE(run.Err.find(kInterruptedText), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("Yedekleme başarısız"), std::string::npos) << run.Err;
        EXPECT_TRUE(FilesIn("Gece SQL").empty());
        EXPECT_NE(ReadFileBytes(LogFile()).find(kInterruptedText), std::string::npos);
        const TJournalRead journal = TRunJournal(PathToUtf8(FBase / "Logs" / "runs.jsonl")).ReadNewest(1);
        ASSERT_EQ(journal.Records.size(), 1u);
        EXPECT_EQ(journal.Records[0].Outcome, TRunOutcome::Cancelled);
    }
}

namespace {

// Running processes as /proc shows them (Linux): the parent's ID, and the
// state (Z: ended, only its parent's wait missing).
struct TProcessInfo {
    int Pid = 0;
    int Parent = 0;
    char State = '?';
    fs::path Exe;
};

std::vector<TProcessInfo> RunningProcesses() {
    std::vector<TProcessInfo> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        TProcessInfo info;
        info.Pid = std::stoi(name);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        rest >> info.State >> info.Parent;
        std::error_code exeError;
        info.Exe = fs::read_symlink(entry.path() / "exe", exeError);
        found.push_back(info);
    }
    return found;
}

bool Running(int APid) {
    for (const TProcessInfo& p : RunningProcesses()) {
        if (p.Pid == APid) {
            return p.State != 'Z';
        }
    }
    return false;
}

// The running process of the program at APath, and its child running ATool
// (file name) for more than its version; 0 for either not running.
std::pair<int, int> ProgramAndTool(const fs::path& AProgram, const std::string& ATool) {
    std::pair<int, int> pids{0, 0};
    const std::vector<TProcessInfo> all = RunningProcesses();
    for (const TProcessInfo& p : all) {
        if (p.Exe == AProgram && p.State != 'Z') {
            pids.first = p.Pid;
        }
    }
    for (const TProcessInfo& p : all) {
        if (pids.first == 0 || p.Parent != pids.first || p.Exe.filename() != ATool || p.State == 'Z') {
            continue;
        }
        // A process that has just ended reads an empty command line: a
        // version probe or a size question on its way out is no dump.
        std::string line;
        try {
            line = ReadFileBytes(fs::path("/proc") / std::to_string(p.Pid) / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        if (!line.empty() && line.find("--version") == std::string::npos &&
            line.find(std::string("INFO\0", 5)) == std::string::npos) {
            pids.second = p.Pid;
        }
    }
    return pids;
}

} // namespace

// For each engine with a real server, a backup lasting a few seconds ended at
// a random moment: kill -9 of the command, kill -9 of its tool, Ctrl-C and
// SIGTERM. Never is a file under a backup's final name cut (every one there
// passes the engine's own full read), no tool runs on, no option file
// holding the password is anywhere, and the next run removes what was left.
TEST_F(CliTest, AKillOrAnInterruptAtAnyMomentLeavesNoCutFileNoToolAndNoSecret) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers and POSIX signals";
    }
    TPostgresServer& pg = SharedPostgres();
    TMariaDbServer& maria = SharedMariaDb();
    TRedisServer& redis = SharedRedis();
    // Enough rows that a dump takes a few seconds; gone again afterwards, so
    // the other tests' backups stay small.
    pg.Execute("CREATE DATABASE kesinti");
    pg.Execute("CREATE TABLE buyuk AS SELECT g AS id, md5(g::text) || md5((g * 7)::text) AS t "
               "FROM generate_series(1, 500000) g",
               "kesinti");
    maria.Execute("CREATE DATABASE kesinti");
    maria.Execute("CREATE TABLE buyuk (id INT PRIMARY KEY, t VARCHAR(80)) "
                  "SELECT seq AS id, CONCAT(MD5(seq), MD5(seq * 7)) AS t FROM seq_1_to_500000",
                  "kesinti");
    redis.Execute(
        "EVAL \"for i = 1, 500000 do redis.call('SET', 'kesinti:' .. i, redis.sha1hex(tostring(i))) "
        "end return 1\" 0",
        "9");
    struct TCleanUp {
        std::function<void()> Run;
        ~TCleanUp() { Run(); }
    } cleanUp{[&] {
        pg.Execute("DROP DATABASE IF EXISTS kesinti");
        maria.Execute("DROP DATABASE IF EXISTS kesinti");
        redis.Execute("FLUSHDB", "9");
    }};

    const std::string pgRestore = "'" + PathToUtf8(TPostgresServer::BinDir() / "pg_restore") + "'";
    struct Engine {
        const char* type;
        TTestServer* server;
        const char* database;
        const char* tool;
        // A shell command that reads the whole file at "$f" and fails when it is cut.
        std::string check;
    } engines[] = {
        {"postgresql", &pg, "kesinti", "pg_dump", pgRestore + " -f /dev/null \"$f\""},
        {"mysql", &maria, "kesinti", "mariadb-dump",
         "gzip -t \"$f\" && zcat \"$f\" | tail -n 1 | grep -q '^-- Dump completed'"},
        {"redis", &redis, "9", "redis-cli", "redis-check-rdb \"$f\" >/dev/null"},
    };
    struct Kind {
        const char* what;
        bool tool; // the signal goes to the tool, else to the command
        const char* signal;
        uint32_t exitCode;
    } kinds[] = {
        {"kill -9 of the command", false, "KILL", 128 + 9},
        {"kill -9 of the tool", true, "KILL", 1},
        {"Ctrl-C", false, "INT", 130},
        {"SIGTERM", false, "TERM", 130},
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const Engine& e : engines) {
        const std::string name = std::string("Kesinti ") + e.type;
        std::vector<std::string> add = {
            "task",          "add",      "--name",    name,         "--type",
            e.type,          "--host",   "127.0.0.1", "--port",     std::to_string(e.server->Port()),
            "--database",    e.database, "--target",  Target(name), "--password-env",
            "KESTRIVO_SIFRE"};
        if (std::string(e.type) != "redis") {
            add.insert(add.end(), {"--user", e.server->AdminUser()});
        }
        TCliRun added = Cli(add, {{"KESTRIVO_SIFRE", e.server->AdminPassword()}});
        ASSERT_EQ(added.Code, 0u) << added.Out << added.Err;
        const auto checkFinalFiles = [&] {
            for (const fs::path& file : FilesIn(name)) {
                if (file.extension() == ".part") {
                    continue;
                }
                TScopedEnv f("f", PathToUtf8(file));
                TShellResult read = RunShell(e.check);
                EXPECT_EQ(read.ExitCode, 0) << "cut under its final name: " << file << "\n" << read.Output;
            }
        };
        for (const Kind& k : kinds) {
            SCOPED_TRACE(name + ", " + k.what);
            TCliRun run;
            std::thread command([&] { run = Cli({"run", name}); });
            // Once the dump runs (a tool asked only for its version does not
            // count), at a random moment.
            std::pair<int, int> pids;
            for (int i = 0; i < 1200 && pids.second == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                pids = ProgramAndTool(FProgram, e.tool);
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 500)(random)));
            const bool toolWasRunning = pids.second != 0 && Running(pids.second);
            if (pids.second != 0) {
                RunShell("kill -" + std::string(k.signal) + " " +
                         std::to_string(k.tool ? pids.second : pids.first));
            }
            command.join();
            ASSERT_NE(pids.second, 0) << "the tool never ran: " << run.Out << run.Err;
            EXPECT_TRUE(toolWasRunning) << "the dump ended before the signal; a bigger one is needed";
            EXPECT_EQ(run.Code, k.exitCode) << run.Out << run.Err;
            if (k.signal != std::string("KILL")) {
                EXPECT_NE(run.Err.find(k.tool ? "Yedekleme başarısız: " : kInterruptedText),
                          std::string::npos)
                    << run.Err;
            }
            // The tool goes with the command (the system ends it), or with the run.
            bool toolGone = false;
            for (int i = 0; i < 200 && !toolGone; ++i) {
                toolGone = !Running(pids.second);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(toolGone) << e.tool << " " << pids.second << " runs on";
            checkFinalFiles();
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(FBase / "Config" / "Temp", ec)) {
                ADD_FAILURE() << "left in the option folder: " << entry.path();
            }
        }
        // The next run removes the parts left and makes a whole backup.
        TCliRun next = Cli({"run", name});
        EXPECT_EQ(next.Code, 0u) << next.Out << next.Err;
        size_t whole = 0;
        for (const fs::path& file : FilesIn(name)) {
            EXPECT_NE(file.extension(), ".part") << file;
            whole += file.extension() == ".part" ? 0 : 1;
        }
        EXPECT_GE(whole, 1u);
        checkFinalFiles();
    }
}

// A sealed PostgreSQL task killed (-9) at twenty random moments, in the dump
// or in the seal: a killed run may leave its plain file only until the next
// start, which removes it; at the end only sealed files are in the target,
// each opening with age to a dump pg_restore reads whole.
TEST_F(CliTest, KilledSealedRunsLeaveNoPlainFileAfterTheNextStart) {
    if (!RealServersHere() || !platform::CryptoAvailable()) {
        GTEST_SKIP() << "the servers, POSIX signals and sealing";
    }
    TPostgresServer& pg = SharedPostgres();
    pg.Execute("CREATE DATABASE muhur_kesinti");
    pg.Execute("CREATE TABLE buyuk AS SELECT g AS id, md5(g::text) || md5((g * 7)::text) AS t "
               "FROM generate_series(1, 300000) g",
               "muhur_kesinti");
    struct TCleanUp {
        std::function<void()> Run;
        ~TCleanUp() { Run(); }
    } cleanUp{[&] { pg.Execute("DROP DATABASE IF EXISTS muhur_kesinti"); }};

    const platform::EnvironmentAdditions pass = {{"KESTRIVO_PAROLA", "Mühür kesinti parolası"}};
    ASSERT_EQ(Cli({"key", "init", "--passphrase-env", "KESTRIVO_PAROLA"}, pass).Code, 0u);
    const fs::path identity = FBase / "anahtar.txt";
    ASSERT_EQ(
        Cli({"key", "export", "--out", PathToUtf8(identity), "--passphrase-env", "KESTRIVO_PAROLA"}, pass)
            .Code,
        0u);
    const std::string name = "Mühürlü Kesinti";
    TCliRun added = Cli({"task",           "add",
                         "--name",         name,
                         "--type",         "postgresql",
                         "--host",         "127.0.0.1",
                         "--port",         std::to_string(pg.Port()),
                         "--user",         pg.AdminUser(),
                         "--password-env", "KESTRIVO_SIFRE",
                         "--database",     "muhur_kesinti",
                         "--target",       Target(name),
                         "--encrypt",      "yes"},
                        {{"KESTRIVO_SIFRE", pg.AdminPassword()}});
    ASSERT_EQ(added.Code, 0u) << added.Err;

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The run once whole, from the dump's start to its end, so the kills below
    // land inside a run on a fast machine and a slow one alike.
    auto startRun = [&](TCliRun& ARun) {
        TCliRun* const target = &ARun;
        std::thread command([this, target, &name] { *target = Cli({"run", name}); });
        std::pair<int, int> pids;
        for (int i = 0; i < 1200 && pids.first == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pids = ProgramAndTool(FProgram, "pg_dump");
        }
        return std::make_pair(std::move(command), pids.first);
    };
    TCliRun whole;
    auto [wholeCommand, wholePid] = startRun(whole);
    const auto dumpStarted = std::chrono::steady_clock::now();
    wholeCommand.join();
    ASSERT_NE(wholePid, 0) << "pg_dump never showed up";
    ASSERT_EQ(whole.Code, 0u) << whole.Out << whole.Err;
    const int runMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dumpStarted)
            .count());
    int killed = 0;
    int leftPlain = 0;
    for (int trial = 0; trial < 20; ++trial) {
        TCliRun run;
        auto [command, programPid] = startRun(run);
        // Anywhere from the dump's start to near the run's end (the seal included).
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, runMs * 9 / 10)(random)));
        if (programPid != 0) {
            RunShell("kill -KILL " + std::to_string(programPid));
        }
        command.join();
        killed += run.Code == 128 + 9 ? 1 : 0;
        for (const fs::path& file : FilesIn(name)) {
            leftPlain += file.extension() != ".age" ? 1 : 0;
        }
    }
    // Most kills hit a run going on, and some left a plain or unfinished file.
    EXPECT_GE(killed, 12) << "a whole run took " << runMs << " ms";
    RecordProperty("plain_or_part_files_left_by_kills", leftPlain);
    // The next start removes what the last kill left, and seals its own.
    TCliRun last = Cli({"run", name});
    ASSERT_EQ(last.Code, 0u) << last.Out << last.Err;
    size_t sealed = 0;
    for (const fs::path& file : FilesIn(name)) {
        ASSERT_EQ(file.extension(), ".age") << "a plain or unfinished file stayed: " << file;
        ++sealed;
        TShellResult opened =
            RunShell("age -d -i '" + identity.string() + "' '" + file.string() + "' | '" +
                     PathToUtf8(TPostgresServer::BinDir() / "pg_restore") + "' -f /dev/null");
        EXPECT_EQ(opened.ExitCode, 0) << file << "\n" << opened.Output;
    }
    EXPECT_GE(sealed, 1u);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FBase / "Config" / "Temp", ec)) {
        ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    }
}

// A run-due turned away by a command run that has held the guard for longer
// than the stall limit says so on standard error (cron mails it); one held
// for less, or by the window, is the usual quiet case.
TEST_F(CliTest, RunDueSaysWhenACommandRunHoldsTheGuardTooLong) {
    StoreTasks({{"Önbellek", dtDB2, {"0"}, "DAILY|03:00:00", Now() - 1}});
    struct Case {
        const char* holder;
        int heldMinutes;
        bool warned;
    } cases[] = {{kHolderCommand, 120, true}, {kHolderCommand, 2, false}, {kHolderWindow, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + " " + std::to_string(c.heldMinutes));
        auto held = TakeInstanceGuard(FBase.Utf8(), c.holder);
        ASSERT_TRUE(held->Acquired());
        // As if taken that long ago, and half a minute more, so whole minutes
        // counted a moment later still come to heldMinutes.
        const long long since =
            static_cast<long long>(std::floor((Now() - (c.heldMinutes * 60.0 + 30.0) / 86400.0) * 86400.0));
        WriteFileBytes(FBase / "Config" / "Kestrivo.lock",
                       std::string(c.holder) + "\n" + std::to_string(since) + "\n");
        TCliRun due = Cli({"run-due"});
        EXPECT_EQ(due.Code, 3u);
        EXPECT_EQ(StartsWith(due.Err, "Uyarı: başka bir kestrivo-cli çalıştırması"), c.warned) << due.Err;
        if (c.warned) {
            EXPECT_NE(
                due.Err.find("(120 dakika) sürüyor; bu, görevlerin takılma süresinden (10 dakika) uzun"),
                std::string::npos)
                << due.Err;
        } else {
            EXPECT_EQ(due.Err, "");
        }
    }
}
