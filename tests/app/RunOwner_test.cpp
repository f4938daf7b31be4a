// The run owner with the real engine: a manual and a due run through the
// same steps, each announced once, further steps in order, and the mail of a
// failed run reaching a real SMTP server where the build can send mail.
#include "app/RunOwner.h"

#include "app/AppGlobals.h"
#include "app/AppMail.h"
#include "app/BackupUploads.h"
#include "backup/BackupEngine.h"
#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "backup/RunJournal.h"
#include "backup/RunProgress.h"
#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "security/AuthManager.h"
#include "security/SealKeys.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each test gets a fresh fixture, so it starts with its own folder, configuration, log and
// journal. A test stores tasks in FConfig, hands one to a TRunOwner built on that same manager,
// and calls Wait so that the callbacks of the run are carried out on the test's thread. It then
// compares what the listeners heard with the journal, the log and the files on disk. The
// PostgreSQL and MariaDB servers are the exception: they are shared, so what a test creates there
// can outlive it.
class RunOwnerTest : public ::testing::Test {
protected:
    RunOwnerTest()
        : FAuth(PathToUtf8(FDir / "Config/auth.json")),
          FGlobals(PathToUtf8(FDir / "Logs/Kestrivo.log"), &FUi),
          FConfig(std::make_unique<TConfigManager>(PathToUtf8(FDir / "Config/config.json"), FAuth)) {}

    // An Oracle task runs against the stand-in Data Pump tools and writes its
    // file at once; an empty target fails at once.
    TBackupTask& AddTask(const std::string& AName, bool AGoodTarget, const std::string& ASchedule = "") {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(AName);
        task->SetDatabaseType(dtOracle);
        task->DatabaseList().Add("ORCL");
        // The empty path is what makes a bad target: the engine refuses it with "Yedekleme klasörü
        // boş olamaz.", so a test gets a certain failure without any server.
        task->SetBackupPath(AGoodTarget ? PathToUtf8(FDir / "Yedek") : "");
        // Leaving ASchedule out switches the schedule off, so such a task runs when a test starts
        // it and is not picked by StartFirstDue.
        task->SetScheduleEnabled(!ASchedule.empty());
        task->SetScheduleExpression(ASchedule);
        // The pointer is taken before the move because the unique_ptr is empty afterwards. The
        // object itself stays where it is, now owned by FConfig, so the returned reference holds
        // until the task is deleted there.
        TBackupTask* stored = task.get();
        FConfig->AddTask(std::move(task));
        return *stored;
    }

    // A task backing up ADatabases of the shared PostgreSQL server into
    // ATarget, signed in as its admin (with APassword when given), stored.
    TBackupTask& AddPostgresTask(const std::string& AName, const std::vector<std::string>& ADatabases,
                                 const fs::path& ATarget, const std::optional<std::string>& APassword = {}) {
        TPostgresServer& server = SharedPostgres();
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(AName);
        task->SetDatabaseType(dtPostgreSQL);
        TConnectionInfo info;
        info.Host = "127.0.0.1";
        info.Port = server.Port();
        info.Username = server.AdminUser();
        // An absent APassword means the server's real one. A given value is used as it stands,
        // even an empty one, which is why the parameter is an optional and not a plain string.
        info.Password = APassword.value_or(server.AdminPassword());
        task->SetConnectionInfo(info);
        for (const std::string& database : ADatabases) {
            task->DatabaseList().Add(database);
        }
        task->SetBackupPath(PathToUtf8(ATarget));
        TBackupTask* stored = task.get();
        FConfig->AddTask(std::move(task));
        return *stored;
    }

    // Runs the callbacks handed to this thread until the run has ended.
    void Wait(TRunOwner& AOwner) {
        // A run finishes through callbacks on this thread, so sleeping here instead of pumping
        // would leave IsRunning true for good. There is no time limit of its own: a run that never
        // ends hangs the test.
        while (AOwner.IsRunning()) {
            FUi.ProcessPending(50);
        }
    }

    std::string Log() const { return ReadFileBytes(FDir / "Logs/Kestrivo.log"); }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse: the folder must exist before the paths into it are used and outlive the objects
    // writing there, FUi must come before FGlobals, which gets its address, and FAuth before
    // FConfig.
    TTempDir FDir;
    TStandIn FTools{{"expdp", "sqlplus"}};
    TScopedKeyFolder FKeys;
    TPlainSyncContext FUi;
    TAuthManager FAuth;
    TAppGlobals FGlobals;
    std::unique_ptr<TConfigManager> FConfig;
};

} // namespace

TEST_F(RunOwnerTest, ManualAndDueRunsGoThroughTheSameStepsAndAreAnnouncedOnce) {
    TBackupTask& manual = AddTask("Elle", true);
    TBackupTask& due = AddTask("Gece", false, "DAILY|02:00:00");
    // Moving the next time into the past makes the 02:00 task due at whatever hour the test runs.
    due.SetNextBackupTime(Now() - 1); // its time has come
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    // The records are copied, so they can still be checked once the owner has moved on to the next
    // run. heard[0] becomes the manual run and heard[1] the due one.
    std::vector<TRunRecord> heard;
    owner.AddListener([&](const TRunRecord& ARecord) { heard.push_back(ARecord); });

    // Taken before either run, this is the lower bound for both tasks' last backup times.
    const TDateTime before = Now();
    owner.Start(manual, TRunTrigger::Manual);
    Wait(owner);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].TaskName, "Elle");
    EXPECT_EQ(heard[0].Trigger, TRunTrigger::Manual);
    EXPECT_TRUE(heard[0].Result.Success) << heard[0].Result.ErrorMessage;
    EXPECT_TRUE(heard[0].Recorded);
    EXPECT_EQ(heard[0].Mail, TMailNotice::mnNotSent); // mail is off
    EXPECT_GE(manual.LastBackupTime(), before);

    // The due run: chosen by the owner, the same steps after a failure.
    EXPECT_EQ(owner.StartFirstDue(), &due);
    Wait(owner);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].Trigger, TRunTrigger::Scheduled);
    EXPECT_FALSE(heard[1].Result.Success);
    EXPECT_EQ(heard[1].Result.ErrorMessage, "Yedekleme klasörü boş olamaz.");
    EXPECT_TRUE(heard[1].Recorded);
    // A failed run moves the last backup time as well, so that field tells when a run last took
    // place and not when one last succeeded.
    EXPECT_GE(due.LastBackupTime(), before);
    EXPECT_GT(due.NextBackupTime(), Now()); // planned again
    // The failed task has a new time in the future and nothing else is due. Had the old time
    // stayed, every later call would start the same failing task again.
    EXPECT_EQ(owner.StartFirstDue(), nullptr);

    // Both times are in the saved file, and both outcomes in the log.
    TConfigManager reread(PathToUtf8(FDir / "Config/config.json"), FAuth);
    EXPECT_NEAR(reread.GetTaskByName("Elle")->LastBackupTime(), manual.LastBackupTime(), 1e-6);
    EXPECT_NEAR(reread.GetTaskByName("Gece")->LastBackupTime(), due.LastBackupTime(), 1e-6);
    const std::string log = Log();
    EXPECT_NE(log.find("Yedekleme: Yedekleme işlemi tamamlandı."), std::string::npos) << log;
    EXPECT_NE(log.find("Yedekleme: Yedekleme işlemi başarısız: Yedekleme klasörü boş olamaz."),
              std::string::npos);
    EXPECT_NE(log.find("\"Gece\" görevinin saati geldi, otomatik başlatılıyor."), std::string::npos);
    EXPECT_EQ(RunTriggerKey(heard[1].Trigger), std::string("scheduled"));

    // Both runs are in the journal beside the log, newest first, in the same shape.
    EXPECT_EQ(owner.JournalPath(), PathToUtf8((FDir / "Logs/runs.jsonl").make_preferred()));
    // A count of 0 sets no limit, while other tests pass 1 for just the latest record. Newest
    // first puts the due run, started second, at index 0.
    TJournalRead read = TRunJournal(owner.JournalPath()).ReadNewest(0);
    ASSERT_EQ(read.Records.size(), 2u);
    EXPECT_EQ(read.Damaged, 0u);
    const TJournalRecord& failed = read.Records[0];
    const TJournalRecord& done = read.Records[1];
    EXPECT_EQ(failed.RunID, heard[1].RunID);
    EXPECT_EQ(failed.Trigger, "scheduled");
    EXPECT_EQ(failed.Outcome, TRunOutcome::Failure);
    EXPECT_EQ(failed.Error, "Yedekleme klasörü boş olamaz.");
    EXPECT_TRUE(failed.Files.empty());
    EXPECT_EQ(done.RunID, heard[0].RunID);
    EXPECT_NE(done.RunID, failed.RunID);
    EXPECT_EQ(done.TaskID, manual.TaskID());
    EXPECT_EQ(done.TaskName, "Elle");
    EXPECT_EQ(done.Trigger, "manual");
    EXPECT_EQ(done.Engine, "oracle");
    EXPECT_EQ(done.Outcome, TRunOutcome::Success);
    ASSERT_EQ(done.Files.size(), 1u);
    EXPECT_EQ(done.Files[0].Path, heard[0].Result.BackupFilePath);
    // Size and digest are worked out again from the file on disk, so a record made before the file
    // was complete would not match.
    EXPECT_EQ(done.Files[0].Size, static_cast<int64_t>(fs::file_size(PathFromUtf8(done.Files[0].Path))));
    EXPECT_EQ(done.Files[0].Sha256,
              platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(done.Files[0].Path))));
    EXPECT_TRUE(heard[0].Journaled && heard[1].Journaled);
}

// Against a real PostgreSQL: one of two databases missing (the run fails
// part way, the first file kept and hashed), and a wrong password.
TEST_F(RunOwnerTest, TheJournalKeepsEachDatabasesOutcomeAgainstARealServer) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("gunluk_a");
    // "gunluk_yok" is never created on the server. Placed second, it lets the first dump finish
    // before the run fails.
    TBackupTask& partial = AddPostgresTask("Kısmi", {"gunluk_a", "gunluk_yok"}, FDir / "Yedek");
    TBackupTask& wrong = AddPostgresTask("Yanlış Şifre", {"gunluk_a", "gunluk_yok"}, FDir / "Yedek",
                                         std::string("yanlis-sifre"));
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    // Both runs go through one owner, which takes a single run at a time, so each must end before
    // the next Start. The wrong password runs last and is therefore record 0 below, the partial
    // run record 1.
    for (TBackupTask* task : {&partial, &wrong}) {
        owner.Start(*task, TRunTrigger::Cli);
        Wait(owner);
    }
    TJournalRead read = TRunJournal(owner.JournalPath()).ReadNewest(0);
    ASSERT_EQ(read.Records.size(), 2u);

    const TJournalRecord& denied = read.Records[0];
    EXPECT_EQ(denied.TaskName, "Yanlış Şifre");
    EXPECT_EQ(denied.Outcome, TRunOutcome::Failure);
    EXPECT_FALSE(denied.Error.empty());
    ASSERT_EQ(denied.Databases.size(), 2u);
    // A refused sign-in stops the run at the first database. The second is journaled as NotRun and
    // not as a failure, so a reader can tell what was tried from what was not.
    EXPECT_EQ(denied.Databases[0].Outcome, TDatabaseOutcome::Failure);
    EXPECT_EQ(denied.Databases[1].Outcome, TDatabaseOutcome::NotRun);
    EXPECT_TRUE(denied.Files.empty());

    const TJournalRecord& cut = read.Records[1];
    EXPECT_EQ(cut.Outcome, TRunOutcome::Failure);
    EXPECT_EQ(cut.Trigger, "cli");
    ASSERT_EQ(cut.Databases.size(), 2u);
    // The whole entry is compared: the database that worked keeps its own success and an empty
    // error although the run as a whole failed.
    EXPECT_EQ(cut.Databases[0], (TDatabaseRun{"gunluk_a", TDatabaseOutcome::Success, ""}));
    EXPECT_EQ(cut.Databases[1].Outcome, TDatabaseOutcome::Failure);
    EXPECT_NE(cut.Databases[1].Error.find("gunluk_yok"), std::string::npos) << cut.Databases[1].Error;
    EXPECT_EQ(cut.SucceededCount(), 1);
    EXPECT_EQ(cut.FailedCount(), 1);
    ASSERT_EQ(cut.Files.size(), 1u);
    EXPECT_EQ(cut.Files[0].Database, "gunluk_a");
    const fs::path kept = PathFromUtf8(cut.Files[0].Path);
    EXPECT_EQ(cut.Files[0].Size, static_cast<int64_t>(fs::file_size(kept)));
    // The digest, checked with an independent tool.
    TShellResult sum = RunShell("sha256sum '" + kept.string() + "'");
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // digest alone.
    EXPECT_EQ(sum.Output.substr(0, 64), cut.Files[0].Sha256);
}

// A sealed run against a real PostgreSQL: only the sealed file stays, the
// journal has both digests, and age alone opens it to the dump pg_restore reads.
TEST_F(RunOwnerTest, ASealedRunKeepsNoPlainFile) {
    if (!RealServersHere() || !platform::CryptoAvailable()) {
        GTEST_SKIP() << "the servers and sealing run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("muhur_a");
    // The keys must exist before the run, in the same folder that SetSealFolders names below. The
    // exported identity plays no part in the run itself; it is what the age command uses at the
    // end to open the result.
    TSealKeys keys(FDir / "Config");
    keys.Init("Mühür parolası", 10);
    keys.ExportIdentity(FDir / "anahtar.txt", "Mühür parolası");

    TBackupTask& stored = AddPostgresTask("Mühürlü", {"muhur_a"}, FDir / "Muhur");
    // The reference leads to the task held by the configuration, so a change made after
    // AddPostgresTask still counts, as long as it comes before Start.
    stored.SetEncryptBackup(true);

    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    owner.SetSealFolders(FDir / "Config", FDir / "Config" / "Temp");
    owner.Start(stored, TRunTrigger::Cli);
    Wait(owner);

    TJournalRead read = TRunJournal(owner.JournalPath()).ReadNewest(0);
    ASSERT_EQ(read.Records.size(), 1u);
    const TJournalRecord& run = read.Records[0];
    ASSERT_EQ(run.Outcome, TRunOutcome::Success) << run.Error;
    ASSERT_EQ(run.Files.size(), 1u);
    const fs::path sealed = PathFromUtf8(run.Files[0].Path);
    EXPECT_EQ(sealed.extension(), ".age");
    std::vector<fs::path> left;
    // The iterator also returns folders, so the comparison below fails on a leftover subfolder
    // just as on a leftover file.
    for (const auto& entry : fs::recursive_directory_iterator(FDir / "Muhur")) {
        left.push_back(entry.path());
    }
    EXPECT_EQ(left, std::vector<fs::path>{sealed});      // no plain file, no .part
    EXPECT_TRUE(fs::is_empty(FDir / "Config" / "Temp")); // the run's mark is gone
    // Two digests are kept for a sealed file. Sha256 is that of the .age file as it lies on disk,
    // and PlainSha256 that of the dump inside, which can be compared only after opening it.
    EXPECT_EQ(RunShell("sha256sum '" + sealed.string() + "'").Output.substr(0, 64), run.Files[0].Sha256);

    const fs::path opened = FDir / "acilan.dump";
    TShellResult age = RunShell("age -d -i '" + (FDir / "anahtar.txt").string() + "' -o '" + opened.string() +
                                "' '" + sealed.string() + "' 2>&1");
    ASSERT_EQ(age.ExitCode, 0) << age.Output;
    EXPECT_EQ(RunShell("sha256sum '" + opened.string() + "'").Output.substr(0, 64), run.Files[0].PlainSha256);
    // Listing the archive's table of contents needs no server, yet fails when the opened file is
    // not a dump in a format that pg_restore reads.
    EXPECT_EQ(RunShell("pg_restore --list '" + opened.string() + "' >/dev/null 2>&1").ExitCode, 0);
}

TEST_F(RunOwnerTest, StepsRunInOrderAndAFailingStepDoesNotStopTheNext) {
    TBackupTask& task = AddTask("Sıralı", true);
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::vector<std::string> seen;
    // The exception must stay inside the owner. It is caught, logged with the name of the step,
    // and the next step still gets its turn.
    owner.AddStep("bozuk", [&](TRunOwner::TStepContext&) {
        seen.push_back("bozuk");
        throw std::runtime_error("adım bozuldu");
    });
    // The context gives a step the stored task and the record of the run by reference, so the text
    // set here changes the very record that the listeners get later.
    owner.AddStep("sonraki", [&](TRunOwner::TStepContext& AContext) {
        seen.push_back("sonraki:" + AContext.Task.TaskName());
        AContext.Record.Result.ErrorMessage = "eklendi";
    });
    // Added steps come after the built-in ones, in the order they were added. The built-in order
    // carries meaning too: sealing precedes uploading, so what leaves the machine is the sealed
    // file, and retention follows the journal entry of the run.
    EXPECT_EQ(owner.StepNames(),
              (std::vector<std::string>{"seal", "upload", "restore-test", "log", "record", "journal",
                                        "retention", "mail", "bozuk", "sonraki"}));
    std::vector<TRunRecord> heard;
    owner.AddListener([&](const TRunRecord& ARecord) { heard.push_back(ARecord); });
    owner.Start(task, TRunTrigger::Cli);
    EXPECT_THROW(owner.Start(task, TRunTrigger::Cli), std::exception); // one run at a time
    Wait(owner);
    EXPECT_EQ(seen, (std::vector<std::string>{"bozuk", "sonraki:Sıralı"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Result.ErrorMessage, "eklendi"); // what a step adds reaches the listeners
    EXPECT_NE(Log().find("Yedekleme sonrası adım tamamlanamadı: bozuk"), std::string::npos);
}

TEST_F(RunOwnerTest, ATaskDeletedWhileItRanIsNotRecorded) {
    TBackupTask& task = AddTask("Silinecek", true);
    // The ID is copied because the reference dies with the task. After DeleteTask neither task nor
    // anything reached through it may be used.
    const std::string id = task.TaskID();
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::vector<TRunRecord> heard;
    owner.AddListener([&](const TRunRecord& ARecord) { heard.push_back(ARecord); });
    owner.Start(task, TRunTrigger::Manual);
    // Deleting between Start and Wait means that the steps after the backup look for a task which
    // is no longer there.
    FConfig->DeleteTask(id); // the engine works on its own copy
    Wait(owner);
    ASSERT_EQ(heard.size(), 1u);
    // The listeners still hear of the run once. TaskGone tells them why no backup time was stored,
    // so the missing entry need not be taken for a failed save.
    EXPECT_TRUE(heard[0].TaskGone);
    EXPECT_FALSE(heard[0].Recorded);
    // Saving the outcome must not bring the deleted task back into the configuration.
    EXPECT_TRUE(FConfig->GetAllTasks().empty());
}

TEST_F(RunOwnerTest, AFailedRunIsMailed) {
    if (!MailTransportAvailable()) {
        GTEST_SKIP() << "this build sends no mail";
    }
    TSmtpServer server({});
    TMailSettings settings;
    settings.SMTPHost = "127.0.0.1";
    settings.SMTPPort = server.Port();
    settings.FromAddress = "yedek@example.com";
    settings.ToAddress = "admin@example.com";
    // With both kinds of encryption off, the talk with the local test server is plain SMTP and
    // needs no certificate.
    settings.UseSSL = false;
    settings.UseTLS = false;
    settings.Enabled = true;
    FConfig->SetMailSettings(settings);
    // The settings have to be stored first, since StartMail is given what is read back from the
    // configuration. It must also come before the run, or the mail step would have nothing to send
    // with, as in the first test, where the notice is mnNotSent.
    ASSERT_TRUE(FGlobals.StartMail(StoredMailSettings(*FConfig)));
    TBackupTask& task = AddTask("Bozuk Hedef", false);
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::vector<TRunRecord> heard;
    owner.AddListener([&](const TRunRecord& ARecord) { heard.push_back(ARecord); });
    owner.Start(task, TRunTrigger::Manual);
    Wait(owner);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].Result.Success);
    EXPECT_EQ(heard[0].Mail, TMailNotice::mnSent);
    ASSERT_EQ(server.Events("message").size(), 1u);
    // The event is searched as text for the task's name, which shows that the message tells which
    // task failed and not merely that a mail went out.
    EXPECT_NE(server.Events("message")[0].dump().find("Bozuk Hedef"), std::string::npos);
}

// A full backup out of schedule of a database another task takes
// differential backups of is COPY_ONLY: the differentials keep their base. A
// scheduled run, or one with no such task, is a plain full backup; the
// journal keeps the type and the chain the server reported.
TEST_F(RunOwnerTest, AnUnscheduledFullRunIsCopyOnlyWhileADifferentialTaskSharesItsDatabase) {
    if (FixedClientInstalled()) {
        GTEST_SKIP() << "a real sqlcmd is installed in a fixed place";
    }
    TStandIn sqlcmd;
    // This answers the query that follows a backup, the one naming msdb.dbo.backupset. D is the
    // server's mark for a full backup and is journaled as "full". The fields 10, 20, 15 and 0 and
    // the empty one after them become the chain {"10", "20", "15", "0", ""} checked below.
    sqlcmd.Reply("sqlcmd", "msdb.dbo.backupset", 0, "KESTRIVO_LSN|D|10|20|15|0||1\n");
    auto add = [&](const std::string& AName, TBackupType AType,
                   const std::string& ADatabase) -> TBackupTask& {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(AName);
        task->SetDatabaseType(dtMSSQL);
        task->SetBackupType(AType);
        task->SetConnectionInfo({"srv\\SQL", "MSSQL$SQL", 0, "sa", "x", "master"});
        task->DatabaseList().Add(ADatabase);
        task->SetBackupPath(PathToUtf8(FDir / "Yedek"));
        TBackupTask* stored = task.get();
        FConfig->AddTask(std::move(task));
        return *stored;
    };
    TBackupTask& full = add("Tam", TBackupType::Full, "Satış");
    TBackupTask& other = add("Başka", TBackupType::Full, "Stok");
    // The name differs from "Satış" in its first letter's case alone, so the owner must compare
    // database names without regard to case. The task is never run; being stored is enough to
    // protect its base.
    add("Fark", TBackupType::Differential, "satış");
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    // One run calls sqlcmd more than once, so the last call of all need not be the backup. The
    // loop goes through the calls in order and keeps the latest whose final argument begins with
    // "BACKUP ". The result is empty if there was none.
    auto lastStatement = [&] {
        std::string statement;
        for (const TRecordedRun& run : sqlcmd.Runs()) {
            if (StartsWith(run.Args.back(), "BACKUP ")) {
                statement = run.Args.back();
            }
        }
        return statement;
    };
    // "Tam" shares its database with the differential task, so its manual and command line runs
    // must be copy-only. Its scheduled run must not be, because the differentials are meant to
    // build on that one. "Başka" backs up "Stok", which has no differential task, so even a manual
    // run is a plain full backup.
    struct Case {
        TBackupTask* task;
        TRunTrigger trigger;
        bool copyOnly;
    } cases[] = {
        {&full, TRunTrigger::Manual, true},
        {&full, TRunTrigger::Cli, true},
        {&full, TRunTrigger::Scheduled, false},
        {&other, TRunTrigger::Manual, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task->TaskName() + " " + RunTriggerKey(c.trigger));
        owner.Start(*c.task, c.trigger);
        Wait(owner);
        // The option is expected at the very end of the statement. Adding another option after it
        // would break this check without any change in the kind of backup.
        EXPECT_EQ(EndsWith(lastStatement(), ", COPY_ONLY"), c.copyOnly) << lastStatement();
        // Asking for one record gives the latest run. If nothing was journaled, at(0) throws and
        // the test fails here instead of reading past the end.
        TJournalRecord record = TRunJournal(owner.JournalPath()).ReadNewest(1).Records.at(0);
        EXPECT_EQ(record.Outcome, TRunOutcome::Success) << record.Error;
        EXPECT_EQ(record.BackupType, "full");
        ASSERT_EQ(record.Files.size(), 1u);
        EXPECT_EQ(record.Files[0].BackupType, "full");
        EXPECT_EQ(record.Files[0].Chain, (TBackupChain{"10", "20", "15", "0", ""}));
    }
    // The copy-only choice belongs to one run. Left on the stored task, it would carry over into
    // the next scheduled run and take the new base away from the differentials.
    EXPECT_FALSE(full.CopyOnly()) << "the stored task is never marked";
}

// Retention against a real PostgreSQL: three successful runs a day apart
// with keep_last 2 leave the two newest backups, the oldest file deleted and
// its deletion journaled; a failed run after them deletes nothing, even with
// the task now asking to keep only one.
TEST_F(RunOwnerTest, RetentionDeletesTheOldestBackupsAfterASuccessOnly) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("saklama_a");
    TBackupTask& stored = AddPostgresTask("Saklama", {"saklama_a"}, FDir / "Saklama");
    // The first value is the number of latest backups to keep.
    stored.SetRetention({2, 0, 0, 0, 0});

    // The test sets the clock by hand and the time stands still during a run. That is why the
    // deletion can be expected at exactly 02:00:00 on the third day, and why three daily backups
    // need no waiting.
    TScopedClock clock(EncodeDateTime(2026, 12, 1, 2, 0, 0));
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    // After the first and second day there are at most two backups, so nothing may go. The third
    // makes three, one more than allowed, and the first day's file is deleted.
    for (int day = 1; day <= 3; ++day) {
        clock.Set(EncodeDateTime(2026, 12, day, 2, 0, 0));
        owner.Start(stored, TRunTrigger::Scheduled);
        Wait(owner);
    }
    const TRunJournal journal(owner.JournalPath());
    const std::vector<TJournalRecord> runs = journal.ReadNewest(0).Records;
    ASSERT_EQ(runs.size(), 3u);
    for (const TJournalRecord& run : runs) {
        ASSERT_EQ(run.Outcome, TRunOutcome::Success) << run.Error;
        ASSERT_EQ(run.Files.size(), 1u);
    }
    // Newest first, runs[0] is day 3, runs[1] day 2 and runs[2] day 1, so the two files left must
    // belong to indexes 0 and 1. A set is used because the order in which a folder is listed is
    // not defined.
    std::set<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(FDir / "Saklama")) {
        left.insert(entry.path());
    }
    EXPECT_EQ(left,
              (std::set<fs::path>{PathFromUtf8(runs[0].Files[0].Path), PathFromUtf8(runs[1].Files[0].Path)}));
    EXPECT_NE(Log().find("Eski yedek silindi: " + runs[2].Files[0].Path), std::string::npos) << Log();

    // Deletions share the journal file with the runs but have a kind of their own. Reading without
    // a kind gave exactly the three runs above, so a deletion is not mistaken for a run.
    const std::vector<TJournalRecord> deletions = journal.ReadNewest(0, {}, 0, kRetentionKind).Records;
    ASSERT_EQ(deletions.size(), 1u);
    // A deletion names the run whose backup it removed and repeats that run's file entries, so the
    // journal can still tell what the file was after it is gone.
    EXPECT_EQ(deletions[0].DeletedRunID, runs[2].RunID);
    EXPECT_EQ(deletions[0].TaskID, stored.TaskID());
    EXPECT_EQ(deletions[0].Files, runs[2].Files);
    EXPECT_DOUBLE_EQ(deletions[0].End, EncodeDateTime(2026, 12, 3, 2, 0, 0));
    // The line as scripts read it.
    std::string text = ReadFileBytes(PathFromUtf8(owner.JournalPath()));
    // The line breaks at the end must go first, otherwise rfind would find the last of them and
    // leave an empty text to parse. If the journal held a single line, rfind would return npos,
    // and adding 1 gives 0, the start of the text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::optional<TJson> line = ParseJsonText(text.substr(text.rfind('\n') + 1));
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["kind"], "retention");
    EXPECT_EQ((*line)["run"], runs[2].RunID);
    EXPECT_EQ((*line)["files"][0]["path"], runs[2].Files[0].Path);
    // The first 19 characters reach up to the seconds; what follows them in the stored time is
    // left out of the comparison.
    EXPECT_EQ((*line)["time"].get<std::string>().substr(0, 19), "2026-12-03T02:00:00");

    // A failed run: nothing more goes.
    TConnectionInfo info = stored.ConnectionInfo();
    // The wrong password makes the fourth run fail. Had it succeeded, keeping one backup would
    // have cost both older files, so their survival shows that the failure held retention back.
    info.Password = "yanlis-sifre";
    stored.SetConnectionInfo(info);
    stored.SetRetention({1, 0, 0, 0, 0});
    clock.Set(EncodeDateTime(2026, 12, 4, 2, 0, 0));
    owner.Start(stored, TRunTrigger::Scheduled);
    Wait(owner);
    ASSERT_EQ(journal.ReadNewest(1).Records.at(0).Outcome, TRunOutcome::Failure);
    EXPECT_TRUE(fs::exists(PathFromUtf8(runs[0].Files[0].Path)));
    EXPECT_TRUE(fs::exists(PathFromUtf8(runs[1].Files[0].Path)));
    EXPECT_EQ(journal.ReadNewest(0, {}, 0, kRetentionKind).Records.size(), 1u);
}

namespace {

// The pid of this process's child running APROGRAM, as /proc shows it; 0 when none runs.
int ChildRunning(const std::string& AProgram) {
    const std::string parent = std::to_string(getpid());
    std::error_code ec;
    // The error code keeps a missing /proc from throwing here; the loop then has no entries and
    // the result is 0.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Processes are the entries named by digits alone; the rest, such as "meminfo", are
        // skipped before anything is read.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string stat;
        try {
            stat = ReadFileBytes(entry.path() / "stat");
        } catch (const std::exception&) {
            continue; // ended meanwhile
        }
        // The program name stands in parentheses and may itself hold spaces or a closing one, so
        // the last ")" is the reliable end. From "123 (pg_dump) S 100 ..." the text two characters
        // on is "S 100 ...": field 0 is the state and field 1 the parent. Linux cuts this name to
        // 15 characters, so a longer AProgram would never match.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(" + AProgram + ")") == std::string::npos) {
            continue;
        }
        // After ") ": the state, then the parent's pid.
        const std::vector<std::string> fields = SplitString(stat.substr(close + 2), " ");
        // State Z is a process that has ended but whose parent has not yet collected it, so it
        // does not count as running.
        if (fields.size() > 1 && fields[1] == parent && fields[0] != "Z") {
            // Not the short-lived version probe that comes before a tool's first run.
            std::string line;
            try {
                line = ReadFileBytes(entry.path() / "cmdline");
            } catch (const std::exception&) {
                continue;
            }
            if (line.find("--version") != std::string::npos) {
                continue;
            }
            return std::stoi(entry.path().filename().string());
        }
    }
    return 0;
}

// A /proc/<pid>/stat field after the program's name: 0 is the state, 16 the nice value.
std::string StatField(int APid, size_t AIndex) {
    std::string stat;
    try {
        stat = ReadFileBytes(fs::path("/proc") / std::to_string(APid) / "stat");
    } catch (const std::exception&) {
        return {}; // gone
    }
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    const std::vector<std::string> fields = SplitString(stat.substr(close + 2), " ");
    return AIndex < fields.size() ? fields[AIndex] : std::string();
}

} // namespace

// A long PostgreSQL dump (about 100 MB, uncompressed) under the window's
// hold: held to the speed limit, paused and continued, cancelled; progress
// counts it as it goes, and its tool runs at background priority.
TEST_F(RunOwnerTest, ARunIsHeldToTheSpeedLimitPausedAndCancelled) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers and /proc run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("uzun_yedek");
    // A row holds 64 hex digits, its number and two separators, about 72 bytes, so 1,400,000 rows
    // make a dump of roughly 101 million bytes, or 96 MB of 1024 * 1024. That is enough to last
    // nearly five seconds at the limit set below. IF NOT EXISTS keeps a second use of the shared
    // server from failing.
    server.Execute(
        "CREATE TABLE IF NOT EXISTS buyuk AS SELECT g AS id, md5(g::text) || md5((g * 7)::text) AS t "
        "FROM generate_series(1, 1400000) g",
        "uzun_yedek");
    TBackupTask& stored = AddPostgresTask("Uzun", {"uzun_yedek"}, FDir / "Uzun");
    // Compression would shrink the file and upset both the size check and the time worked out from
    // it.
    stored.SetCompressBackup(false);
    FConfig->SetSetting(kSpeedLimitSetting, "20");
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::optional<TRunRecord> finished;
    owner.AddListener([&](const TRunRecord& ARecord) { finished = ARecord; });
    using Clock = std::chrono::steady_clock;
    // The dump starts some time after Start returns, so this pumps and looks by turns. It gives up
    // after 400 rounds and returns 0, which the callers must check before using the pid.
    auto waitForDump = [&] {
        int pid = 0;
        for (int i = 0; i < 400 && pid == 0; ++i) {
            FUi.ProcessPending(25);
            pid = ChildRunning("pg_dump");
        }
        return pid;
    };

    {
        SCOPED_TRACE("speed limit, pause and continue");
        const auto start = Clock::now();
        owner.Start(stored, TRunTrigger::Manual);
        const int pid = waitForDump();
        ASSERT_NE(pid, 0);
        EXPECT_EQ(StatField(pid, 16), "10"); // background mode is on unless turned off
        // The dump runs freely until 1.5 seconds after the start. At 20 MB a second it is then
        // less than half done, so there is something to count and still something to pause.
        while (Clock::now() - start < std::chrono::milliseconds(1500)) {
            FUi.ProcessPending(50);
        }
        const TRunProgressSnapshot moving = TRunProgress::Current().Snapshot();
        EXPECT_TRUE(moving.Running);
        EXPECT_GT(moving.Bytes, 0u);
        EXPECT_EQ(moving.Database, "uzun_yedek");
        owner.Pause(true);
        EXPECT_TRUE(owner.IsPaused());
        // T is the state of a stopped process. It is read right after the call, so Pause may
        // return only when the tool itself stands still, not just the copying of its output.
        EXPECT_EQ(StatField(pid, 0), "T");
        // Output already on its way when the tool stopped may still be counted, so the figure is
        // taken a little later and only then has to stay the same.
        FUi.ProcessPending(300);
        const uint64_t held = TRunProgress::Current().Snapshot().Bytes;
        for (int i = 0; i < 15; ++i) {
            FUi.ProcessPending(100);
        }
        EXPECT_EQ(TRunProgress::Current().Snapshot().Bytes, held);
        EXPECT_TRUE(TRunProgress::Current().Snapshot().Paused);
        // A paused run still counts as running, so Start keeps refusing another one.
        EXPECT_TRUE(owner.IsRunning());
        owner.Pause(false);
        Wait(owner);
        const auto took = Clock::now() - start;
        ASSERT_TRUE(finished);
        ASSERT_TRUE(finished->Result.Success) << finished->Result.ErrorMessage;
        ASSERT_EQ(finished->Result.Files.size(), 1u);
        const int64_t size = finished->Result.Files[0].Size;
        EXPECT_GT(size, 90 * 1024 * 1024);
        // The dump at 20 MB a second, and the pause on top.
        EXPECT_GE(took, std::chrono::milliseconds(size * 1000 / (20 * 1024 * 1024) - 200 + 1500));
        EXPECT_FALSE(owner.IsPaused());
    }
    {
        SCOPED_TRACE("cancel");
        // The first part's record and files must go, or the checks below would see the earlier
        // success and the folder would not be empty.
        finished.reset();
        fs::remove_all(FDir / "Uzun");
        owner.Start(stored, TRunTrigger::Manual);
        const int pid = waitForDump();
        ASSERT_NE(pid, 0);
        FUi.ProcessPending(500);
        owner.Cancel();
        const auto cancelled = Clock::now();
        bool gone = false;
        // The tool has to end within two seconds of the cancel, checked before Wait so that a dump
        // which simply ran to its end is not taken for a cancelled one. A process that ended but
        // was not yet collected counts as gone.
        while (!gone && Clock::now() - cancelled < std::chrono::seconds(2)) {
            gone = StatField(pid, 0).empty() || StatField(pid, 0) == "Z";
            FUi.ProcessPending(20);
        }
        EXPECT_TRUE(gone) << "pg_dump runs on after the cancel";
        Wait(owner);
        ASSERT_TRUE(finished);
        EXPECT_FALSE(finished->Result.Success);
        EXPECT_TRUE(finished->Result.Cancelled);
        EXPECT_EQ(finished->Result.ErrorMessage, kCancelledText);
        // is_empty throws for a missing folder, so this also expects the run to have made the
        // target folder again before it was cancelled.
        EXPECT_TRUE(fs::is_empty(FDir / "Uzun")) << "a partial file is left";
        const std::vector<TJournalRecord> runs = TRunJournal(owner.JournalPath()).ReadNewest(1).Records;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].Outcome, TRunOutcome::Cancelled);
        EXPECT_NE(Log().find(kCancelledText), std::string::npos);
        // A cancel appears in the log in its own words and must not be written as a failed backup
        // too.
        EXPECT_EQ(Log().find("Yedekleme işlemi başarısız: " + std::string(kCancelledText)),
                  std::string::npos);
    }
    // A tool after the cancelled run is not cancelled.
    EXPECT_FALSE(platform::ToolsCancelled());
}

TEST_F(RunOwnerTest, EachFileGoesToEveryDestinationAndAFailedOneIsAWarningOrAFailureWithoutALocalCopy) {
    // The returned ID is what ties things together: tasks list their destinations by it, and the
    // journal names each upload's destination by it.
    auto folder = [&](const std::string& AName, const fs::path& APath) {
        TDestination destination;
        destination.Name = AName;
        destination.Kind = TDestinationKind::Folder;
        destination.Path = PathToUtf8(APath);
        FConfig->AddDestination(destination);
        return destination.ID;
    };
    fs::create_directories(FDir / "Paylaşım");
    const std::string good = folder("Paylaşım", FDir / "Paylaşım");
    // This folder is never created. The copy has to fail with "Hedef klasör bulunamadı" and must
    // not make the folder, which could otherwise fill the disk under an absent mount.
    const std::string gone = folder("Çıkarılan Disk", FDir / "Takılı Değil");
    // A missing copy is a warning while the local file is kept, and a failure when it was meant to
    // be removed. In that last case the file stays despite keepLocal being false, because a wanted
    // copy is missing. There the bad destination comes first, which shows that its failure does
    // not stop the good one.
    struct Case {
        const char* what;
        std::vector<std::string> destinations;
        bool keepLocal;
        TRunOutcome outcome;
        bool localStays;
    } cases[] = {
        {"one of two fails, local kept", {good, gone}, true, TRunOutcome::Warning, true},
        {"all there, no local copy", {good}, false, TRunOutcome::Success, false},
        {"one fails, no local copy: failure, the file stays",
         {gone, good},
         false,
         TRunOutcome::Failure,
         true},
    };
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBackupTask& task = AddTask("Kopya " + std::to_string(++number), true);
        task.SetDestinations(c.destinations);
        task.SetKeepLocal(c.keepLocal);
        owner.Start(task, TRunTrigger::Cli);
        Wait(owner);

        const TJournalRecord run = TRunJournal(owner.JournalPath()).ReadNewest(1).Records.at(0);
        EXPECT_EQ(run.Outcome, c.outcome) << run.Error;
        ASSERT_EQ(run.Files.size(), 1u);
        const TBackupFileRecord& file = run.Files[0];
        EXPECT_EQ(fs::exists(PathFromUtf8(file.Path)), c.localStays);
        EXPECT_EQ(file.LocalKept, c.localStays);
        // There is one upload record for each destination, in the task's order, failed ones
        // included; the loop below relies on matching indexes.
        ASSERT_EQ(file.Uploads.size(), c.destinations.size());
        for (size_t i = 0; i < c.destinations.size(); ++i) {
            const TUploadRecord& upload = file.Uploads[i];
            EXPECT_EQ(upload.DestinationID, c.destinations[i]);
            // The key is the task's name, a slash and the file name, so "Kopya 1" has a folder of
            // its own at the destination and tasks with different names do not overwrite one
            // another.
            EXPECT_EQ(upload.Key, task.TaskName() + "/" + PathToUtf8(PathFromUtf8(file.Path).filename()));
            if (c.destinations[i] == good) {
                EXPECT_EQ(upload.Error, "");
                EXPECT_EQ(upload.Size, file.Size);
                const fs::path copy = FDir / "Paylaşım" / PathFromUtf8(upload.Key);
                // The copy is hashed again and compared with the digest in the journal, not with
                // the local file, which no longer exists in the second case.
                EXPECT_EQ(platform::Sha256Hex(platform::Sha256OfFile(copy)), file.Sha256);
                EXPECT_EQ(upload.Location, PathToUtf8(copy));
            } else {
                EXPECT_NE(upload.Error.find("Hedef klasör bulunamadı"), std::string::npos) << upload.Error;
                // The error of the run names the destination that failed, so the cause can be seen
                // without going through the upload records.
                EXPECT_NE(run.Error.find("Çıkarılan Disk"), std::string::npos) << run.Error;
            }
        }
    }
    // Nothing half-written at the good destination.
    for (const auto& entry : fs::recursive_directory_iterator(FDir / "Paylaşım")) {
        EXPECT_EQ(entry.path().string().find("kestrivo-part"), std::string::npos) << entry.path();
    }
}

TEST_F(RunOwnerTest, ACancelDuringAnUploadEndsTheRunCancelledAndLeavesNoHalfCopy) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("yukleme_iptal");
    // The 200,000 rows make a dump of about 8 million bytes. The dump is quick, while its copy at
    // one MB a second takes seven seconds or more, which leaves time to cancel in the middle.
    server.Execute("CREATE TABLE IF NOT EXISTS orta AS SELECT g AS id, md5(g::text) AS t "
                   "FROM generate_series(1, 200000) g",
                   "yukleme_iptal");
    fs::create_directories(FDir / "Paylaşım");
    TDestination share;
    share.Name = "Paylaşım";
    share.Kind = TDestinationKind::Folder;
    share.Path = PathToUtf8(FDir / "Paylaşım");
    FConfig->AddDestination(share);
    TBackupTask& stored = AddPostgresTask("Yükleme", {"yukleme_iptal"}, FDir / "Yukleme");
    stored.SetCompressBackup(false);
    stored.SetDestinations({share.ID});
    // With one backup to keep, a retention step that ran after the cancel would be able to act.
    // The last checks expect no deletion in the journal.
    stored.SetRetention({1, 0, 0, 0, 0});
    // One MB a second: the copy of a dump of several MB takes seconds.
    FConfig->SetSetting(kUploadLimitOnSetting, "true");
    FConfig->SetSetting(kUploadLimitSetting, "1");
    FConfig->SetSetting(kUploadLimitUnitSetting, "MB/sn");
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::optional<TRunRecord> finished;
    owner.AddListener([&](const TRunRecord& ARecord) { finished = ARecord; });

    owner.Start(stored, TRunTrigger::Manual);
    TRunProgressSnapshot uploading;
    // The loop ends with the first uploaded byte or after 600 rounds. If the upload never begins,
    // the check on the destination's name stops the test before it cancels something else.
    for (int i = 0; i < 600 && uploading.UploadBytes == 0; ++i) {
        FUi.ProcessPending(25);
        uploading = TRunProgress::Current().Snapshot();
    }
    ASSERT_EQ(uploading.Destination, "Paylaşım");
    EXPECT_EQ(uploading.TaskName, "Yükleme");
    // This proves that the cancel falls in the middle of a copy. With the copy already complete,
    // the checks below would say nothing about half-written files.
    EXPECT_LT(uploading.UploadBytes, uploading.UploadSize);
    owner.Cancel();
    Wait(owner);

    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->Result.Success);
    EXPECT_TRUE(finished->Result.Cancelled);
    const TJournalRecord run = TRunJournal(owner.JournalPath()).ReadNewest(1).Records.at(0);
    EXPECT_EQ(run.Outcome, TRunOutcome::Cancelled);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_TRUE(fs::exists(PathFromUtf8(run.Files[0].Path))); // the whole, checked local file stays
    ASSERT_EQ(run.Files[0].Uploads.size(), 1u);
    EXPECT_EQ(run.Files[0].Uploads[0].Error, "İptal edildi");
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(FDir / "Paylaşım")) {
        // Only files count here, because the folder made for the task's copies may stay behind.
        if (entry.is_regular_file()) {
            left.push_back(entry.path());
        }
    }
    // The text after << is evaluated only when the check fails, that is, when left has at least
    // one entry, so front() is never called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(TRunJournal(owner.JournalPath()).ReadNewest(0, {}, 0, kRetentionKind).Records.empty());
    EXPECT_FALSE(TRunProgress::Current().Snapshot().Running);
    EXPECT_FALSE(platform::ToolsCancelled()); // what runs later is not cancelled
}

namespace {

// The scratch databases and files a test restore may leave: none, ever.
std::string ScratchLeftovers() {
    std::string left =
        SharedPostgres().Execute("SELECT string_agg(datname, ',') FROM pg_database WHERE datname LIKE "
                                 "'%kestrivo_test%'") +
        SharedMariaDb().Execute("SHOW DATABASES LIKE '%kestrivo_test%'");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PrivateToolFolder(), ec)) {
        if (StartsWith(PathToUtf8(entry.path().filename()), "kestrivo-test-")) {
            left += PathToUtf8(entry.path());
        }
    }
    return Trim(left);
}

} // namespace

// With "Geri yükleme testi" on, each engine's fresh backup is restored into a
// scratch database, its tables counted against the source's (Turkish names
// and text), and the scratch dropped; the result is in the journal's record
// of the run (no restore record of its own) and in the log. A file kept only
// at a destination is fetched from there.
TEST_F(RunOwnerTest, AfterEachRunTheBackupIsTestRestoredAndNoScratchIsLeft) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& pg = SharedPostgres();
    pg.CreateDatabase("sınama_pg");
    // The count in the result includes views and reaches beyond the default schema:
    // "müşteri_çizelgesi", "şube", "depo"."ürün" and the view "görünüm" make the expected 4. For
    // MariaDB one table and one view make 2.
    pg.Execute("CREATE TABLE \"müşteri_çizelgesi\" (ad text); CREATE TABLE \"şube\" (ad text); "
               "CREATE SCHEMA \"depo\"; CREATE TABLE \"depo\".\"ürün\" (ad text); CREATE VIEW görünüm AS "
               "SELECT 1 AS bir; INSERT INTO \"müşteri_çizelgesi\" VALUES ('Öğrenci ığdır şçü')",
               "sınama_pg");
    TMariaDbServer& my = SharedMariaDb();
    my.CreateDatabase("sinama_my");
    my.Execute("CREATE TABLE `müşteri` (ad VARCHAR(40)); CREATE VIEW görünüm AS SELECT 1 AS bir; INSERT INTO "
               "`müşteri` VALUES ('Öğrenci ığdır şçü')",
               "sinama_my");
    TFirebirdFiles firebird;
    const fs::path fbSource = firebird.CreateDatabase("sinama");
    fs::create_directories(FDir / "Paylaşım");
    TDestination share;
    share.Name = "Paylaşım";
    share.Kind = TDestinationKind::Folder;
    share.Path = PathToUtf8(FDir / "Paylaşım");
    FConfig->AddDestination(share);

    struct TCase {
        TDatabaseType Type;
        std::string Database;
        bool Compress;
        bool OnlyAtTheDestination;
        std::string Expected;
    };
    // The second case leaves its file only at the destination, so the test restore has to fetch it
    // first; the third runs the same database uncompressed. For Firebird the result says that the
    // database opened and gives no count.
    const TCase cases[] = {
        {dtPostgreSQL, "sınama_pg", true, false, "Geri yükleme testi başarılı: 4 tablo"},
        {dtMySQL, "sinama_my", true, true, "Geri yükleme testi başarılı: 2 tablo"},
        {dtMySQL, "sinama_my", false, false, "Geri yükleme testi başarılı: 2 tablo"},
        {dtFirebird, PathToUtf8(fbSource), true, false, "Geri yükleme testi başarılı: veritabanı açıldı"},
    };
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected + " " + c.Database);
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName("Sınama " + std::to_string(++number));
        task->SetDatabaseType(c.Type);
        TConnectionInfo info;
        // A Firebird database is named by the path of its file, so host, port and password stay at
        // their defaults.
        if (c.Type == dtFirebird) {
            info.Username = firebird.AdminUser();
        } else {
            // Both arms of the conditional must have one type. The cast turns the first into the
            // common base, and the second follows by itself.
            TTestServer& server = c.Type == dtPostgreSQL ? static_cast<TTestServer&>(pg) : my;
            info.Host = "127.0.0.1";
            info.Port = server.Port();
            info.Username = server.AdminUser();
            info.Password = server.AdminPassword();
        }
        task->SetConnectionInfo(info);
        task->DatabaseList().Add(c.Database);
        task->SetBackupPath(PathToUtf8(FDir / "Sınama"));
        task->SetCompressBackup(c.Compress);
        task->SetRestoreTest(TRestoreTestMode::EachRun);
        if (c.OnlyAtTheDestination) {
            task->SetDestinations({share.ID});
            task->SetKeepLocal(false);
        }
        // The reference is taken while task still points to the object. The move on the next line
        // empties the pointer but does not move the object.
        TBackupTask& stored = *task;
        FConfig->AddTask(std::move(task));
        owner.Start(stored, TRunTrigger::Manual);
        Wait(owner);

        const TRunJournal journal(owner.JournalPath());
        const TJournalRecord run = journal.ReadNewest(1).Records.at(0);
        EXPECT_EQ(run.Outcome, TRunOutcome::Success) << run.Error;
        ASSERT_EQ(run.Files.size(), 1u);
        EXPECT_EQ(run.Files[0].LocalKept, !c.OnlyAtTheDestination);
        EXPECT_EQ(run.Files[0].RestoreTest, (TRestoreTestResult{TRestoreTestOutcome::Passed, c.Expected}));
        // Checked after every case and not once at the end, so the trace names the engine that
        // left something behind.
        EXPECT_EQ(ScratchLeftovers(), "");
        EXPECT_TRUE(journal.ReadNewest(0, {}, 0, kRestoreKind).Records.empty());
        EXPECT_NE(Log().find(c.Expected), std::string::npos);
    }
}

// "İptal Et" while the backup is being restored into its scratch database:
// the tool is ended, the scratch dropped all the same, and the run ends
// cancelled as for any other step (journaled so, the backup file kept).
TEST_F(RunOwnerTest, ACancelDuringTheTestRestoreEndsTheRunCancelledAndDropsTheScratch) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& server = SharedPostgres();
    server.CreateDatabase("test_iptal");
    // The 1,500,000 rows make the restore last long enough for the loop below to see the scratch
    // database while it is being filled.
    server.Execute(
        "CREATE TABLE IF NOT EXISTS genis AS SELECT g AS id, md5(g::text) || md5((g * 3)::text) AS t "
        "FROM generate_series(1, 1500000) g",
        "test_iptal");
    TBackupTask& stored = AddPostgresTask("Test İptal", {"test_iptal"}, FDir / "Iptal");
    stored.SetRestoreTest(TRestoreTestMode::EachRun);
    TRunOwner owner(*GlobalBackupEngine, *FConfig);
    std::optional<TRunRecord> finished;
    owner.AddListener([&](const TRunRecord& ARecord) { finished = ARecord; });

    owner.Start(stored, TRunTrigger::Manual);
    std::string scratch;
    // Asking the server is how the test learns that the restore has begun. The loop also stops
    // when the run ends, so a restore that was missed fails at the next check instead of using up
    // all 2400 rounds.
    for (int i = 0; i < 2400 && scratch.empty() && owner.IsRunning(); ++i) {
        FUi.ProcessPending(25);
        scratch = Trim(server.Execute("SELECT datname FROM pg_database WHERE datname LIKE "
                                      "'test_iptal_kestrivo_test_%'"));
    }
    ASSERT_FALSE(scratch.empty()) << "the test restore never began";
    // Cancelling only once the scratch database exists gives the owner something to drop, so the
    // later check for leftovers is not met by chance.
    owner.Cancel();
    Wait(owner);

    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->Result.Success);
    EXPECT_TRUE(finished->Result.Cancelled);
    // The backup itself had succeeded, yet the cancelled test decides the outcome of the run, and
    // the message says that the temporary database is gone. ScratchLeftovers below checks that
    // claim on the server.
    EXPECT_EQ(finished->Result.ErrorMessage, "Geri yükleme testi iptal edildi; geçici veritabanı silindi.");
    const TJournalRecord run = TRunJournal(owner.JournalPath()).ReadNewest(1).Records.at(0);
    EXPECT_EQ(run.Outcome, TRunOutcome::Cancelled);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Files[0].RestoreTest.Outcome, TRestoreTestOutcome::Cancelled);
    EXPECT_TRUE(fs::exists(PathFromUtf8(run.Files[0].Path))); // the checked backup stays
    EXPECT_EQ(ScratchLeftovers(), "");
    EXPECT_FALSE(platform::ToolsCancelled()); // what runs later is not cancelled
}
