// The retention step on files: a file already missing is no error, one that
// cannot be removed is logged and its run tried again after the next run, an
// emptied run subfolder goes (the target folder stays), and a run whose files
// are all gone is not deleted twice.
#include "app/BackupRetention.h"

#include "backup/RunJournal.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TJournalRecord BackupRun(const std::string& AID, int ADay, const std::vector<fs::path>& AFiles) {
    TJournalRecord run;
    run.RunID = AID;
    run.TaskID = "{T}";
    run.TaskName = "Görev";
    run.Engine = "postgresql";
    run.Trigger = "scheduled";
    run.Start = EncodeDateTime(2026, 12, ADay, 2, 0, 0);
    run.End = run.Start;
    for (const fs::path& file : AFiles) {
        run.Files.push_back({"muhasebe", PathToUtf8(file), 4, std::string(64, 'a'), ""});
    }
    return run;
}

} // namespace

TEST(BackupRetention, MissingAndUndeletableFilesAndRunFolders) {
    TScopedGlobalLogger log;
    TTempDir dir;
    const fs::path target = dir.Path() / "Yedek";
    const fs::path runFolder = target / "Görev_20261201_020000";
    fs::create_directories(runFolder);
    WriteFileBytes(runFolder / "a.sql.gz", "yedk");
    const fs::path missing = runFolder / "b.sql.gz"; // removed by hand before
    // Cannot be removed as a file: a folder stands in its place.
    const fs::path blocked = target / "kilitli.sql.gz";
    fs::create_directories(blocked / "iç");
    WriteFileBytes(target / "c.sql.gz", "yedk");

    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    journal.Append(BackupRun("{0}", 1, {})); // a success that kept no file here
    journal.Append(BackupRun("{1}", 1, {runFolder / "a.sql.gz", missing}));
    journal.Append(BackupRun("{2}", 2, {blocked}));
    TJournalRecord failed = BackupRun("{F}", 3, {});
    failed.Outcome = TRunOutcome::Failure;
    journal.Append(failed);
    journal.Append(BackupRun("{3}", 3, {target / "c.sql.gz"}));
    TJournalRecord other = BackupRun("{O}", 1, {target / "c.sql.gz"});
    other.TaskID = "{başka}"; // another task's run is not this task's to delete
    journal.Append(other);

    TBackupTask task;
    task.SetTaskID("{T}");
    task.SetTaskName("Görev");
    task.SetBackupPath(PathToUtf8(target));
    task.SetRetention({1, 0, 0, 0, 0});
    const TDateTime now = EncodeDateTime(2026, 12, 4, 2, 0, 0);
    auto deletions = [&] { return journal.ReadNewest(0, {}, 0, kRetentionKind).Records; };
    auto deletedRuns = [&] {
        std::vector<std::string> ids;
        for (const TJournalRecord& deletion : deletions()) {
            ids.push_back(deletion.DeletedRunID);
        }
        return ids;
    };

    TRetentionOutcome first = ApplyRetention(task, journal, now);
    EXPECT_EQ(first.RunsDeleted, 2u);
    EXPECT_EQ(first.FilesDeleted, 1u);
    EXPECT_EQ(first.FilesKept, 1u);
    EXPECT_FALSE(fs::exists(runFolder)); // emptied, so gone
    EXPECT_TRUE(fs::exists(target / "c.sql.gz"));
    EXPECT_TRUE(fs::is_directory(blocked));
    const std::string text = log.Contents();
    EXPECT_NE(text.find("Eski yedek silindi: " + PathToUtf8(runFolder / "a.sql.gz")), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Eski yedek silindi: " + PathToUtf8(missing)), std::string::npos);
    EXPECT_NE(text.find("Eski yedek silinemedi: " + PathToUtf8(blocked)), std::string::npos) << text;
    EXPECT_EQ(deletedRuns(), (std::vector<std::string>{"{0}", "{1}"})); // newest first
    EXPECT_EQ(deletions()[1].Files.size(), 2u);                         // the missing one is gone as well

    // The blocked file tried again after the next run; the first run not deleted twice.
    fs::remove_all(blocked);
    WriteFileBytes(blocked, "yedk");
    TRetentionOutcome second = ApplyRetention(task, journal, now);
    EXPECT_EQ(second.RunsDeleted, 1u);
    EXPECT_EQ(second.FilesDeleted, 1u);
    EXPECT_EQ(second.FilesKept, 0u);
    EXPECT_FALSE(fs::exists(blocked));
    EXPECT_EQ(deletedRuns(), (std::vector<std::string>{"{2}", "{0}", "{1}"}));
    EXPECT_TRUE(fs::is_directory(target)); // never the target folder itself

    TRetentionOutcome third = ApplyRetention(task, journal, now);
    EXPECT_EQ(third.RunsDeleted, 0u);
    EXPECT_EQ(deletions().size(), 3u);
    EXPECT_TRUE(fs::exists(target / "c.sql.gz"));
    // The backup records stay for the history; a reader of backups sees no new kind.
    EXPECT_EQ(journal.ReadNewest(0).Records.size(), 6u);
}

TEST(BackupRetention, AFileWrittenOutOfSightIsNotTakenAsGone) {
    TScopedGlobalLogger log;
    TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    TJournalRecord remote = BackupRun("{1}", 1, {dir.Path() / "uzak.bak"});
    remote.Files[0].Size = -1; // the server's machine wrote it; this one never saw it
    journal.Append(remote);
    WriteFileBytes(dir.Path() / "yeni.bak", "yedk");
    journal.Append(BackupRun("{2}", 2, {dir.Path() / "yeni.bak"}));
    TBackupTask task;
    task.SetTaskID("{T}");
    task.SetBackupPath(dir.Utf8());
    task.SetRetention({1, 0, 0, 0, 0});

    TRetentionOutcome outcome = ApplyRetention(task, journal, EncodeDateTime(2026, 12, 3, 0, 0, 0));
    EXPECT_EQ(outcome.RunsDeleted, 0u);
    EXPECT_EQ(outcome.FilesKept, 1u);
    EXPECT_TRUE(journal.ReadNewest(0, {}, 0, kRetentionKind).Records.empty());
    EXPECT_NE(log.Contents().find("Eski yedek bu bilgisayardan görülmüyor, silinmedi: " +
                                  PathToUtf8(dir.Path() / "uzak.bak")),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir.Path() / "yeni.bak"));
}

// Rules stored while the task took full backups do not reach into a chain of
// differentials or logs once it is switched over: nothing is deleted, and the
// log says why.
TEST(BackupRetention, AChainOfDifferentialsOrLogsIsNeverPruned) {
    TScopedGlobalLogger log;
    TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    for (int day = 1; day <= 3; ++day) {
        const fs::path file = dir.Path() / ("log" + std::to_string(day) + ".trn");
        WriteFileBytes(file, "yedk");
        journal.Append(BackupRun("{" + std::to_string(day) + "}", day, {file}));
    }
    TBackupTask task;
    task.SetTaskID("{T}");
    task.SetDatabaseType(dtMSSQL);
    task.SetBackupPath(dir.Utf8());
    task.SetRetention({1, 0, 0, 0, 0});
    for (TBackupType type : {TBackupType::Differential, TBackupType::Log}) {
        task.SetBackupType(type);
        TRetentionOutcome outcome = ApplyRetention(task, journal, EncodeDateTime(2026, 12, 4, 0, 0, 0));
        EXPECT_EQ(outcome.RunsDeleted, 0u);
    }
    for (int day = 1; day <= 3; ++day) {
        EXPECT_TRUE(fs::exists(dir.Path() / ("log" + std::to_string(day) + ".trn")));
    }
    EXPECT_TRUE(journal.ReadNewest(0, {}, 0, kRetentionKind).Records.empty());
    EXPECT_NE(log.Contents().find("Saklama kuralları uygulanmadı: Saklama kuralları yalnızca tam yedek"),
              std::string::npos);
    // The same task taking full backups again prunes as its rules say.
    task.SetBackupType(TBackupType::Full);
    EXPECT_EQ(ApplyRetention(task, journal, EncodeDateTime(2026, 12, 4, 0, 0, 0)).RunsDeleted, 2u);
    EXPECT_TRUE(fs::exists(dir.Path() / "log3.trn"));
    EXPECT_FALSE(fs::exists(dir.Path() / "log1.trn"));
}

// What the task editor shows before anything is deleted: the files the run's
// retention step would remove now and their sizes, through the same journal
// reading and policy, deleting nothing. A file already missing adds nothing;
// one a retention record names as gone is no longer counted.
TEST(BackupRetention, PreviewCountsWhatWouldGoNow) {
    TScopedGlobalLogger log;
    TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    auto run = [&](const std::string& AID, int AMonth, int ADay, int AHour,
                   std::vector<std::pair<std::string, size_t>> AFiles) {
        TJournalRecord record = BackupRun(AID, 1, {});
        record.Start = record.End = EncodeDateTime(2026, AMonth, ADay, AHour, 0, 0);
        for (const auto& [name, size] : AFiles) {
            const fs::path file = dir.Path() / name;
            if (size > 0) {
                WriteFileBytes(file, std::string(size, 'y'));
            }
            record.Files.push_back({"muhasebe", PathToUtf8(file), 200, std::string(64, 'a'), ""});
        }
        journal.Append(record);
        return record;
    };
    // Sunday 29 November; z1 was journaled as deleted (then put back by hand).
    run("{0}", 11, 29, 2, {{"z1.dump", 50}, {"z2.dump", 1000}});
    TJournalRecord deletion;
    deletion.Kind = kRetentionKind;
    deletion.RunID = "{R}";
    deletion.TaskID = "{T}";
    deletion.DeletedRunID = "{0}";
    deletion.End = EncodeDateTime(2026, 11, 30, 3, 0, 0);
    deletion.Files.push_back({"muhasebe", PathToUtf8(dir.Path() / "z1.dump"), 50, "", ""});
    journal.Append(deletion);
    run("{1}", 12, 1, 2, {{"a1.dump", 100}});
    run("{2}", 12, 2, 2, {{"a2.dump", 0}}); // removed by hand: missing
    run("{3}", 12, 8, 2, {{"a3.dump", 300}});
    run("{4}", 12, 9, 2, {{"a4.dump", 400}});
    run("{5}", 12, 9, 14, {{"a5.dump", 500}});
    TJournalRecord failed = BackupRun("{F}", 10, {});
    failed.Outcome = TRunOutcome::Failure;
    journal.Append(failed);

    const std::vector<TJournalRecord> runs = RetentionCandidates("{T}", journal);
    const TDateTime now = EncodeDateTime(2026, 12, 10, 12, 0, 0);
    struct Case {
        const char* name;
        TRetentionSettings settings;
        TBackupType type;
        size_t files;
        int64_t bytes;
    } cases[] = {
        {"every rule off", {}, TBackupType::Full, 0, 0},
        {"last 2: a3, a1 and z2 (a2 is missing)", {2, 0, 0, 0, 0}, TBackupType::Full, 3, 1400},
        {"younger than 5 days", {0, 5, 0, 0, 0}, TBackupType::Full, 2, 1100},
        {"daily 2: 9 and 8 December", {0, 0, 2, 0, 0}, TBackupType::Full, 3, 1500},
        {"weekly 2: this week's a5, last week's a2", {0, 0, 0, 2, 0}, TBackupType::Full, 4, 1800},
        {"monthly 2: December's a5, November's z2", {0, 0, 0, 0, 2}, TBackupType::Full, 3, 800},
        {"every backup kept", {6, 0, 0, 0, 0}, TBackupType::Full, 0, 0},
        {"a chain of logs is never pruned", {1, 0, 0, 0, 0}, TBackupType::Log, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRetentionPreview preview = PreviewRetention(c.settings, c.type, runs, now);
        EXPECT_EQ(preview.Files, c.files);
        EXPECT_EQ(preview.Bytes, c.bytes);
    }
    // Nothing was touched, and the run's step deletes what the preview counted.
    EXPECT_TRUE(fs::exists(dir.Path() / "z1.dump"));
    TBackupTask task;
    task.SetTaskID("{T}");
    task.SetBackupPath(dir.Utf8());
    task.SetRetention({2, 0, 0, 0, 0});
    EXPECT_EQ(ApplyRetention(task, journal, now).FilesDeleted, 3u);
    EXPECT_TRUE(fs::exists(dir.Path() / "z1.dump"));
    EXPECT_EQ(
        PreviewRetention(task.Retention(), TBackupType::Full, RetentionCandidates("{T}", journal), now).Files,
        0u);
}

TEST(BackupRetention, PreviewText) {
    const TFormatSettings turkish = TurkishFormatSettings();
    EXPECT_EQ(RetentionPreviewText({}, turkish), "Bu ayarla silinecek yedek yok");
    EXPECT_EQ(RetentionPreviewText({3, 1288490189}, turkish), "Bu ayarla silinecek: 3 yedek, 1,20 GB");
    EXPECT_EQ(RetentionPreviewText({1, 100}, turkish), "Bu ayarla silinecek: 1 yedek, 100 B");
}

TEST(BackupRetention, CopiesAtDestinationsArePrunedAlikeAndOneThatCannotBeKeepsItsRun) {
    TScopedGlobalLogger log;
    TTempDir dir;
    const fs::path target = dir.Path() / "Yedek";
    const fs::path share = dir.Path() / "Paylaşım";
    const fs::path task = PathFromUtf8("Görev"); // the key's folder, as the transport reads it
    fs::create_directories(target);
    fs::create_directories(share / task);
    TDestination destination;
    destination.ID = "{D}";
    destination.Name = "Paylaşım";
    destination.Kind = TDestinationKind::Folder;
    destination.Path = PathToUtf8(share);

    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    std::vector<std::string> keys;
    for (int day = 1; day <= 3; ++day) {
        const std::string name = "g" + std::to_string(day) + ".sql.gz";
        TJournalRecord run = BackupRun("{" + std::to_string(day) + "}", day, {target / name});
        // The second day's copy was never stored here: the local file went
        // after its upload (no local copy kept).
        if (day != 2) {
            WriteFileBytes(target / name, "yedk");
        }
        WriteFileBytes(share / task / name, "yedk");
        run.Files[0].Uploads.push_back({"{D}", "Paylaşım", "Görev/" + name, "", 4, 10, ""});
        run.Files[0].Uploads.push_back(
            {"{SİLİNDİ}", "Eski", "Görev/" + name, "", 4, 10, ""}); // no longer stored
        run.Files[0].Uploads.push_back({"{D}", "Paylaşım", "Görev/yok", "", 0, 10, "bağlantı koptu"});
        keys.push_back("Görev/" + name);
        journal.Append(run);
    }
    TBackupTask stored;
    stored.SetTaskID("{T}");
    stored.SetTaskName("Görev");
    stored.SetBackupPath(PathToUtf8(target));
    stored.SetRetention({1, 0, 0, 0, 0});
    const TDateTime now = EncodeDateTime(2026, 12, 4, 2, 0, 0);

    // The first run's copy cannot be removed (a folder stands in its place):
    // its local file stays too, and the run is tried again.
    fs::remove(share / task / "g1.sql.gz");
    fs::create_directories(share / task / "g1.sql.gz" / "iç");
    TRetentionOutcome first = ApplyRetention(stored, journal, now, {destination});
    EXPECT_EQ(first.CopiesDeleted, 1u);
    EXPECT_EQ(first.RunsDeleted, 1u);
    EXPECT_EQ(first.FilesKept, 1u);
    EXPECT_FALSE(fs::exists(share / task / "g2.sql.gz"));
    EXPECT_TRUE(fs::exists(target / "g1.sql.gz"));
    EXPECT_TRUE(fs::exists(share / task / "g3.sql.gz")); // the newest stays everywhere
    EXPECT_TRUE(fs::exists(target / "g3.sql.gz"));
    EXPECT_NE(log.Contents().find("Eski yedek Paylaşım hedefinden silinemedi: Görev/g1.sql.gz"),
              std::string::npos)
        << log.Contents();

    fs::remove_all(share / task / "g1.sql.gz");
    WriteFileBytes(share / task / "g1.sql.gz", "yedk");
    TRetentionOutcome second = ApplyRetention(stored, journal, now, {destination});
    EXPECT_EQ(second.RunsDeleted, 1u);
    EXPECT_EQ(second.CopiesDeleted, 1u);
    EXPECT_FALSE(fs::exists(share / task / "g1.sql.gz"));
    EXPECT_FALSE(fs::exists(target / "g1.sql.gz"));
}
