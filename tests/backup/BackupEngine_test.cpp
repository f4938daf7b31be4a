#include "backup/BackupEngine.h"

#include "backup/BackupFiles.h"
#include "backup/ClientTool.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TScopedClock;
using testing_support::TScopedCurrentFolder;
using testing_support::TScopedGlobalLogger;
using testing_support::TStandIn;
using testing_support::TTempDir;

namespace {

const std::string kTimestamp = "20240305_140709";

// A UTF-8 name below a folder (a plain char string would take the ANSI code page on Windows).
fs::path In(const fs::path& AFolder, const std::string& AName) {
    return AFolder / PathFromUtf8(AName);
}

TDateTime Start() {
    return EncodeDateTime(2024, 3, 5, 14, 7, 9);
}

// What the user-interface side of a run sees.
struct TRunWatcher {
    TBackupEngine* Engine = nullptr;
    fs::path Target; // checked for files while progress is reported
    std::vector<std::pair<std::string, int32_t>> Progress;
    bool FileDuringProgress = false;
    std::vector<TBackupResult> Results;
    bool RunningInside = false;
    std::thread::id CompleteThread;
    std::function<void()> DuringProgress;

    void OnProgress(const std::string& AMessage, int32_t APercent) {
        Progress.emplace_back(AMessage, APercent);
        std::error_code ec;
        if (fs::exists(Target, ec)) {
            FileDuringProgress = FileDuringProgress || !fs::is_empty(Target);
        }
        if (DuringProgress) {
            DuringProgress();
        }
    }
    void OnComplete(const TBackupResult& AResult) {
        Results.push_back(AResult);
        RunningInside = Engine->IsRunning();
        CompleteThread = std::this_thread::get_id();
    }
};

struct TThrowingUi {
    void OnProgress(const std::string&, int32_t) { throw EKestrivoError("ilerleme hatası"); }
    void OnComplete(const TBackupResult&) { throw EKestrivoError("tamamlama hatası"); }
};

class BackupEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserFormatSettings(TurkishFormatSettings());
        watch.Engine = engine.get();
        watch.Target = dir / "Yedek";
        engine->SetOnComplete(TBackupCompleteCallback(&watch, &TRunWatcher::OnComplete));
    }

    TBackupTask Task(const std::string& AName, TDatabaseType AType,
                     const std::vector<std::string>& ADatabases) {
        TBackupTask task;
        task.SetTaskName(AName);
        task.SetDatabaseType(AType);
        TConnectionInfo info;
        info.Host = "localhost";
        task.SetConnectionInfo(info);
        for (const std::string& db : ADatabases) {
            task.DatabaseList().Add(db);
        }
        task.SetBackupPath(PathToUtf8(watch.Target));
        return task;
    }

    // Runs the task and pumps the user-interface side until the run is over.
    TBackupResult Run(const TBackupTask& ATask) {
        size_t before = watch.Results.size();
        engine->StartBackup(ATask);
        EXPECT_TRUE(ui.ProcessUntil([&] { return !engine->IsRunning(); }, 60000));
        EXPECT_EQ(watch.Results.size(), before + 1);
        return watch.Results.empty() ? TBackupResult{} : watch.Results.back();
    }

    std::string Log() { return log.Contents(); }

    TScopedGlobalLogger log;
    TScopedClock clock{Start()};
    TTempDir dir;
    // The runs go through the Oracle path, against stand-in Data Pump tools.
    TStandIn oracleTools{{"expdp", "sqlplus"}};
    TPlainSyncContext ui; // made on the test's thread: that is the user-interface thread
    TRunWatcher watch;
    std::unique_ptr<TBackupEngine> engine = std::make_unique<TBackupEngine>(&ui); // released first
};

std::string EngineLine(const std::string& ALevel, const std::string& AMessage) {
    return "[2024-03-05 14:07:09] " + ALevel + " - Yedekleme Engine: " + AMessage + "\r\n";
}

} // namespace

TEST_F(BackupEngineTest, ASuccessfulRunIsReportedAndLoggedStepByStep) {
    TBackupTask task = Task("Günlük Yedek", dtOracle, {"Sales", "my db", "zürih"});
    TBackupResult result = Run(task);

    fs::path file = In(watch.Target, "Günlük Yedek_20240305_140709.dmp");
    const std::string dump = "KESTRIVO STAND-IN DUMP\n";
    EXPECT_EQ(ReadFileBytes(file), dump);
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(result.ErrorMessage, "");
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(file));
    EXPECT_EQ(result.BackupSize, static_cast<int64_t>(dump.size()));
    EXPECT_EQ(result.StartTime, Start());
    EXPECT_EQ(result.EndTime, Start());
    EXPECT_EQ(result.Duration, 0);

    std::string target = PathToUtf8(watch.Target);
    EXPECT_NE(Log().find(EngineLine("BİLGİ", "\"Günlük Yedek\" görevi yedekleme işlemi başlatıldı.") +
                         EngineLine("BİLGİ", "Veritabanı yedekleniyor (1/3): my db")),
              std::string::npos);
    EXPECT_NE(Log().find(EngineLine("BİLGİ", "Veritabanı yedekleniyor (3/3): zürih") +
                         EngineLine("BİLGİ", "Hedef Klasör Kontrol Ediliyor: " + target) +
                         EngineLine("BİLGİ", "Klasör bulunamadı, oluşturuluyor: " + target) +
                         EngineLine("BİLGİ", "Dosya Kaydediliyor: " + PathToUtf8(file)) +
                         EngineLine("BİLGİ", "Yedekleme başarıyla tamamlandı.")),
              std::string::npos);
}

// No engine reports a backup it did not make: without its tools a run fails
// saying which one is missing, and leaves no file.
TEST_F(BackupEngineTest, AnEngineWithoutItsToolFailsNamingIt) {
    struct Case {
        TDatabaseType type;
        std::string error;
    } cases[] = {
        {dtOracle, "expdp bulunamadı. Oracle istemcisi (Data Pump ve SQL*Plus) kurulu olmalı."},
        {dtDB2, "db2 bulunamadı. IBM DB2 istemcisi (komut satırı işlemcisi) kurulu olmalı."},
    };
    TTempDir empty;
    testing_support::TScopedEnv path("PATH", empty.Utf8());
    testing_support::TScopedEnv oracleHome("ORACLE_HOME", std::nullopt);
    testing_support::TScopedEnv db2Path("DB2PATH", std::nullopt);
    for (const Case& c : cases) {
        TBackupResult result = Run(Task("Araçsız", c.type, {"SALES"}));
        EXPECT_FALSE(result.Success);
        EXPECT_EQ(result.ErrorMessage, c.error);
        EXPECT_EQ(result.BackupSize, 0);
        if (fs::exists(watch.Target)) {
            EXPECT_TRUE(fs::is_empty(watch.Target));
        }
    }
}

TEST_F(BackupEngineTest, ProgressIsAnnouncedOnTheUiThreadBeforeAnyFile) {
    engine->SetOnProgress(TBackupProgressCallback(&watch, &TRunWatcher::OnProgress));
    std::thread::id uiThread = std::this_thread::get_id();
    std::vector<std::thread::id> progressThreads;
    watch.DuringProgress = [&] { progressThreads.push_back(std::this_thread::get_id()); };

    Run(Task("Üç", dtOracle, {"Sales", "hr", "Muhasebe"}));
    using P = std::pair<std::string, int32_t>;
    EXPECT_EQ(watch.Progress, (std::vector<P>{{"Veritabanı yedekleniyor (1/3): hr", 33},
                                              {"Veritabanı yedekleniyor (2/3): Muhasebe", 67},
                                              {"Veritabanı yedekleniyor (3/3): Sales", 100}}));
    EXPECT_FALSE(watch.FileDuringProgress);
    EXPECT_EQ(progressThreads, std::vector<std::thread::id>(3, uiThread));
    EXPECT_EQ(watch.CompleteThread, uiThread);

    watch.Progress.clear();
    Run(Task("Sekiz", dtOracle, {"a", "b", "c", "d", "e", "f", "g", "h"}));
    std::vector<int32_t> percents;
    for (const auto& p : watch.Progress) {
        percents.push_back(p.second);
    }
    EXPECT_EQ(percents, (std::vector<int32_t>{12, 25, 38, 50, 62, 75, 88, 100})); // halves go to even
}

TEST_F(BackupEngineTest, TargetProblemsFailTheRunWithTheirMessages) {
    testing_support::WriteFileBytes(dir / "dosya", "x"); // a file where a folder should be
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"", "Yedekleme klasörü boş olamaz."},
        {" \t  ", "Yedekleme klasörü boş olamaz."},
        {PathToUtf8(dir / "dosya" / "alt"),
         "Yedekleme klasörü oluşturulamadı veya erişilemiyor: " + PathToUtf8(dir / "dosya" / "alt")},
    };
    for (const Case& c : cases) {
        TBackupTask task = Task("Hatalı", dtOracle, {"db"});
        task.SetBackupPath(c.path);
        TBackupResult result = Run(task);
        EXPECT_FALSE(result.Success) << c.path;
        EXPECT_EQ(result.ErrorMessage, c.error);
        EXPECT_EQ(result.BackupFilePath, "");
        EXPECT_TRUE(EndsWith(Log(), EngineLine("HATA", "Yedekleme sırasında hata oluştu: " + c.error)));
    }
}

namespace {

// The program text of a wrapper that runs the real tool with the same
// arguments and then applies ADamage (shell text on "$f") to the backup the
// tool wrote: the file named by --file= (pg_dump), --result-file=
// (mariadb-dump) or after --rdb (redis-cli), else its standard output. Asked
// for its version, it answers as the real tool, so it is chosen like it.
std::string DamagingWrapper(const fs::path& AReal, const std::string& ADamage) {
    return "#!/bin/sh\nreal='" + AReal.string() + "'\n" + R"([ "$1" = --version ] && exec "$real" "$@"
case " $* " in *" INFO "*) exec "$real" "$@" ;; esac
f=; prev=; piped=
for a; do
  case "$a" in --file=*) f=${a#--file=} ;; --result-file=*) f=${a#--result-file=} ;; esac
  [ "$prev" = --rdb ] && f=$a
  prev=$a
done
if [ -z "$f" ]; then
  piped=1; f="$(dirname "$0")/stdout"
  "$real" "$@" > "$f" || exit $?
else
  "$real" "$@" || exit $?
fi
)" + ADamage +
           R"(
[ -z "$piped" ] || cat "$f"
)";
}

// Runs of the engines with a client program against the real servers, with
// their tool behind a wrapper first on PATH (or the only thing on it).
class BackupChecksTest : public BackupEngineTest {
protected:
    static void SetUpTestSuite() {
        if (testing_support::RealServersHere()) {
            testing_support::SharedPostgres().CreateDatabase("denetim");
            testing_support::SharedMariaDb().CreateDatabase("denetim");
            testing_support::SharedRedis().CreateDatabase("5");
        }
    }

    TBackupTask ServerTask(TDatabaseType AType, bool ACompress) {
        testing_support::TTestServer* server = &testing_support::SharedRedis();
        if (AType == dtPostgreSQL) {
            server = &testing_support::SharedPostgres();
        } else if (AType == dtMySQL) {
            server = &testing_support::SharedMariaDb();
        }
        TBackupTask task = Task("Denetim", AType, {"denetim"});
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = server->Port();
        info.Username = AType == dtRedis ? "" : server->AdminUser();
        info.Password = server->AdminPassword();
        task.SetConnectionInfo(info);
        task.SetCompressBackup(ACompress);
        return task;
    }
};

} // namespace

// A backup counts only once the engine's own reader has read it: a tool that
// exits 0 having written a damaged file, or nothing, fails the run and no
// file is left; so does a check that cannot be made.
TEST_F(BackupChecksTest, ADamagedBackupFailsTheRunAndLeavesNoFile) {
    if (!testing_support::RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    const std::string cut = "truncate -s 20 \"$f\"";
    const std::string dropClosingLine = "sed -i '/^-- Dump completed/d' \"$f\"";
    const fs::path pgDump = testing_support::TPostgresServer::BinDir() / "pg_dump";
    const fs::path mariadbDump = PathFromUtf8(FindClientTool("mariadb-dump"));
    const fs::path redisCli = PathFromUtf8(FindClientTool("redis-cli"));
    ASSERT_FALSE(mariadbDump.empty());
    ASSERT_FALSE(redisCli.empty());
    struct Case {
        const char* what;
        TDatabaseType type;
        bool compress;
        std::string tool;   // put into a folder first on PATH
        std::string script; // that program's text
        bool alone;         // the folder is the whole PATH
        std::string error;  // how the run's error begins
        bool mute = false;  // the server takes the connection and never answers
    } cases[] = {
        {"pg_dump cut short", dtPostgreSQL, true, "pg_dump", DamagingWrapper(pgDump, cut), false,
         "Yedek dosyası doğrulanamadı (pg_restore çıkış kodu: "},
        // The table of contents stays whole (pg_restore --list would pass);
        // only reading the data finds the cut.
        {"pg_dump cut in its data", dtPostgreSQL, true, "pg_dump",
         DamagingWrapper(pgDump, "truncate -s -64 \"$f\""), false,
         "Yedek dosyası doğrulanamadı (pg_restore çıkış kodu: "},
        {"plain dump without its closing line", dtMySQL, false, "mariadb-dump",
         DamagingWrapper(mariadbDump, dropClosingLine), false, "Yedek dosyası doğrulanamadı: "},
        {"gzip dump without its closing line", dtMySQL, true, "mariadb-dump",
         DamagingWrapper(mariadbDump, dropClosingLine), false, "Yedek dosyası doğrulanamadı: "},
        {"gzip dump cut short", dtMySQL, true, "mariadb-dump", DamagingWrapper(mariadbDump, cut), false,
         "Yedek dosyası doğrulanamadı: "},
        {"snapshot cut short", dtRedis, false, "redis-cli", DamagingWrapper(redisCli, cut), false,
         "Yedek dosyası doğrulanamadı (redis-check-rdb çıkış kodu: "},
        {"redis-cli writes nothing", dtRedis, false, "redis-cli", "#!/bin/sh\nexit 0\n", false,
         "Redis yedekleme komutu başarısız oldu (redis-cli çıkış kodu: "},
        {"no redis-check-rdb", dtRedis, false, "redis-cli", DamagingWrapper(redisCli, ": no damage"), true,
         "redis-check-rdb bulunamadı."},
        // A hung server holds the tool until the task's stall limit ends it.
        {"MariaDB server that never answers", dtMySQL, true, "mariadb-dump",
         DamagingWrapper(mariadbDump, ":"), false, StalledToolText("mariadb-dump", kMinStallTimeoutSeconds),
         true},
        {"Redis server that never answers", dtRedis, false, "redis-cli", DamagingWrapper(redisCli, ":"),
         false, StalledToolText("redis-cli", kMinStallTimeoutSeconds), true},
    };
    testing_support::TMuteListener mute;
    const std::string path = platform::GetEnv("PATH").value_or("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(watch.Target); // a file an earlier case kept is not this one's
        TTempDir bin;
        testing_support::WriteFileBytes(bin.Path() / c.tool, c.script);
        fs::permissions(bin.Path() / c.tool, fs::perms::owner_all);
        // pg_restore is taken from beside the pg_dump that ran.
        fs::create_symlink(pgDump.parent_path() / "pg_restore", bin.Path() / "pg_restore");
        testing_support::TScopedEnv scopedPath("PATH", c.alone ? bin.Utf8() : bin.Utf8() + ":" + path);

        TBackupTask task = ServerTask(c.type, c.compress);
        if (c.mute) {
            TConnectionInfo info = task.ConnectionInfo();
            info.Port = mute.Port();
            task.SetConnectionInfo(info);
            task.SetStallTimeoutSeconds(kMinStallTimeoutSeconds);
        }
        TBackupResult result = Run(task);
        EXPECT_FALSE(result.Success);
        EXPECT_TRUE(StartsWith(result.ErrorMessage, c.error)) << result.ErrorMessage;
        for (const auto& entry : fs::recursive_directory_iterator(watch.Target)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
}

// A backup holds all of a shop's data: the folders a run makes (the target,
// the run's subfolder) are their owner's alone, and so is every file, already
// as the tool writes it, whatever the umask gives.
TEST_F(BackupChecksTest, TheFilesAndFoldersARunMakesAreTheOwnersAlone) {
    if (!testing_support::RealServersHere()) {
        GTEST_SKIP() << "POSIX modes; the servers run on Linux only";
    }
    // Records the mode of the file the tool wrote, before the program renames it.
    const std::string recordMode = "stat -c %a \"$f\" >> \"$(dirname \"$0\")/modes\"";
    const fs::path pgDump = testing_support::TPostgresServer::BinDir() / "pg_dump";
    const fs::path redisCli = PathFromUtf8(FindClientTool("redis-cli"));
    struct Case {
        const char* what;
        TDatabaseType type;
        std::vector<std::string> databases;
        std::string tool; // wrapped to record the mode; empty: none
        std::string script;
    } cases[] = {
        {"PostgreSQL, two databases",
         dtPostgreSQL,
         {"denetim", "postgres"},
         "pg_dump",
         DamagingWrapper(pgDump, recordMode)},
        {"MariaDB", dtMySQL, {"denetim"}, "", ""},
        {"Redis", dtRedis, {"0"}, "redis-cli", DamagingWrapper(redisCli, recordMode)},
    };
    const std::string path = platform::GetEnv("PATH").value_or("");
    const fs::perms ownerFile = fs::perms::owner_read | fs::perms::owner_write;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(watch.Target);
        TTempDir bin;
        if (!c.tool.empty()) {
            testing_support::WriteFileBytes(bin.Path() / c.tool, c.script);
            fs::permissions(bin.Path() / c.tool, fs::perms::owner_all);
            fs::create_symlink(pgDump.parent_path() / "pg_restore", bin.Path() / "pg_restore");
        }
        testing_support::TScopedEnv scopedPath("PATH", bin.Utf8() + ":" + path);
        TBackupTask task = ServerTask(c.type, true);
        task.DatabaseList().Clear();
        for (const std::string& database : c.databases) {
            task.DatabaseList().Add(database);
        }
        TBackupResult result = Run(task);
        ASSERT_TRUE(result.Success) << result.ErrorMessage;
        EXPECT_EQ(fs::status(watch.Target).permissions() & fs::perms::all, fs::perms::owner_all);
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(watch.Target)) {
            EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                      entry.is_directory() ? fs::perms::owner_all : ownerFile)
                << entry.path();
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, c.databases.size());
        if (!c.tool.empty()) {
            EXPECT_EQ(testing_support::ReadFileBytes(bin.Path() / "modes"),
                      c.databases.size() == 2 ? "600\n600\n" : "600\n");
        }
    }
}

TEST_F(BackupEngineTest, AMissingTargetIsCreatedWithItsParents) {
    TBackupTask task = Task("Derin", dtOracle, {"ana"});
    fs::path deep = (dir / "bir/iki/üç").make_preferred();
    task.SetBackupPath("  " + PathToUtf8(deep) + "  "); // blanks around are trimmed
    TBackupResult result = Run(task);
    EXPECT_TRUE(result.Success) << result.ErrorMessage;
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(In(deep, "Derin_20240305_140709.dmp")));
    EXPECT_NE(Log().find(EngineLine("BİLGİ", "Klasör bulunamadı, oluşturuluyor: " + PathToUtf8(deep))),
              std::string::npos);
}

// A relative folder is the base folder's, whatever the current folder is.
TEST_F(BackupEngineTest, ARelativeTargetBelongsToTheBaseFolder) {
    const std::string relative = "Backups/göreli-" + platform::NewGuidString().substr(1, 8);
    const fs::path expected = PathFromUtf8(GetAppPath(relative));
    TScopedCurrentFolder elsewhere(dir.Path());
    TBackupTask task = Task("Göreli", dtOracle, {"ana"});
    task.SetBackupPath(relative);
    TBackupResult result = Run(task);
    EXPECT_TRUE(result.Success) << result.ErrorMessage;
    EXPECT_EQ(result.BackupFilePath, PathToUtf8(In(expected, "Göreli_20240305_140709.dmp")));
    EXPECT_FALSE(fs::exists(dir / relative));
    fs::remove_all(expected);
}

TEST_F(BackupEngineTest, FileNamesOfTheSanitisingExamples) {
    struct Case {
        std::string name;
        std::string file;
    } cases[] = {
        {"Günlük: Yedek", "Günlük_ Yedek_20240305_140709.dmp"},
        {"a  *  b", "a _ b_20240305_140709.dmp"},
        {"", "backup_20240305_140709.dmp"},
    };
    for (const Case& c : cases) {
        TBackupResult result = Run(Task(c.name, dtOracle, {"db"}));
        EXPECT_TRUE(result.Success) << result.ErrorMessage;
        EXPECT_TRUE(fs::exists(In(watch.Target, c.file))) << c.file;
    }
}

TEST_F(BackupEngineTest, IsRunningHoldsThroughOnCompleteAndASecondStartIsRefused) {
    TBackupTask task = Task("Tek", dtOracle, {"db"});
    engine->StartBackup(task);
    EXPECT_TRUE(engine->IsRunning());
    try {
        engine->StartBackup(task); // the run waits for this thread to deliver its result
        FAIL() << "a second run was accepted";
    } catch (const EKestrivoError& e) {
        EXPECT_STREQ(e.what(), "Zaten bir yedekleme işlemi devam ediyor!");
    }
    ASSERT_TRUE(ui.ProcessUntil([&] { return !engine->IsRunning(); }, 60000));
    ASSERT_EQ(watch.Results.size(), 1u);
    EXPECT_TRUE(watch.RunningInside);
    EXPECT_FALSE(engine->IsRunning());

    Run(task); // idle again: the next run is accepted
    EXPECT_EQ(watch.Results.size(), 2u);
}

TEST_F(BackupEngineTest, DurationCountsWholeSeconds) {
    engine->SetOnProgress(TBackupProgressCallback(&watch, &TRunWatcher::OnProgress));
    // The run's start is taken before progress; the clock moves while the worker waits.
    watch.DuringProgress = [&] { clock.Set(Start() + 59.9 / 86400.0); };
    TBackupResult result = Run(Task("Süre", dtOracle, {"db"}));
    EXPECT_EQ(result.StartTime, Start());
    EXPECT_EQ(result.Duration, 59);
}

TEST_F(BackupEngineTest, TheRunWorksOnItsOwnCopyOfTheTask) {
    engine->SetOnProgress(TBackupProgressCallback(&watch, &TRunWatcher::OnProgress));
    auto task = std::make_unique<TBackupTask>(Task("Özgün", dtOracle, {"db"}));
    engine->StartBackup(*task);
    task->SetTaskName("Değişti");
    task->SetBackupPath("");
    task->DatabaseList().Add("yeni");
    task.reset(); // edited and deleted while the run waits to report progress
    ASSERT_TRUE(ui.ProcessUntil([&] { return !engine->IsRunning(); }, 60000));
    ASSERT_EQ(watch.Results.size(), 1u);
    EXPECT_TRUE(watch.Results[0].Success) << watch.Results[0].ErrorMessage;
    ASSERT_EQ(watch.Progress.size(), 1u);
    EXPECT_EQ(watch.Progress[0].first, "Veritabanı yedekleniyor (1/1): db");
    EXPECT_TRUE(fs::exists(In(watch.Target, "Özgün_20240305_140709.dmp")));
    EXPECT_FALSE(fs::exists(In(watch.Target, "Değişti_20240305_140709.dmp")));
}

TEST_F(BackupEngineTest, CallbackErrors) {
    TThrowingUi thrower;
    engine->SetOnProgress(TBackupProgressCallback(&thrower, &TThrowingUi::OnProgress));
    TBackupResult result = Run(Task("İlerleme", dtOracle, {"db"}));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorMessage, "ilerleme hatası");
    EXPECT_FALSE(fs::exists(watch.Target)); // the run ended before any work

    // An error of the completion callback goes no further and leaves the engine idle.
    engine->SetOnProgress(TBackupProgressCallback());
    engine->SetOnComplete(TBackupCompleteCallback(&thrower, &TThrowingUi::OnComplete));
    engine->StartBackup(Task("Tamam", dtOracle, {"db"}));
    EXPECT_TRUE(ui.ProcessUntil([&] { return !engine->IsRunning(); }, 60000));
    EXPECT_TRUE(fs::exists(In(watch.Target, "Tamam_20240305_140709.dmp")));
}

TEST_F(BackupEngineTest, ReleasingTheEngineDuringARunWaitsForTheWorkButDeliversNothing) {
    engine->SetOnProgress(TBackupProgressCallback(&watch, &TRunWatcher::OnProgress));
    engine->StartBackup(Task("Kapanış", dtOracle, {"db"}));
    // The worker now waits for this thread to show its progress; release without pumping.
    engine.reset();
    EXPECT_TRUE(fs::exists(In(watch.Target, "Kapanış_20240305_140709.dmp")));
    EXPECT_TRUE(EndsWith(Log(), EngineLine("BİLGİ", "Yedekleme başarıyla tamamlandı.")));
    ui.ProcessPending(); // the abandoned hand-off runs nothing
    EXPECT_TRUE(watch.Progress.empty());
    EXPECT_TRUE(watch.Results.empty());
}

TEST_F(BackupEngineTest, AContextThatDropsItsWorkDoesNotHoldTheRun) {
    engine->SetOnProgress(TBackupProgressCallback(&watch, &TRunWatcher::OnProgress));
    ui.Shutdown();
    engine->StartBackup(Task("Kapalı", dtOracle, {"db"}));
    while (engine->IsRunning()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(watch.Progress.empty());
    EXPECT_TRUE(watch.Results.empty());
    EXPECT_TRUE(fs::exists(In(watch.Target, "Kapalı_20240305_140709.dmp")));
}

TEST(BackupEngineWithoutUi, CallbacksRunOnTheWorker) {
    TScopedGlobalLogger log;
    TTempDir dir;
    ASSERT_EQ(GetMainSyncContext(), nullptr);
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    TBackupEngine engine;
    engine.SetOnComplete(TBackupCompleteCallback::FromFunction(&done, [&](const TBackupResult& r) {
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(r.Success) << r.ErrorMessage;
        done = true;
    }));
    TStandIn oracleTools({"expdp", "sqlplus"});
    TBackupTask task;
    task.SetDatabaseType(dtOracle);
    task.DatabaseList().Add("HR");
    task.SetBackupPath(dir.Utf8());
    engine.StartBackup(task);
    while (engine.IsRunning()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}
