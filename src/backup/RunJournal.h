#pragma once
// The run journal (Logs/runs.jsonl): one JSON object per line, one line per
// run, appended by every process that runs backups. It is the one record of
// what each run did: the history page, the dashboard and `kestrivo-cli
// history` read it. Lines are whole or, after a writer died mid-line, cut at
// the very end; a line that does not read is skipped, never the rest.

#include "core/CommonTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a run ended, as the journal names it.
enum class TRunOutcome { Success, Warning, Failure, Cancelled };

// "success", "warning", "failure", "cancelled".
const char* RunOutcomeKey(TRunOutcome AOutcome);
// "success", "failure", "skipped", "not_run".
const char* DatabaseOutcomeKey(TDatabaseOutcome AOutcome);

// The kind of the record that says an older run's files were deleted.
inline constexpr const char* kRetentionKind = "retention";
// The kind of the record of a restore of a run's backup.
inline constexpr const char* kRestoreKind = "restore";

struct TJournalRecord {
    // "backup" for a run; "retention" for the deletion of an older run's
    // files (its own ID, the task, DeletedRunID, End as the time of the
    // deletion, and the files removed); later kinds share the file.
    std::string Kind = "backup";
    std::string RunID; // a GUID in registry form
    std::string TaskID;
    std::string TaskName;
    std::string Engine;  // the engine table's key ("postgresql")
    std::string Trigger; // "manual", "scheduled", "cli", "found" (imported)
    TDateTime Start = 0; // the writer's wall clock
    TDateTime End = 0;
    int64_t DurationSeconds = 0;
    TRunOutcome Outcome = TRunOutcome::Success;
    std::string Error;
    std::string Storage; // the target folder
    int64_t Size = 0;    // of all files together
    // "passed": the engine checked its files before it called the run a
    // success; "failed": the run did not succeed; "none": nothing was checked
    // (an imported file).
    std::string Verification = "none";
    // SQL Server's backup type ("full", "diff", "log"); empty for the other engines.
    std::string BackupType;
    std::vector<TDatabaseRun> Databases;
    std::vector<TBackupFileRecord> Files;
    std::string DeletedRunID; // retention: the run whose files went
    // restore: the run restored (its ID in DeletedRunID's place is "run"),
    // the database, where it went, and where the file came from ("local" or
    // the destination's name); Start, End, DurationSeconds, Outcome, Error
    // as for a run.
    std::string RestoredRunID{};
    std::string Database{};
    std::string Target{};
    std::string Source{};

    // The database counts the history shows: those that succeeded, and those
    // that failed or were never reached. An engine without a database list
    // (Redis) counts as one.
    int SucceededCount() const;
    int FailedCount() const;
};

// What makes a successful run a warning, each in the journal's words:
// databases passed over ("<db>: <reason>"), files whose digest could not be
// read, copies that did not reach their destination ("<destination>: <reason>"),
// test restores that failed ("Geri yükleme testi başarısız: <why>").
std::vector<std::string> RunWarnings(const TBackupResult& AResult);

// The journal's record of a finished backup: outcome success (warning when a
// database was passed over, a file's digest could not be read, a copy or a
// test restore failed), failure.
TJournalRecord JournalRecordOf(const std::string& ARunID, const TBackupTask& ATask,
                               const std::string& ATrigger, const TBackupResult& AResult);

// Reads every kept file the result lists whose digest is still missing, once,
// and fills it in; a file that cannot be read keeps no digest and its reason
// is returned (empty when all were read).
std::string FillMissingDigests(TBackupResult& AResult);

// One record as its line (without the line feed), and back. Times are written
// ISO 8601 with the writer's UTC offset ("2026-12-15T03:00:00+03:00").
std::string FormatJournalLine(const TJournalRecord& ARecord);
bool ParseJournalLine(const std::string& ALine, TJournalRecord& ARecord);
std::string FormatIsoLocalTime(TDateTime ATime);
bool ParseIsoLocalTime(const std::string& AText, TDateTime& ATime);

struct TJournalLimits {
    // Past this size the next append compacts the file first: the newest
    // KeepRecords lines stay (fewer when they would not fit in half the size,
    // so compaction does not come back at once); the older lines go to an
    // archive "runs-yyyymmdd_hhnnss.jsonl" beside it.
    int64_t CompactAboveBytes = int64_t{256} * 1024 * 1024;
    size_t KeepRecords = 100000;
};

struct TJournalRead {
    std::vector<TJournalRecord> Records; // newest first
    size_t Damaged = 0;                  // lines skipped on the way
};

class TRunJournal {
public:
    explicit TRunJournal(std::string APath, TJournalLimits ALimits = {});

    const std::string& Path() const { return FPath; }

    // Appends the record as one whole line, under the lock every writer of
    // the file takes; raises EKestrivoError with the reason.
    void Append(const TJournalRecord& ARecord) const;

    // At most ALimit records (0: all) of kind AKind that pass AFilter,
    // newest first, read from the end of the file. With AEndedSince the read
    // stops at the first backup record that ended before it (records are
    // appended as runs end). Damaged lines are counted and logged as one
    // warning.
    TJournalRead ReadNewest(size_t ALimit, const std::function<bool(const TJournalRecord&)>& AFilter = {},
                            TDateTime AEndedSince = 0, const std::string& AKind = "backup") const;

    // Removes the run's line (other lines stay byte for byte); false when no
    // line has that run ID.
    bool Remove(const std::string& ARunID) const;
    // Empties the journal (it stays marked as imported).
    void Clear() const;

    // Once in the journal's life: records (trigger "found") for the backup
    // files of the tasks made before the journal existed. True when it
    // imported now; false when the journal had been imported before.
    bool ImportFoundBackups(const std::vector<TBackupTask*>& ATasks) const;

private:
    // Runs AWork while holding the journal's write lock.
    void UnderLock(const std::function<void()>& AWork) const;
    void Compact() const;

    std::string FPath;
    TJournalLimits FLimits;
};

// The journal beside the log file ALogFile: "<its folder>/runs.jsonl".
std::string JournalPathBeside(const std::string& ALogFile);
