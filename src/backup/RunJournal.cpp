/*
 * Turns finished runs, restores and retention deletions into one-line JSON records and keeps them
 * in an append-only text file, oldest first, under a header line. JournalRecordOf builds a record
 * from a backup result, FormatJournalLine and ParseJournalLine convert it to and from text, and
 * TRunJournal appends, reads back from the end, removes, clears and imports. Writers share the
 * lock of AppendToFileLocked: a new line goes in under it, and rewrites of the whole file run as
 * its callback. FillMissingDigests belongs before JournalRecordOf, since a digest still missing
 * there turns a success into a warning.
 */
#include "backup/RunJournal.h"

#include "backup/BackupHistory.h"
#include "backup/EngineTable.h"
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/FileAppend.h"
#include "platform/Guid.h"
#include "platform/LocalTime.h"
#include "platform/Sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Replaces the journal's content while this process holds it open for its
// lock. Windows refuses to replace a file that is open, even by its holder;
// there the old file is first moved aside (the lock's handle lets its holder
// do that) and removed once the new one is in place.
void ReplaceHeldJournal(const std::string& APath, const std::string& AContent) {
    // The plain replacement is tried first, and whatever made it fail is dropped: a lasting cause
    // such as a full disk shows up again in the second attempt and is thrown from there.
    try {
        ReplaceFileContent(APath, AContent);
        return;
    } catch (const std::exception&) {
        // the way that works while the file is open follows
    }
    // The old file goes aside in the same folder, so that moving it back is a plain rename. Eight
    // characters of a new GUID keep the name apart from one an earlier call may have left behind.
    const fs::path path = PathFromUtf8(APath);
    const fs::path aside =
        platform::MoveFileAside(path, PathFromUtf8(APath + ".old-" + platform::NewGuidString().substr(1, 8)));
    // From the move until this write succeeds no journal stands at APath. The rename back reports
    // through ec instead of throwing, so the caller gets the write's own error.
    try {
        ReplaceFileContent(APath, AContent);
    } catch (...) {
        std::error_code ec;
        fs::rename(aside, path, ec); // the old content back where it was
        throw;
    }
    // The new content is in place by now; if the old file cannot be deleted, it stays beside the
    // journal and the call still counts as done.
    std::error_code ec;
    fs::remove(aside, ec);
}

const char* const kCategory = "Geçmiş";
// How long a writer waits for another one's line before it gives up.
constexpr std::chrono::milliseconds kLockWait{10000};
// The first line of every journal: it says the old backup files were imported.
const char* const kHeaderKind = "journal";

// These arrays are indexed by the enum's numeric value, for writing and for reading, so their
// order must follow the enums' declarations. The words stand in journals already on disk: renaming
// one makes ParseKey refuse the older lines that carry it.
const char* const kOutcomeKeys[] = {"success", "warning", "failure", "cancelled"};
const char* const kDatabaseKeys[] = {"success", "failure", "skipped", "not_run"};
// A missing outcome is read as "" and so matches entry 0; ParseJournalLine therefore also compares
// the parsed value with NotMade.
const char* const kRestoreTestKeys[] = {"", "passed", "failed", "none", "cancelled"};

// The reverse of indexing a key array: the position of the matching text becomes the enum value,
// so "failure" at index 2 of kOutcomeKeys gives the outcome with value 2. The match is exact and
// case-sensitive. Without one AValue keeps what it had, which leaves a restore's default outcome
// in place when its text is unknown.
template <typename TEnum, size_t N>
bool ParseKey(const std::string& AText, const char* const (&AKeys)[N], TEnum& AValue) {
    for (size_t i = 0; i < N; ++i) {
        if (AText == AKeys[i]) {
            AValue = static_cast<TEnum>(i);
            return true;
        }
    }
    return false;
}

// Accepts "\n" and "\r\n" endings and a last line without one. A final newline adds no empty line,
// while an empty line in the middle is kept: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& AText) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < AText.size()) {
        size_t end = AText.find('\n', start);
        if (end == std::string::npos) {
            end = AText.size();
        }
        std::string line = AText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Only the kind decides; the version is not looked at. Text that does not parse, or is not an
// object, is no header.
bool IsHeaderLine(const std::string& ALine) {
    std::optional<TJson> value = ParseJsonText(ALine);
    return value && value->is_object() && value->value("kind", std::string()) == kHeaderKind;
}

// Comes without its newline, which the callers add. The time is that of writing, so a cleared
// journal gets a new one.
std::string HeaderLine() {
    TJson header = TJson::object();
    header["kind"] = kHeaderKind;
    header["version"] = 1;
    header["created"] = FormatIsoLocalTime(Now());
    return FormatJsonCompact(header);
}

// A missing file reads as empty text, so the rewriting methods treat a journal not yet made like
// an empty one.
std::string ReadWhole(const std::string& APath) {
    if (!FileExists(APath)) {
        return {};
    }
    return ReadTextFile(APath);
}

// Joins the half-open range from AFrom up to but not including ATo; equal bounds give "". A
// newline follows every line, the last included, so the next append starts on a line of its own.
std::string JoinLines(const std::vector<std::string>& ALines, size_t AFrom, size_t ATo) {
    std::string text;
    for (size_t i = AFrom; i < ATo; ++i) {
        text += ALines[i];
        text += '\n';
    }
    return text;
}

// A missing member or one that is not an integer counts as 0 instead of throwing, so a size
// written as 1.5 or "12" does not make the whole line damaged.
int64_t JsonInt64(const TJson& AObject, const char* AKey) {
    const TJson* member = FindJsonMember(AObject, AKey);
    if (member == nullptr || !member->is_number_integer()) {
        return 0;
    }
    return member->get<int64_t>();
}

} // namespace

// There is no range check: a new outcome needs its key in the array before a record can be written
// with it.
const char* RunOutcomeKey(TRunOutcome AOutcome) {
    return kOutcomeKeys[static_cast<size_t>(AOutcome)];
}

const char* DatabaseOutcomeKey(TDatabaseOutcome AOutcome) {
    return kDatabaseKeys[static_cast<size_t>(AOutcome)];
}

// A run that lists no databases counts as one unit by its own outcome: success or warning gives 1,
// failure or cancelled gives 0.
int TJournalRecord::SucceededCount() const {
    if (Databases.empty()) {
        return Outcome == TRunOutcome::Success || Outcome == TRunOutcome::Warning ? 1 : 0;
    }
    return static_cast<int>(
        std::count_if(Databases.begin(), Databases.end(), [](const TDatabaseRun& ADatabase) {
            return ADatabase.Outcome == TDatabaseOutcome::Success;
        }));
}

// NotRun counts as failed, Skipped in neither count. A run with one success, one skipped, one
// failure and one not run has 1 succeeded and 2 failed, so the two need not add up to the number
// of databases.
int TJournalRecord::FailedCount() const {
    if (Databases.empty()) {
        return Outcome == TRunOutcome::Failure ? 1 : 0;
    }
    return static_cast<int>(
        std::count_if(Databases.begin(), Databases.end(), [](const TDatabaseRun& ADatabase) {
            return ADatabase.Outcome == TDatabaseOutcome::Failure ||
                   ADatabase.Outcome == TDatabaseOutcome::NotRun;
        }));
}

// Collects what is worth telling about a run that succeeded; JournalRecordOf makes the run a
// warning as soon as the list is not empty. Skipped databases come first, then, file by file, a
// missing digest, a failed restore test and failed uploads. A file with a negative size is not
// reported for its digest, matching FillMissingDigests, which passes over it too.
std::vector<std::string> RunWarnings(const TBackupResult& AResult) {
    std::vector<std::string> warnings;
    for (const TDatabaseRun& database : AResult.Databases) {
        if (database.Outcome == TDatabaseOutcome::Skipped) {
            warnings.push_back(database.Name + ": " + database.Error);
        }
    }
    for (const TBackupFileRecord& file : AResult.Files) {
        if (file.Size >= 0 && file.Sha256.empty()) {
            warnings.push_back("Yedek dosyasının SHA-256 özeti hesaplanamadı: " + file.Path);
        }
        // The backup is kept, but it did not prove itself.
        if (file.RestoreTest.Outcome == TRestoreTestOutcome::Failed) {
            warnings.push_back(file.RestoreTest.Text);
        }
        // The local backup is fine; a copy that did not reach its
        // destination still needs the user's eye.
        for (const TUploadRecord& upload : file.Uploads) {
            if (!upload.Error.empty()) {
                warnings.push_back(upload.Destination + ": " + upload.Error);
            }
        }
    }
    return warnings;
}

// Copies the result and the task's identity into a record that stands by itself, so later changes
// to the task do not alter what the journal says of this run.
TJournalRecord JournalRecordOf(const std::string& ARunID, const TBackupTask& ATask,
                               const std::string& ATrigger, const TBackupResult& AResult) {
    TJournalRecord record;
    record.RunID = ARunID;
    record.TaskID = ATask.TaskID();
    record.TaskName = ATask.TaskName();
    record.Engine = EngineRow(ATask.DatabaseType()).Key;
    record.Trigger = ATrigger;
    record.Start = AResult.StartTime;
    record.End = AResult.EndTime;
    record.DurationSeconds = AResult.Duration;
    record.Error = AResult.ErrorMessage;
    record.Storage = ATask.BackupPath();
    record.Size = AResult.BackupSize;
    record.Databases = AResult.Databases;
    record.Files = AResult.Files;
    // For an engine without backup types the field stays empty, and FormatJournalLine then leaves
    // "backup_type" out of the line.
    if (EngineRow(ATask.DatabaseType()).BackupTypes) {
        record.BackupType = BackupTypeKey(ATask.BackupType());
    }
    // Failed and cancelled runs return here, before the warnings are gathered: their error stays
    // exactly the result's message, even when files also lack digests or uploads failed.
    if (!AResult.Success) {
        // A cancelled run's files were not all checked: nothing to say of them.
        record.Outcome = AResult.Cancelled ? TRunOutcome::Cancelled : TRunOutcome::Failure;
        record.Verification = AResult.Cancelled ? "none" : "failed";
        return record;
    }
    record.Outcome = TRunOutcome::Success;
    record.Verification = "passed";
    const std::vector<std::string> warnings = RunWarnings(AResult);
    if (!warnings.empty()) {
        record.Outcome = TRunOutcome::Warning;
        // The result's own message takes precedence; the outcome is a warning either way. Only an
        // empty message is filled, with the warnings joined, as "a; b" for two of them.
        if (record.Error.empty()) {
            for (const std::string& warning : warnings) {
                record.Error += (record.Error.empty() ? "" : "; ") + warning;
            }
        }
    }
    return record;
}

// Computes the digests in place for files that have a size but no digest. A file that cannot be
// read does not stop the others: its reason joins the returned text and its digest stays empty,
// which RunWarnings reports later. The result is empty when nothing failed.
std::string FillMissingDigests(TBackupResult& AResult) {
    std::string reasons;
    for (TBackupFileRecord& file : AResult.Files) {
        if (file.Size < 0 || !file.Sha256.empty()) {
            continue;
        }
        try {
            file.Sha256 = platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(file.Path)));
        } catch (const std::exception& e) {
            reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    return reasons;
}

// --- times

std::string FormatIsoLocalTime(TDateTime ATime) {
    TDateTimeParts parts = DecodeDateTime(ATime);
    // The offset is asked for the time being written, not for the present, so a summer date
    // formatted in winter carries the summer offset where the zone has one.
    const int offset = platform::UtcOffsetMinutes(platform::LocalTimeParts{
        parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, 0});
    // The sign is printed apart from the digits, because dividing a negative offset would put a
    // minus into both parts. An offset of -210 minutes becomes '-' with 210 / 60 = 3 and 210 % 60
    // = 30, so "-03:30"; 180 becomes "+03:00".
    const int magnitude = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", parts.Year, parts.Month,
                  parts.Day, parts.Hour, parts.Minute, parts.Second, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

bool ParseIsoLocalTime(const std::string& AText, TDateTime& ATime) {
    // The wall-clock part is what the writer's clock said; the offset after it
    // is for other readers of the file.
    TDateTimeParts parts;
    // "2026-12-15T08:30:05" is 19 characters, the shortest text accepted, and fills seven
    // conversions: six numbers and the separator, which may be 'T' or a space. What follows the
    // seconds is not examined.
    char separator = 0;
    if (AText.size() < 19 ||
        std::sscanf(AText.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &parts.Year, &parts.Month, &parts.Day,
                    &separator, &parts.Hour, &parts.Minute, &parts.Second) != 7 ||
        (separator != 'T' && separator != ' ')) {
        return false;
    }
    // The parts only have the right shape so far; whether they make a date and time is decided
    // here, and its answer is the result.
    return TryEncodeDateTime(parts, ATime);
}

// --- lines

namespace {

// Used for backup lines and for deletion lines, so both describe a file in the same form and
// ParseJournalLine reads them with the same loop.
TJson FilesJson(const std::vector<TBackupFileRecord>& AFiles) {
    TJson files = TJson::array();
    for (const TBackupFileRecord& file : AFiles) {
        TJson entry = TJson::object();
        entry["database"] = file.Database;
        entry["path"] = file.Path;
        // A negative size means it is not known and is written as null, which keeps it apart from
        // an empty file's 0.
        entry["size"] = file.Size >= 0 ? TJson(file.Size) : TJson(nullptr);
        entry["sha256"] = file.Sha256;
        // The restore chain's data, for the engine that has one.
        if (!file.BackupType.empty()) {
            entry["backup_type"] = file.BackupType;
            entry["copy_only"] = file.CopyOnly;
        }
        // The five chain values are written together or not at all; a reader finding no "lsn"
        // leaves the chain empty.
        if (!file.Chain.Empty()) {
            entry["lsn"] = {{"first", file.Chain.FirstLsn},
                            {"last", file.Chain.LastLsn},
                            {"checkpoint", file.Chain.CheckpointLsn},
                            {"database_backup", file.Chain.DatabaseBackupLsn},
                            {"differential_base", file.Chain.DifferentialBaseLsn}};
        }
        // Only sealed files carry it, so plain runs' lines stay as they were.
        if (!file.PlainSha256.empty()) {
            entry["plain_sha256"] = file.PlainSha256;
        }
        // Likewise only files copied to a destination, or no longer kept here.
        if (!file.LocalKept) {
            // Only the exception is written: a missing "local" is read back as true, so the two
            // defaults must stay the same.
            entry["local"] = false;
        }
        if (!file.Uploads.empty()) {
            TJson uploads = TJson::array();
            for (const TUploadRecord& upload : file.Uploads) {
                TJson item = TJson::object();
                item["destination_id"] = upload.DestinationID;
                item["destination"] = upload.Destination;
                item["key"] = upload.Key;
                item["location"] = upload.Location;
                item["size"] = upload.Size;
                item["sha256"] = file.Sha256; // what was sent is the file itself
                item["duration_ms"] = upload.DurationMs;
                item["error"] = upload.Error;
                uploads.push_back(std::move(item));
            }
            entry["uploads"] = std::move(uploads);
        }
        // Only a file of a run whose test restore was made or asked for.
        if (file.RestoreTest.Outcome != TRestoreTestOutcome::NotMade) {
            entry["restore_test"] = {
                {"outcome", kRestoreTestKeys[static_cast<size_t>(file.RestoreTest.Outcome)]},
                {"text", file.RestoreTest.Text}};
        }
        files.push_back(std::move(entry));
    }
    return files;
}

} // namespace

// Writes one of three shapes, chosen by the kind: a deletion, a restore or, for any other kind, a
// backup run. The text has no newline; Append and the import add it. A member added here needs its
// counterpart in ParseJournalLine, with a default for the lines already on disk.
std::string FormatJournalLine(const TJournalRecord& ARecord) {
    TJson line = TJson::object();
    line["kind"] = ARecord.Kind;
    if (ARecord.Kind == kRetentionKind) {
        // A deletion: only what says which run's files went, and when.
        line["id"] = ARecord.RunID;
        line["task_id"] = ARecord.TaskID;
        line["task"] = ARecord.TaskName;
        line["run"] = ARecord.DeletedRunID;
        // A deletion has a single moment, kept in End; ParseJournalLine puts "time" back there and
        // leaves Start alone.
        line["time"] = FormatIsoLocalTime(ARecord.End);
        line["files"] = FilesJson(ARecord.Files);
        return FormatJsonCompact(line);
    }
    if (ARecord.Kind == kRestoreKind) {
        // "id" is the restore's own identity and "run" that of the backup it restored. Deletion
        // lines use "run" the same way, for the run whose files went.
        line["id"] = ARecord.RunID;
        line["run"] = ARecord.RestoredRunID;
        line["task_id"] = ARecord.TaskID;
        line["task"] = ARecord.TaskName;
        line["engine"] = ARecord.Engine;
        line["database"] = ARecord.Database;
        line["target"] = ARecord.Target;
        line["source"] = ARecord.Source;
        line["start"] = FormatIsoLocalTime(ARecord.Start);
        line["end"] = FormatIsoLocalTime(ARecord.End);
        line["duration"] = ARecord.DurationSeconds;
        line["outcome"] = RunOutcomeKey(ARecord.Outcome);
        line["error"] = ARecord.Error;
        return FormatJsonCompact(line);
    }
    line["id"] = ARecord.RunID;
    line["task_id"] = ARecord.TaskID;
    line["task"] = ARecord.TaskName;
    line["engine"] = ARecord.Engine;
    line["trigger"] = ARecord.Trigger;
    line["start"] = FormatIsoLocalTime(ARecord.Start);
    line["end"] = FormatIsoLocalTime(ARecord.End);
    line["duration"] = ARecord.DurationSeconds;
    line["outcome"] = RunOutcomeKey(ARecord.Outcome);
    line["error"] = ARecord.Error;
    line["storage"] = ARecord.Storage;
    line["size"] = ARecord.Size;
    line["verification"] = ARecord.Verification;
    // Left out when empty; the reader turns a missing member back into an empty text.
    if (!ARecord.BackupType.empty()) {
        line["backup_type"] = ARecord.BackupType;
    }
    TJson databases = TJson::array();
    for (const TDatabaseRun& database : ARecord.Databases) {
        databases.push_back({{"name", database.Name},
                             {"outcome", DatabaseOutcomeKey(database.Outcome)},
                             {"error", database.Error}});
    }
    line["databases"] = std::move(databases);
    line["files"] = FilesJson(ARecord.Files);
    return FormatJsonCompact(line);
}

// Returns false for a line that cannot be used and leaves ARecord untouched then, as the record is
// built in a local and moved out at the end. The journal's header line does parse, as a record of
// kind "journal" with no ID, so ReadNewest drops it by kind and does not count it as damaged.
bool ParseJournalLine(const std::string& ALine, TJournalRecord& ARecord) {
    std::optional<TJson> value = ParseJsonText(ALine);
    if (!value || !value->is_object()) {
        return false;
    }
    const TJson& line = *value;
    try {
        TJournalRecord record;
        record.Kind = JsonReadString(line, "kind");
        record.RunID = JsonReadString(line, "id", "");
        record.TaskID = JsonReadString(line, "task_id", "");
        record.TaskName = JsonReadString(line, "task", "");
        record.Engine = JsonReadString(line, "engine", "");
        record.Trigger = JsonReadString(line, "trigger", "");
        // Only a backup line must have readable times and a known outcome: the lists are ordered
        // and counted by them.
        if (record.Kind == "backup" &&
            (!ParseIsoLocalTime(JsonReadString(line, "start", ""), record.Start) ||
             !ParseIsoLocalTime(JsonReadString(line, "end", ""), record.End) ||
             !ParseKey(JsonReadString(line, "outcome", ""), kOutcomeKeys, record.Outcome))) {
            return false;
        }
        // A deletion that does not say which run it belongs to, or when it happened, is of no use
        // and counts as damaged.
        if (record.Kind == kRetentionKind) {
            record.DeletedRunID = JsonReadString(line, "run", "");
            if (record.DeletedRunID.empty() ||
                !ParseIsoLocalTime(JsonReadString(line, "time", ""), record.End)) {
                return false;
            }
        }
        if (record.Kind == kRestoreKind) {
            // Read as far as it goes: a restore's line never hides a run's.
            ParseIsoLocalTime(JsonReadString(line, "start", ""), record.Start);
            ParseIsoLocalTime(JsonReadString(line, "end", ""), record.End);
            ParseKey(JsonReadString(line, "outcome", ""), kOutcomeKeys, record.Outcome);
            record.RestoredRunID = JsonReadString(line, "run", "");
            record.Database = JsonReadString(line, "database", "");
            record.Target = JsonReadString(line, "target", "");
            record.Source = JsonReadString(line, "source", "");
        }
        // From here on the members are read alike for every kind; those a shape does not write
        // take their defaults, 0 for numbers and mostly empty texts.
        record.DurationSeconds = JsonInt64(line, "duration");
        record.Error = JsonReadString(line, "error", "");
        record.Storage = JsonReadString(line, "storage", "");
        record.Size = JsonInt64(line, "size");
        record.Verification = JsonReadString(line, "verification", "none");
        record.BackupType = JsonReadString(line, "backup_type", "");
        // A missing list is accepted and stays empty. An entry with an unknown outcome, however,
        // rejects the whole line, since the counts of succeeded and failed databases depend on it.
        if (!JsonMemberAbsent(line, "databases")) {
            for (const TJson& entry : JsonReadArray(line, "databases")) {
                if (!entry.is_object()) {
                    return false;
                }
                TDatabaseRun database;
                database.Name = JsonReadString(entry, "name", "");
                database.Error = JsonReadString(entry, "error", "");
                if (!ParseKey(JsonReadString(entry, "outcome", ""), kDatabaseKeys, database.Outcome)) {
                    return false;
                }
                record.Databases.push_back(std::move(database));
            }
        }
        if (!JsonMemberAbsent(line, "files")) {
            for (const TJson& entry : JsonReadArray(line, "files")) {
                if (!entry.is_object()) {
                    return false;
                }
                TBackupFileRecord file;
                file.Database = JsonReadString(entry, "database", "");
                file.Path = JsonReadString(entry, "path", "");
                // The missing size is caught before JsonInt64, which would answer 0 and make an
                // unknown size look like an empty file.
                file.Size = JsonMemberAbsent(entry, "size") ? -1 : JsonInt64(entry, "size");
                file.Sha256 = JsonReadString(entry, "sha256", "");
                file.BackupType = JsonReadString(entry, "backup_type", "");
                file.CopyOnly = JsonReadBool(entry, "copy_only", false);
                if (!JsonMemberAbsent(entry, "lsn")) {
                    const TJson& lsn = JsonReadObject(entry, "lsn");
                    file.Chain.FirstLsn = JsonReadString(lsn, "first", "");
                    file.Chain.LastLsn = JsonReadString(lsn, "last", "");
                    file.Chain.CheckpointLsn = JsonReadString(lsn, "checkpoint", "");
                    file.Chain.DatabaseBackupLsn = JsonReadString(lsn, "database_backup", "");
                    file.Chain.DifferentialBaseLsn = JsonReadString(lsn, "differential_base", "");
                }
                file.PlainSha256 = JsonReadString(entry, "plain_sha256", "");
                // True unless the line says otherwise, the counterpart of FilesJson writing
                // "local" only for files no longer kept.
                file.LocalKept = JsonReadBool(entry, "local", true);
                if (!JsonMemberAbsent(entry, "uploads")) {
                    for (const TJson& item : JsonReadArray(entry, "uploads")) {
                        if (!item.is_object()) {
                            return false;
                        }
                        TUploadRecord upload;
                        upload.DestinationID = JsonReadString(item, "destination_id", "");
                        upload.Destination = JsonReadString(item, "destination", "");
                        upload.Key = JsonReadString(item, "key", "");
                        upload.Location = JsonReadString(item, "location", "");
                        upload.Size = JsonMemberAbsent(item, "size") ? 0 : JsonInt64(item, "size");
                        upload.DurationMs =
                            JsonMemberAbsent(item, "duration_ms") ? 0 : JsonInt64(item, "duration_ms");
                        upload.Error = JsonReadString(item, "error", "");
                        file.Uploads.push_back(std::move(upload));
                    }
                }
                // A test restore's outcome this version does not know tells nothing: none made.
                if (!JsonMemberAbsent(entry, "restore_test")) {
                    const TJson& test = JsonReadObject(entry, "restore_test");
                    if (ParseKey(JsonReadString(test, "outcome", ""), kRestoreTestKeys,
                                 file.RestoreTest.Outcome) &&
                        file.RestoreTest.Outcome != TRestoreTestOutcome::NotMade) {
                        file.RestoreTest.Text = JsonReadString(test, "text", "");
                    } else {
                        // ParseKey may have set the outcome already, so the whole test is reset,
                        // not just its text.
                        file.RestoreTest = {};
                    }
                }
                record.Files.push_back(std::move(file));
            }
        }
        // Reached only when every part was read, so a caller does not see a half-filled record.
        ARecord = std::move(record);
        return true;
    } catch (const std::exception&) {
        return false; // a member of the wrong type: the line is damaged
    }
}

// --- the file

namespace {

// The journal lists tasks, hosts and files: its folder is its owner's alone.
// A folder that cannot be made shows up as the append's own failure.
void CreateJournalFolder(const std::string& APath) {
    try {
        platform::CreatePrivateFolders(PathFromUtf8(APath).parent_path());
    } catch (const std::exception&) {
    }
}

} // namespace

// Only stores the path and the limits; the file and its folder are first touched by the methods.
TRunJournal::TRunJournal(std::string APath, TJournalLimits ALimits)
    : FPath(std::move(APath)), FLimits(ALimits) {}

// Adds one record at the end under the lock. When the file has grown beyond CompactAboveBytes,
// Compact runs inside the same locked call, before the line is written. A lock not obtained within
// kLockWait, ten seconds, surfaces as the wrapped error like any other failure to write.
void TRunJournal::Append(const TJournalRecord& ARecord) const {
    const std::string line = FormatJournalLine(ARecord) + "\n";
    try {
        CreateJournalFolder(FPath);
        platform::AppendToFileLocked(
            PathFromUtf8(FPath), line, FLimits.CompactAboveBytes, [this] { Compact(); }, kLockWait, true);
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Çalışma günlüğüne yazılamadı", e);
    }
}

void TRunJournal::UnderLock(const std::function<void()>& AWork) const {
    // An append of nothing whose over-size work always runs: the work holds
    // the same lock as every append, and the empty write that follows lands
    // on whatever file the work left at the path.
    CreateJournalFolder(FPath);
    // The limit of -1 lies below any file size, so even a journal of 0 bytes counts as too large
    // and AWork runs.
    platform::AppendToFileLocked(PathFromUtf8(FPath), "", -1, AWork, kLockWait, true);
}

// Moves the oldest records to an archive file and leaves the newest in the journal. It takes no
// lock itself and must run as Append's callback, which already holds it; going through UnderLock
// from here would ask for the same lock again.
void TRunJournal::Compact() const {
    std::vector<std::string> lines = SplitLines(ReadWhole(FPath));
    // Index of the first record: 1 when a header leads the file, otherwise 0. The header is thus
    // neither counted nor archived.
    const size_t first = !lines.empty() && IsHeaderLine(lines.front()) ? 1 : 0;
    // The newest lines that fit in half the limit, at most KeepRecords with
    // the record being appended.
    const int64_t budget = FLimits.CompactAboveBytes / 2;
    // One place is left for the line being appended: KeepRecords of 500 keeps 499 here. With 0 or
    // 1 nothing is kept, and the loop below does not run.
    const size_t keep = FLimits.KeepRecords > 0 ? FLimits.KeepRecords - 1 : 0;
    int64_t bytes = 0;
    size_t keepFrom = lines.size();
    // Walks back from the end, moving keepFrom to the oldest line that still fits. With a limit of
    // 1000 bytes the budget is 500: of three lines of 200 bytes the newest two make 400, the third
    // would make 600 and ends the loop. Stopping at half the limit leaves room for many appends
    // before the next compaction.
    while (keepFrom > first && lines.size() - keepFrom < keep) {
        // The extra byte is the newline that SplitLines took off.
        const int64_t lineBytes = static_cast<int64_t>(lines[keepFrom - 1].size()) + 1;
        // The second condition lets the newest line stay even when it alone exceeds the budget.
        if (bytes + lineBytes > budget && keepFrom < lines.size()) {
            break;
        }
        bytes += lineBytes;
        --keepFrom;
    }
    // The archive is written before the journal is shortened. If writing it fails, the exception
    // leaves the journal as it was; if the process ends between the two steps, the records are in
    // both files instead of in neither.
    if (keepFrom > first) {
        const fs::path folder = PathFromUtf8(FPath).parent_path();
        const std::string stem = "runs-" + FormatDateTime("yyyymmdd_hhnnss", Now());
        fs::path archive = folder / PathFromUtf8(stem + ".jsonl");
        std::error_code ec;
        // A second compaction within the same second finds the name taken and uses "-2", then
        // "-3", so an earlier archive is not overwritten. An error from exists counts as not there
        // and ends the search.
        for (int n = 2; fs::exists(archive, ec); ++n) {
            archive = folder / PathFromUtf8(stem + "-" + std::to_string(n) + ".jsonl");
        }
        ReplaceFileContent(PathToUtf8(archive), JoinLines(lines, first, keepFrom));
        LogInfo(kCategory, "Çalışma günlüğünün eski kayıtları arşivlendi: " + PathToUtf8(archive));
    }
    std::string kept = first == 1 ? lines.front() + "\n" : HeaderLine() + "\n";
    kept += JoinLines(lines, keepFrom, lines.size());
    ReplaceHeldJournal(FPath, kept);
}

// Returns the matching records newest first. An ALimit of 0 means no limit on their number and an
// AEndedSince of 0 no limit in time; an empty AFilter lets every record of the kind through. A
// missing journal gives an empty result, not an error.
TJournalRead TRunJournal::ReadNewest(size_t ALimit, const std::function<bool(const TJournalRecord&)>& AFilter,
                                     TDateTime AEndedSince, const std::string& AKind) const {
    TJournalRead read;
    if (!FileExists(FPath)) {
        return read;
    }
    // From the end, in growing slices, until enough records passed or the
    // whole file was read: the page's few hundred rows never parse the rest.
    size_t want = ALimit == 0 && AEndedSince == 0 ? std::numeric_limits<size_t>::max()
                                                  : std::max<size_t>(ALimit + 16, 64);
    // Every round reads a longer tail of the file. A limit of 200 starts with 216 lines and goes
    // on with 864 and 3456; a limit of 10 starts with the minimum of 64. The lines beyond the
    // limit make up for the header, other kinds and damaged lines, which yield no record.
    for (;;) {
        std::vector<std::string> lines;
        bool whole = false;
        // ReadLastLines takes a 32-bit count, so a larger wish is met by reading the file as a
        // whole.
        if (want >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            lines = SplitLines(ReadTextFile(FPath));
            whole = true;
        } else {
            lines = TLogger::ReadLastLines(FPath, static_cast<int32_t>(want));
            // Fewer lines than asked for means the start of the file was reached. If exactly as
            // many came back, that is not known yet and another round follows.
            whole = lines.size() < want;
        }
        // The longer tail contains the lines of the round before, so the result starts afresh;
        // otherwise records and damaged lines would be counted twice.
        read = TJournalRead();
        bool reachedSince = false;
        for (size_t i = lines.size(); i-- > 0;) {
            const std::string& line = lines[i];
            if (Trim(line).empty()) {
                continue;
            }
            TJournalRecord record;
            if (!ParseJournalLine(line, record)) {
                ++read.Damaged;
                continue;
            }
            // Runs are appended as they end, so the first backup older than the bound means the
            // ones before it are older too and reading can stop. One that ended exactly at the
            // bound still counts. Other kinds do not stop the search: a restore's end may not have
            // been readable.
            if (AEndedSince != 0 && record.Kind == "backup" && record.End < AEndedSince) {
                reachedSince = true;
                break;
            }
            // The kind is tested before the filter, so AFilter sees only records of the kind asked
            // for.
            if (record.Kind != AKind || (AFilter && !AFilter(record))) {
                continue;
            }
            read.Records.push_back(std::move(record));
            if (ALimit != 0 && read.Records.size() >= ALimit) {
                break;
            }
        }
        if (whole || reachedSince || (ALimit != 0 && read.Records.size() >= ALimit)) {
            break;
        }
        // Four times as many lines next, 64, 256, 1024 and so on. Above a quarter of the 32-bit
        // maximum the wish jumps to the largest value, which selects the whole file and keeps the
        // multiplication from overflowing.
        want = want > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 4
                   ? std::numeric_limits<size_t>::max()
                   : want * 4;
    }
    // One warning for the whole call, with the count of the last round only; damaged lines older
    // than the part read are not included.
    if (read.Damaged > 0) {
        LogQuietly(llWarning, kCategory,
                   "Çalışma günlüğünde okunamayan " + std::to_string(read.Damaged) + " satır atlandı", FPath);
    }
    return read;
}

// Takes the first record with this ID out of the file and tells whether there was one. Only a
// line's own ID is compared, so a deletion or restore that refers to the run through "run" stays.
// The backup files themselves are not touched.
bool TRunJournal::Remove(const std::string& ARunID) const {
    bool removed = false;
    try {
        UnderLock([&] {
            std::vector<std::string> lines = SplitLines(ReadWhole(FPath));
            std::vector<std::string> kept;
            kept.reserve(lines.size());
            // Lines that cannot be parsed are kept as they are, so removing one run does not lose
            // what another reader may still understand. Once the record is found, the remaining
            // lines are copied without parsing.
            for (std::string& line : lines) {
                TJournalRecord record;
                if (!removed && ParseJournalLine(line, record) && record.RunID == ARunID) {
                    removed = true;
                    continue;
                }
                kept.push_back(std::move(line));
            }
            // An unknown ID leaves the file as it is. If the rewrite fails, the exception goes out
            // and the caller is not told the record was removed.
            if (removed) {
                ReplaceHeldJournal(FPath, JoinLines(kept, 0, kept.size()));
            }
        });
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Çalışma günlüğünden kayıt silinemedi", e);
    }
    return removed;
}

// Leaves a header and no records. The header matters: without it ImportFoundBackups would fill the
// history again from the backup files still on disk. Archives made by Compact stay.
void TRunJournal::Clear() const {
    try {
        UnderLock([&] { ReplaceHeldJournal(FPath, HeaderLine() + "\n"); });
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Çalışma günlüğü temizlenemedi", e);
    }
}

// Fills the history once with the backup files found for the tasks; the header it writes marks
// that as done. Returns true only for the call that did the import, false when a header was
// already there.
bool TRunJournal::ImportFoundBackups(const std::vector<TBackupTask*>& ATasks) const {
    // Cheap when done: only the first line is read, not the whole journal.
    {
        // The stream lives in its own block so that it is closed before the journal is replaced
        // further down; an open handle could stand in the way of that on Windows.
        std::ifstream in(PathFromUtf8(FPath), std::ios::binary);
        std::string first;
        if (in && std::getline(in, first) && IsHeaderLine(first)) {
            return false;
        }
    }
    bool imported = false;
    try {
        UnderLock([&] {
            const std::string existing = ReadWhole(FPath);
            std::vector<std::string> lines = SplitLines(existing);
            // The check above ran without the lock, so it is repeated here: another process may
            // have imported in between, and a second import would list the same files twice.
            if (!lines.empty() && IsHeaderLine(lines.front())) {
                return; // another process was first
            }
            std::vector<THistoryRow> rows =
                ScanBackupHistory(ATasks, Now(), UserFormatSettings(), std::numeric_limits<size_t>::max());
            std::vector<TJournalRecord> records;
            for (const THistoryRow& row : rows) {
                if (row.Path.empty()) {
                    continue; // the placeholder
                }
                // A row knows its task only by name, and the first task of that name is taken.
                // Without a match the record keeps the name, while the task's ID, the engine and
                // the storage stay empty.
                const TBackupTask* task = nullptr;
                for (const TBackupTask* candidate : ATasks) {
                    if (candidate->TaskName() == row.TaskName) {
                        task = candidate;
                        break;
                    }
                }
                TJournalRecord record;
                record.RunID = platform::NewGuidString();
                record.TaskName = row.TaskName;
                if (task != nullptr) {
                    record.TaskID = task->TaskID();
                    record.Engine = EngineRow(task->DatabaseType()).Key;
                    record.Storage = task->BackupPath();
                }
                record.Trigger = "found";
                // A found file has one known time, which serves as both start and end.
                record.Start = row.Time;
                record.End = row.Time;
                // Set directly and not through JournalRecordOf, where the digest missing from a
                // found file would make the run a warning.
                record.Outcome = TRunOutcome::Success;
                record.Size = row.Size;
                record.Files.push_back({"", row.Path, row.Size, "", ""});
                records.push_back(std::move(record));
            }
            // The scan's order is not relied on: the journal runs from oldest to newest, and
            // ReadNewest reads it from the end. Files with equal times keep the order the scan
            // gave them.
            std::stable_sort(
                records.begin(), records.end(),
                [](const TJournalRecord& A, const TJournalRecord& B) { return A.Start < B.Start; });
            std::string text = HeaderLine() + "\n";
            for (const TJournalRecord& record : records) {
                text += FormatJournalLine(record) + "\n";
            }
            // Runs journaled before the import came first stay after it.
            text += existing;
            // An unfinished last line gets its newline, or the next record appended would run into
            // it and both would be unreadable.
            if (!existing.empty() && existing.back() != '\n') {
                text += '\n';
            }
            // The header and the imported records go in with a single replacement, so a failure
            // before it leaves no header and the import is tried again at the next call.
            ReplaceHeldJournal(FPath, text);
            imported = true;
            LogInfo(kCategory,
                    "Önceki yedek dosyaları geçmişe aktarıldı: " + std::to_string(records.size()) + " dosya");
        });
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Önceki yedekler geçmişe aktarılamadı", e);
    }
    return imported;
}

// The journal shares the log file's folder: a log at "logs/app.log" gives "logs/runs.jsonl".
// Compact puts its "runs-…" archives in that folder too.
std::string JournalPathBeside(const std::string& ALogFile) {
    return PathToUtf8(PathFromUtf8(ALogFile).parent_path() / PathFromUtf8("runs.jsonl"));
}
