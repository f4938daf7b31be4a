// The run journal: a record survives the trip through its line; damaged
// lines, a cut last line and an empty file; two processes appending at once;
// compaction of a journal past its size; the import of older backup files
// happening once; removal and clearing.
#include "backup/RunJournal.h"

#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "platform/Sha256.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A record with the awkward values a line must carry: Turkish letters, quotes and a line break in
// an error, one database of each outcome, and a file with neither database nor digest whose size
// is -1. Kind is left at its default, the one ReadNewest lists when no kind is asked for.
TJournalRecord Sample(const std::string& AID, TRunOutcome AOutcome = TRunOutcome::Success) {
    TJournalRecord record;
    record.RunID = AID;
    record.TaskID = "{T}";
    record.TaskName = "Gece Yedeği ğüşıöç";
    record.Engine = "postgresql";
    record.Trigger = "manual";
    record.Start = EncodeDateTime(2026, 12, 15, 2, 0, 0);
    record.End = EncodeDateTime(2026, 12, 15, 2, 0, 42);
    record.DurationSeconds = 42;
    record.Outcome = AOutcome;
    record.Storage = "/yedek/klasör";
    record.Size = 300;
    record.Verification = "passed";
    record.Databases = {{"muhasebe", TDatabaseOutcome::Success, ""},
                        {"stok", TDatabaseOutcome::Failure, "şifre \"yanlış\"\nikinci satır"},
                        {"arşiv", TDatabaseOutcome::NotRun, ""}};
    record.Files = {{"muhasebe", "/yedek/klasör/a.sql.gz", 300, std::string(64, 'a'), ""},
                    {"", "//uzak/paylaşım/b.bak", -1, "", ""}};
    return record;
}

// Keeps the order of the read, so one comparison checks both which runs came back and that the
// newest is first.
std::vector<std::string> Ids(const TJournalRead& ARead) {
    std::vector<std::string> ids;
    for (const TJournalRecord& record : ARead.Records) {
        ids.push_back(record.RunID);
    }
    return ids;
}

// Counts line ends, so a last line without its '\n' is not counted.
size_t LineCount(const fs::path& AFile) {
    const std::string text = ReadFileBytes(AFile);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(RunJournal, ARecordComesBackFromItsLineUnchanged) {
    const TJournalRecord record = Sample("{1}", TRunOutcome::Failure);
    const std::string line = FormatJournalLine(record);
    // The journal holds one record per line, so the line break inside the "stok" error has to be
    // escaped; a raw one would split the record in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(line, back));
    // Formatting the parsed record again compares everything the line holds at once; the checks
    // after it name the fields whose loss would otherwise be harder to spot.
    EXPECT_EQ(FormatJournalLine(back), line);
    EXPECT_EQ(back.Databases, record.Databases);
    EXPECT_EQ(back.Files, record.Files);
    EXPECT_EQ(back.Start, record.Start);
    EXPECT_EQ(back.Outcome, TRunOutcome::Failure);
    EXPECT_EQ(back.SucceededCount(), 1);
    EXPECT_EQ(back.FailedCount(), 2); // the failed one and the one never reached
    // The documented names, as scripts read them.
    std::optional<TJson> json = ParseJsonText(line);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["outcome"], "failure");
    EXPECT_EQ((*json)["databases"][2]["outcome"], "not_run");
    // A size of -1 stands for unknown in the record and is written as null, so a script cannot add
    // it up as a number.
    EXPECT_TRUE((*json)["files"][1]["size"].is_null());
    // Only the first 19 characters, date and time, are fixed; the UTC offset after them depends on
    // the machine's time zone.
    EXPECT_EQ((*json)["start"].get<std::string>().substr(0, 19), "2026-12-15T02:00:00");
}

// What the restore needs of a SQL Server run: the type, COPY_ONLY and the
// log sequence numbers of each file; lines written before they existed read
// with none, and the other engines write none.
TEST(RunJournal, TheSqlServerChainComesBackAndOlderLinesReadWithout) {
    TJournalRecord record = Sample("{1}");
    record.Engine = "mssql";
    record.BackupType = "diff";
    TBackupFileRecord file{"Satış", "D:\\Yedek\\a.bak", 10, std::string(64, 'b')};
    file.BackupType = "diff";
    file.CopyOnly = false;
    // The sequence numbers are kept as strings. With 17 digits they lie above 2^53, about 9.0 ×
    // 10^15, beyond which a JSON reader that uses doubles would round them.
    file.Chain = {"37000000012800001", "37000000014400001", "37000000012800037", "37000000009600037",
                  "37000000009600037"};
    // The second file is a copy-only full backup without a differential base, so a chain with one
    // number empty must survive the trip too.
    TBackupFileRecord copy = file;
    copy.BackupType = "full";
    copy.CopyOnly = true;
    copy.Chain.DifferentialBaseLsn.clear();
    record.Files = {file, copy};
    const std::string line = FormatJournalLine(record);
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(line, back));
    EXPECT_EQ(back.Files, record.Files);
    EXPECT_EQ(back.BackupType, "diff");
    std::optional<TJson> json = ParseJsonText(line);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["backup_type"], "diff");
    EXPECT_EQ((*json)["files"][0]["backup_type"], "diff");
    EXPECT_EQ((*json)["files"][1]["copy_only"], true);
    EXPECT_EQ((*json)["files"][0]["lsn"]["first"], "37000000012800001");
    EXPECT_EQ((*json)["files"][0]["lsn"]["differential_base"], "37000000009600037");

    // Sample() sets neither a type nor a chain, so its line has none of these members and can
    // stand in for an older one. Reading it must give an empty type, an empty chain and CopyOnly
    // false.
    const std::string plain = FormatJournalLine(Sample("{2}"));
    EXPECT_EQ(plain.find("backup_type"), std::string::npos);
    EXPECT_EQ(plain.find("lsn"), std::string::npos);
    TJournalRecord older;
    ASSERT_TRUE(ParseJournalLine(plain, older));
    EXPECT_EQ(older.BackupType, "");
    EXPECT_TRUE(older.Files[0].Chain.Empty());
    EXPECT_FALSE(older.Files[0].CopyOnly);
}

TEST(RunJournal, TimesCarryTheUtcOffset) {
    const std::string text = FormatIsoLocalTime(EncodeDateTime(2026, 7, 1, 23, 59, 58));
    // 19 characters of date and time and 6 of offset, as in "+03:00". The offset is written in
    // digits even at UTC, since a "Z" would make the text shorter.
    ASSERT_EQ(text.size(), 25u) << text;
    EXPECT_EQ(text.substr(0, 19), "2026-07-01T23:59:58");
    EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
    TDateTime back = 0;
    ASSERT_TRUE(ParseIsoLocalTime(text, back));
    // The same clock time must come back, whatever the machine's offset; comparing text keeps the
    // check to whole seconds.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", back), "2026-07-01 23:59:58");
    // In turn: nothing at all, a month 13, a word that is no time, and an X where the T belongs.
    for (const char* bad : {"", "2026-13-01T00:00:00+00:00", "dün", "2026-07-01X10:00:00"}) {
        EXPECT_FALSE(ParseIsoLocalTime(bad, back)) << bad;
    }
}

TEST(RunJournal, DamagedLinesAreSkippedAndCountedTheRestIsRead) {
    TTempDir dir;
    const fs::path file = dir / "runs.jsonl";
    TRunJournal journal(PathToUtf8(file));
    // A limit of 0 means no limit. A journal that does not exist yet reads as empty, not as an
    // error.
    EXPECT_TRUE(journal.ReadNewest(0).Records.empty()); // no file yet
    WriteFileBytes(file, "");
    EXPECT_TRUE(journal.ReadNewest(0).Records.empty()); // an empty file
    EXPECT_EQ(journal.ReadNewest(0).Damaged, 0u);

    std::string text = FormatJournalLine(Sample("{1}")) + "\n";
    text += "{\"kind\":\"backup\",\"id\":\"{x}\"\n";                    // cut in the middle
    text += "bozuk satır\n";                                            // no JSON at all
    text += "{\"kind\":\"backup\",\"id\":\"{y}\",\"start\":\"dün\"}\n"; // a time that is none
    text += "\n";                                                       // blank: not damaged
    text += "{\"kind\":\"restore\",\"id\":\"{r}\"}\n";                  // another kind: not listed
    text += FormatJournalLine(Sample("{2}")) + "\n";
    WriteFileBytes(file, text);
    // Three lines count as damaged: the cut one, the one that is no JSON and the one with an
    // unreadable time. The restore line is passed over because of its kind and does not raise the
    // count, and the records after the damage are still found.
    TJournalRead read = journal.ReadNewest(0);
    EXPECT_EQ(Ids(read), (std::vector<std::string>{"{2}", "{1}"}));
    EXPECT_EQ(read.Damaged, 3u);
}

TEST(RunJournal, ACutLastLineIsSkippedAndTheNextAppendStartsAFreshLine) {
    TTempDir dir;
    const fs::path file = dir / "runs.jsonl";
    TRunJournal journal(PathToUtf8(file));
    journal.Append(Sample("{1}"));
    // What a writer killed in the middle of its write leaves.
    const std::string whole = FormatJournalLine(Sample("{2}"));
    // Adds half a record with no line end, so the file now stops in the middle of a line.
    WriteFileBytes(file, ReadFileBytes(file) + whole.substr(0, whole.size() / 2));
    TJournalRead read = journal.ReadNewest(0);
    EXPECT_EQ(Ids(read), std::vector<std::string>{"{1}"});
    EXPECT_EQ(read.Damaged, 1u);

    // The append has to end the torn line first. Written straight behind it, {3} would become part
    // of the damaged line and be lost with it.
    journal.Append(Sample("{3}"));
    read = journal.ReadNewest(0);
    EXPECT_EQ(Ids(read), (std::vector<std::string>{"{3}", "{1}"}));
    // The torn half stays in the file as one damaged line; appending neither repairs nor removes
    // it.
    EXPECT_EQ(read.Damaged, 1u);
}

TEST(RunJournal, ReadsTheNewestFirstWithLimitAndFilter) {
    TTempDir dir;
    TRunJournal journal(PathToUtf8(dir / "runs.jsonl"));
    for (int i = 0; i < 300; ++i) {
        // Every hundredth run fails, counted from 7: these are 7, 107 and 207.
        journal.Append(Sample("{" + std::to_string(i) + "}",
                              i % 100 == 7 ? TRunOutcome::Failure : TRunOutcome::Success));
    }
    EXPECT_EQ(Ids(journal.ReadNewest(3)), (std::vector<std::string>{"{299}", "{298}", "{297}"}));
    // A filter that passes few records reads further back than the first slice.
    auto failed = [](const TJournalRecord& ARecord) { return ARecord.Outcome == TRunOutcome::Failure; };
    // The limit counts records that pass the filter, not records read. Only three of the 300 pass,
    // so the read goes on to the start of the file without reaching ten.
    EXPECT_EQ(Ids(journal.ReadNewest(10, failed)), (std::vector<std::string>{"{207}", "{107}", "{7}"}));
    EXPECT_EQ(journal.ReadNewest(0).Records.size(), 300u);

    // Stopping at the first record that ended before a time: runs ending a
    // minute apart, the newest 5 minutes are the last five.
    TTempDir timed;
    TRunJournal minutes(PathToUtf8(timed / "runs.jsonl"));
    const TDateTime first = EncodeDateTime(2026, 12, 15, 1, 0, 0);
    for (int i = 0; i < 400; ++i) {
        TJournalRecord record = Sample("{" + std::to_string(i) + "}");
        // i / 1440.0 of a day is i minutes, so each run ends a minute after the one before it.
        record.End = first + i / 1440.0;
        minutes.Append(record);
    }
    // One second (1/86400 of a day) before the end of run 395. The margin keeps rounding of the
    // day fractions from deciding whether 395 itself is included.
    const TDateTime since = first + 395 / 1440.0 - 1.0 / 86400;
    EXPECT_EQ(Ids(minutes.ReadNewest(0, {}, since)),
              (std::vector<std::string>{"{399}", "{398}", "{397}", "{396}", "{395}"}));
    // Limit and time hold together, and whichever is reached first ends the read: here the limit,
    // after two of the five runs.
    EXPECT_EQ(Ids(minutes.ReadNewest(2, {}, since)), (std::vector<std::string>{"{399}", "{398}"}));
}

TEST(RunJournal, RemoveTakesOutOneRunAndClearEmptiesTheJournal) {
    TTempDir dir;
    const fs::path file = dir / "runs.jsonl";
    TRunJournal journal(PathToUtf8(file));
    for (const char* id : {"{1}", "{2}", "{3}"}) {
        journal.Append(Sample(id));
    }
    // The return value tells whether the run was found, so removing the same run again gives false
    // and leaves the file's other records alone.
    EXPECT_TRUE(journal.Remove("{2}"));
    EXPECT_FALSE(journal.Remove("{2}"));
    EXPECT_EQ(Ids(journal.ReadNewest(0)), (std::vector<std::string>{"{3}", "{1}"}));
    journal.Append(Sample("{4}")); // appends still land in the rewritten file
    EXPECT_EQ(Ids(journal.ReadNewest(0)), (std::vector<std::string>{"{4}", "{3}", "{1}"}));

    journal.Clear();
    EXPECT_TRUE(journal.ReadNewest(0).Records.empty());
    // Cleared, it stays marked as imported: old files do not come back.
    EXPECT_FALSE(journal.ImportFoundBackups({}));
}

// Run as a child by the test below: appends the records it is told to.
TEST(RunJournalChild, DISABLED_Append) {
    const std::string path = platform::GetEnv("KESTRIVO_JOURNAL").value_or("");
    const std::string prefix = platform::GetEnv("KESTRIVO_WRITER").value_or("");
    ASSERT_FALSE(path.empty());
    TRunJournal journal(path);
    for (int i = 0; i < 5000; ++i) {
        // The letter and the number make an id such as "{A-17}" unique across both writers, which
        // lets the parent find lost and doubled records.
        journal.Append(Sample("{" + prefix + "-" + std::to_string(i) + "}"));
    }
}

TEST(RunJournal, TwoProcessesAppendingAtOnceLoseAndTearNothing) {
    TTempDir dir;
    const std::string path = PathToUtf8(dir / "runs.jsonl");
    // Starts at 99 so that a child whose exit code was never stored cannot pass for a success.
    // Each thread writes only its own element, so no lock is needed.
    uint32_t codes[2] = {99, 99};
    std::thread writers[2];
    for (int w = 0; w < 2; ++w) {
        // w is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and outlives the threads, which are joined below.
        writers[w] = std::thread([&, w] {
            codes[w] = RunThisProgramTest(
                "RunJournalChild.DISABLED_Append",
                {{"KESTRIVO_JOURNAL", path}, {"KESTRIVO_WRITER", std::string(1, 'A' + w)}});
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[1], 0u);
    TJournalRead read = TRunJournal(path).ReadNewest(0);
    // A line torn by the other process would show up as damaged, an overwritten one as a missing
    // id in the count below.
    EXPECT_EQ(read.Damaged, 0u);
    std::set<std::string> ids;
    for (const TJournalRecord& record : read.Records) {
        EXPECT_TRUE(ids.insert(record.RunID).second) << "twice: " << record.RunID;
    }
    // Two writers of 5000 records each. The count also catches a child that ended with 0 without
    // having run the test.
    EXPECT_EQ(ids.size(), 10000u);
    EXPECT_TRUE(ids.count("{A-4999}") && ids.count("{B-0}"));
}

namespace {

// Writes the line by hand, with few members, so that its length is known and can be set: APadding
// adds exactly that many bytes through the error text. The '\n' is included, so lines can simply
// be joined.
std::string SmallLine(int AIndex, size_t APadding = 0) {
    return "{\"kind\":\"backup\",\"id\":\"{" + std::to_string(AIndex) +
           "}\",\"start\":\"2026-12-15T02:00:00+03:00\",\"end\":\"2026-12-15T02:00:00+03:00\","
           "\"outcome\":\"success\",\"error\":\"" +
           std::string(APadding, 'x') + "\"}\n";
}

// Takes everything in the folder but the journal itself, so a temporary file left behind by
// compaction would be counted as well and fail the checks on the number of archives.
std::vector<fs::path> Archives(const TTempDir& ADir) {
    std::vector<fs::path> archives;
    for (const auto& entry : fs::directory_iterator(ADir.Path())) {
        if (entry.path().filename() != "runs.jsonl") {
            archives.push_back(entry.path());
        }
    }
    return archives;
}

} // namespace

// 100,010 records, the oldest ten large: past the size, the newest 100,000
// stay (they fit in half of it) and the ten large and one more go to the
// archive, byte for byte.
TEST(RunJournal, PastItsSizeTheNewestHundredThousandStayAndTheRestIsArchived) {
    TTempDir dir;
    const fs::path file = dir / "runs.jsonl";
    std::string old;
    // The ten large lines make about 20 MB and the 100,000 small ones about 13 MB. Half of the
    // whole is over 16 MB, so the number of records decides what stays here, not the size.
    for (int i = 0; i < 10; ++i) {
        old += SmallLine(i, 2'000'000);
    }
    std::string text = old;
    for (int i = 10; i < 100010; ++i) {
        text += SmallLine(i);
    }
    WriteFileBytes(file, text);
    // The size limit is one byte below what the file already has, so the first append is certain
    // to find it exceeded.
    TRunJournal journal(PathToUtf8(file), {static_cast<int64_t>(text.size()) - 1, 100000});
    journal.Append(Sample("{new}"));

    TJournalRead read = journal.ReadNewest(0);
    EXPECT_EQ(read.Damaged, 0u);
    ASSERT_EQ(read.Records.size(), 100000u);
    EXPECT_EQ(read.Records.front().RunID, "{new}");
    // The new record takes one of the 100,000 places, which leaves 99,999 for the old ones: 100009
    // down to 11. Record 10 is therefore the "one more" in the archive.
    EXPECT_EQ(read.Records.back().RunID, "{11}");
    std::vector<fs::path> archives = Archives(dir);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(PathToUtf8(archives[0].filename()).substr(0, 5), "runs-");
    EXPECT_EQ(ReadFileBytes(archives[0]), old + SmallLine(10));
}

// Records too large for 100,000 of them to fit in half the size: fewer stay,
// so the next append does not compact again.
TEST(RunJournal, LargeRecordsKeepWhatFitsInHalfTheSize) {
    TTempDir dir;
    const fs::path file = dir / "runs.jsonl";
    std::string text;
    // A hundred lines of about 1.1 KB each. Their number is far below 100,000, so only the size
    // can force records out.
    for (int i = 0; i < 100; ++i) {
        text += SmallLine(i, 1000);
    }
    WriteFileBytes(file, text);
    const int64_t limit = static_cast<int64_t>(text.size()) - 1;
    TRunJournal journal(PathToUtf8(file), {limit, 100000});
    journal.Append(Sample("{new}"));
    const int64_t kept = static_cast<int64_t>(ReadFileBytes(file).size());
    EXPECT_LE(kept, limit / 2 + 200); // the header line besides
    TJournalRead read = journal.ReadNewest(0);
    EXPECT_EQ(read.Records.front().RunID, "{new}");
    ASSERT_EQ(Archives(dir).size(), 1u);
    // Archived lines and kept records, less the new one, must make the original hundred: nothing
    // lost and nothing in both files. This needs an archive that holds records only, with no
    // header line.
    EXPECT_EQ(LineCount(Archives(dir)[0]) + read.Records.size() - 1, 100u);
    // After compaction the file is at about half its limit, so one more record does not reach it
    // and the number of archives stays at one.
    journal.Append(Sample("{next}"));
    EXPECT_EQ(Archives(dir).size(), 1u);
}

TEST(RunJournal, SealedFilesKeepBothDigestsAndPlainLinesStayAsBefore) {
    TJournalRecord record = Sample("{2}", TRunOutcome::Success);
    // The last two values are the digest of the file as stored and that of its plain content,
    // written as "sha256" and "plain_sha256". Different letters reveal a mix-up of the two.
    record.Files.push_back(
        {"arşiv", "/yedek/klasör/c.dump.age", 500, std::string(64, 'c'), std::string(64, 'd')});
    const std::string line = FormatJournalLine(record);
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(line, back));
    EXPECT_EQ(back.Files, record.Files);
    std::optional<TJson> json = ParseJsonText(line);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["files"][2]["sha256"], std::string(64, 'c'));
    EXPECT_EQ((*json)["files"][2]["plain_sha256"], std::string(64, 'd'));
    // A plain file's entry has no such member, as before sealing existed.
    EXPECT_FALSE((*json)["files"][0].contains("plain_sha256"));
    // The first and the last find are at the same place, so the name occurs once in the whole
    // line: only the sealed file has it.
    EXPECT_EQ(line.find("plain_sha256"), line.rfind("plain_sha256"));
}

TEST(RunJournal, OldBackupFilesAreImportedOnce) {
    TTempDir dir;
    const fs::path target = dir / "Yedek";
    fs::create_directories(target);
    WriteFileBytes(target / "Muhasebe_muhasebe_20261201_020000.sql", "-- dump\n");
    // Another task's file in the same folder. Only names that belong to a given task may be
    // imported, so this one must not become a record.
    WriteFileBytes(target / "Başka_x_20261201_020000.sql", "başka görevin\n");
    TBackupTask task;
    task.SetTaskName("Muhasebe");
    task.SetDatabaseType(dtPostgreSQL);
    task.DatabaseList().Add("muhasebe");
    task.SetBackupPath(PathToUtf8(target));
    // The list holds plain pointers to the local task, which has to outlive the calls below.
    std::vector<TBackupTask*> tasks{&task};

    // Nothing has created the "Logs" folder, so the import has to make it before it can write the
    // journal.
    TRunJournal journal(PathToUtf8(dir / "Logs" / "runs.jsonl"));
    EXPECT_TRUE(journal.ImportFoundBackups(tasks));
    // The journal is marked as imported by the first call; without that mark each start would add
    // the same files again.
    EXPECT_FALSE(journal.ImportFoundBackups(tasks));
    TJournalRead read = journal.ReadNewest(0);
    ASSERT_EQ(read.Records.size(), 1u);
    const TJournalRecord& found = read.Records.front();
    EXPECT_EQ(found.Trigger, "found");
    EXPECT_EQ(found.Outcome, TRunOutcome::Success);
    EXPECT_EQ(found.TaskID, task.TaskID());
    EXPECT_EQ(found.Engine, "postgresql");
    ASSERT_EQ(found.Files.size(), 1u);
    // "-- dump\n" is 8 bytes long; the size comes from the file on disk.
    EXPECT_EQ(found.Files[0].Size, 8);
    EXPECT_EQ(fs::path(PathFromUtf8(found.Files[0].Path)).filename(),
              "Muhasebe_muhasebe_20261201_020000.sql");

    // A run journaled later stays; a second import (another start) adds nothing.
    journal.Append(Sample("{run}"));
    // A new object on the same path also refuses, so the mark lies in the journal's file and not
    // in the memory of the first object.
    EXPECT_FALSE(TRunJournal(journal.Path()).ImportFoundBackups(tasks));
    EXPECT_EQ(Ids(journal.ReadNewest(0)), (std::vector<std::string>{"{run}", found.RunID}));
}

TEST(RunJournal, DigestsAreFilledForKeptFilesOnly) {
    TTempDir dir;
    // The SHA-256 of "abc" is a published test value, so the digest below is checked against the
    // standard and not against the program's own code.
    WriteFileBytes(dir / "a.bak", "abc");
    TBackupResult result;
    result.Success = true;
    // Three cases: a file that exists, one that is gone, and one on a share whose size is unknown
    // (-1). Only the first can get a digest.
    result.Files = {{"a", PathToUtf8(dir / "a.bak"), 3, "", ""},
                    {"b", PathToUtf8(dir / "gone.bak"), 5, "", ""},
                    {"c", "//uzak/c.bak", -1, "", ""}};
    // Fills the digests in place and returns the reason for one it could not make, with the file's
    // name in it.
    const std::string reason = FillMissingDigests(result);
    EXPECT_EQ(result.Files[0].Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(result.Files[1].Sha256.empty());
    EXPECT_NE(reason.find("gone.bak"), std::string::npos) << reason;
    EXPECT_TRUE(result.Files[2].Sha256.empty());

    TBackupTask task;
    task.SetTaskName("T");
    TJournalRecord record = JournalRecordOf("{r}", task, "cli", result);
    EXPECT_EQ(record.Outcome, TRunOutcome::Warning); // a digest is missing
    EXPECT_NE(record.Error.find("gone.bak"), std::string::npos);
    // For a failed run the backup's own message is the whole error; the digest that is still
    // absent neither softens the outcome nor adds to the text.
    result.Success = false;
    result.ErrorMessage = "bağlantı reddedildi";
    record = JournalRecordOf("{r}", task, "cli", result);
    EXPECT_EQ(record.Outcome, TRunOutcome::Failure);
    EXPECT_EQ(record.Error, "bağlantı reddedildi");
}

TEST(RunJournal, ARetentionRecordHasItsOwnShapeAndIsReadOnlyWhenAsked) {
    TJournalRecord deletion;
    deletion.Kind = kRetentionKind;
    deletion.RunID = "{D}";
    deletion.TaskID = "{T}";
    deletion.TaskName = "Gece Yedeği";
    deletion.DeletedRunID = "{1}";
    deletion.End = EncodeDateTime(2026, 12, 16, 2, 1, 0);
    // The record lists the files of the run that was deleted, so the journal still tells what they
    // were.
    deletion.Files = Sample("{1}").Files;
    const std::string line = FormatJournalLine(deletion);
    std::optional<TJson> json = ParseJsonText(line);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["kind"], "retention");
    EXPECT_EQ((*json)["run"], "{1}");
    EXPECT_EQ((*json)["time"].get<std::string>().substr(0, 19), "2026-12-16T02:01:00");
    EXPECT_FALSE(json->contains("outcome")); // no run's outcome to be mistaken for one
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(line, back));
    EXPECT_EQ(FormatJournalLine(back), line);
    EXPECT_EQ(back.DeletedRunID, "{1}");
    EXPECT_EQ(back.Files, deletion.Files);
    // Without the run it names, the line is damaged.
    EXPECT_FALSE(ParseJournalLine(StringReplaceAll(line, "\"run\":\"{1}\",", ""), back));

    TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    journal.Append(Sample("{1}"));
    journal.Append(deletion);
    journal.Append(Sample("{2}"));
    const TJournalRead backups = journal.ReadNewest(0);
    EXPECT_EQ(Ids(backups), (std::vector<std::string>{"{2}", "{1}"}));
    EXPECT_EQ(backups.Damaged, 0u);
    // The arguments are no limit, no filter and no time, then the kind. A kind is read only on
    // request, which is why the deletion was neither listed nor counted as damaged above.
    EXPECT_EQ(Ids(journal.ReadNewest(0, {}, 0, kRetentionKind)), std::vector<std::string>{"{D}"});
}

TEST(RunJournal, ARestoreRecordHasItsOwnShapeAndIsReadOnlyWhenAsked) {
    TJournalRecord restore;
    restore.Kind = kRestoreKind;
    restore.RunID = "{R}";
    restore.RestoredRunID = "{1}";
    restore.TaskID = "{T}";
    restore.TaskName = "Gece Yedeği";
    restore.Engine = "postgresql";
    restore.Database = "muhasebe";
    restore.Target = "muhasebe_geri_20261218_0705";
    restore.Source = "Şube sunucusu";
    restore.Start = EncodeDateTime(2026, 12, 18, 7, 5, 0);
    restore.End = EncodeDateTime(2026, 12, 18, 7, 6, 0);
    restore.DurationSeconds = 60;
    restore.Outcome = TRunOutcome::Failure;
    restore.Error = "pg_restore çıkış kodu: 1";
    const std::string line = FormatJournalLine(restore);
    std::optional<TJson> json = ParseJsonText(line);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["kind"], "restore");
    // "run" names the backup that was restored, while the restore has an id of its own. In a
    // retention record the same member names the deleted run.
    EXPECT_EQ((*json)["run"], "{1}");
    EXPECT_EQ((*json)["target"], "muhasebe_geri_20261218_0705");
    EXPECT_EQ((*json)["source"], "Şube sunucusu");
    EXPECT_EQ((*json)["outcome"], "failure");
    // A restore writes no files of its own, so the member is left out and not written as an empty
    // list.
    EXPECT_FALSE(json->contains("files"));
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(line, back));
    EXPECT_EQ(FormatJournalLine(back), line);
    EXPECT_EQ(back.RestoredRunID, "{1}");
    EXPECT_EQ(back.Outcome, TRunOutcome::Failure);

    TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir.Path() / "runs.jsonl"));
    journal.Append(Sample("{1}"));
    journal.Append(restore);
    // A restore's record does not end the read of the runs since a time.
    EXPECT_EQ(Ids(journal.ReadNewest(0, {}, EncodeDateTime(2026, 12, 1, 0, 0, 0))),
              std::vector<std::string>{"{1}"});
    EXPECT_EQ(Ids(journal.ReadNewest(0)), std::vector<std::string>{"{1}"});
    EXPECT_EQ(Ids(journal.ReadNewest(0, {}, 0, kRestoreKind)), std::vector<std::string>{"{R}"});
}

// A file's test restore goes into its record only when one was made or asked
// for, comes back whole, and a failed one makes the run a warning; a line
// without it (or with an outcome this version does not know) reads as none.
TEST(RunJournal, AFilesTestRestoreComesBackAndOnlyAFailureWarns) {
    // A null Key means that no "restore_test" member may be written at all. Run is the outcome
    // expected of the whole backup run.
    struct TCase {
        TRestoreTestOutcome Outcome;
        const char* Key;
        const char* Text;
        TRunOutcome Run;
    };
    const TCase cases[] = {
        {TRestoreTestOutcome::NotMade, nullptr, "", TRunOutcome::Success},
        {TRestoreTestOutcome::Passed, "passed", "Geri yükleme testi başarılı: 12 tablo",
         TRunOutcome::Success},
        {TRestoreTestOutcome::NotOffered, "none", "Redis için geri yükleme testi yok", TRunOutcome::Success},
        {TRestoreTestOutcome::Failed, "failed", "Geri yükleme testi başarısız: tablo sayısı farklı",
         TRunOutcome::Warning},
        {TRestoreTestOutcome::Cancelled, "cancelled", "Geri yükleme testi iptal edildi",
         TRunOutcome::Success},
    };
    TBackupTask task;
    task.SetTaskName("Şube");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TBackupResult result;
        // The backup succeeds and its file has a digest, so a warning can come only from the test
        // restore.
        result.Success = true;
        TBackupFileRecord file{"stok", "/yedek/stok.dump", 10, std::string(64, 'a')};
        file.RestoreTest = {c.Outcome, c.Text};
        result.Files = {file};
        const TJournalRecord record = JournalRecordOf("{r}", task, "cli", result);
        EXPECT_EQ(record.Outcome, c.Run);
        // Only a failed test passes its text on to the run's error; the other texts stay with the
        // file and leave the error empty.
        EXPECT_EQ(record.Error, c.Run == TRunOutcome::Warning ? c.Text : "");
        const std::string line = FormatJournalLine(record);
        const TJson json = *ParseJsonText(line);
        if (c.Key == nullptr) {
            EXPECT_FALSE(json["files"][0].contains("restore_test")) << line;
        } else {
            EXPECT_EQ(json["files"][0]["restore_test"]["outcome"], c.Key);
            EXPECT_EQ(json["files"][0]["restore_test"]["text"], c.Text);
        }
        TJournalRecord back;
        ASSERT_TRUE(ParseJournalLine(line, back));
        EXPECT_EQ(back.Files, record.Files);
    }
    // Starts from a valid line and changes just this one member, so the result shows how an
    // unknown outcome is read and nothing else.
    TJson unknown = *ParseJsonText(FormatJournalLine(Sample("{u}")));
    unknown["files"][0]["restore_test"] = {{"outcome", "later"}, {"text", "?"}};
    TJournalRecord back;
    ASSERT_TRUE(ParseJournalLine(FormatJsonCompact(unknown), back));
    // The whole result falls back to its default, so the text "?" is dropped along with the
    // unknown outcome while the record itself is still read.
    EXPECT_EQ(back.Files[0].RestoreTest, TRestoreTestResult{});
}
