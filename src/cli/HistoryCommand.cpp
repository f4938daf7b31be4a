/*
 * Shows past backup runs from the journal as a table or as JSON. History parses the options, lets
 * the journal import found backups, reads the newest records through a filter and prints them.
 * Warnings and errors go to AErr, so AOut holds only the result and stays readable by another
 * program. An unreadable journal ends with the usage code, while damaged lines only bring a
 * warning.
 */
#include "cli/HistoryCommand.h"

#include "backup/RunHistory.h"
#include "backup/RunJournal.h"
#include "backup/StorageFigures.h"
#include "cli/CliCommon.h"
#include "core/JsonText.h"
#include "core/StrUtils.h"

#include <ostream>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr size_t kDefaultLimit = 50;

struct THistoryOptions {
    bool Json = false;
    bool FailedOnly = false;
    bool HasTask = false;
    std::string Task;
    size_t Limit = kDefaultLimit;
};

// False after saying what is wrong.
bool ParseOptions(const std::vector<std::string>& AArgs, THistoryOptions& AOptions, std::ostream& AErr) {
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& word = AArgs[i];
        if (word == "--json") {
            AOptions.Json = true;
        } else if (word == "--failed") {
            AOptions.FailedOnly = true;
        } else if (word == "--task" || word == "--limit") {
            // The word after --task or --limit is its value whatever it looks like, so "--task
            // --json" looks for a task named "--json". When an option is repeated, the last value
            // wins.
            if (i + 1 >= AArgs.size()) {
                UsageError(AErr, word + " bir değer ister.");
                return false;
            }
            // word refers to the element and not to i, so it still names the option after this
            // step.
            const std::string& value = AArgs[++i];
            if (word == "--task") {
                if (Trim(value).empty()) {
                    UsageError(AErr, "--task bir görev adı ister.");
                    return false;
                }
                AOptions.HasTask = true;
                AOptions.Task = value;
            } else {
                int32_t limit = 0;
                // Zero is accepted and passed on as the limit; "-1" and text that is no number are
                // refused, so the cast below cannot turn a negative into a huge size.
                if (!TryStrToInt(value, limit) || limit < 0) {
                    UsageError(AErr, "--limit 0 ya da pozitif bir tam sayı ister: " + value);
                    return false;
                }
                AOptions.Limit = static_cast<size_t>(limit);
            }
        } else {
            UsageError(AErr, "history için bilinmeyen seçenek: " + word);
            return false;
        }
    }
    return true;
}

} // namespace

// Goes from the stored key back to the shown text by comparing it with the key of each outcome. A
// key that fits none is shown as a failure, so an unknown result is not taken for a success.
std::string OutcomeText(const std::string& AKey) {
    for (TRunOutcome outcome :
         {TRunOutcome::Success, TRunOutcome::Warning, TRunOutcome::Failure, TRunOutcome::Cancelled}) {
        if (AKey == RunOutcomeKey(outcome)) {
            return RunOutcomeText(outcome);
        }
    }
    return RunOutcomeText(TRunOutcome::Failure);
}

int History(const std::vector<std::string>& AArgs, const std::vector<TBackupTask*>& ATasks,
            const std::string& AJournalPath, std::ostream& AOut, std::ostream& AErr) {
    THistoryOptions options;
    if (!ParseOptions(AArgs, options, AErr)) {
        return kExitUsage;
    }
    TRunJournal journal(AJournalPath);
    TJournalRead read;
    try {
        // Comes before ReadNewest, so the read follows the import. Both share one try: an error in
        // either is reported as unreadable history.
        journal.ImportFoundBackups(ATasks);
        // A stored task of that name is also found by its ID, under an older name.
        std::string taskID;
        if (options.HasTask) {
            for (const TBackupTask* task : ATasks) {
                if (SameTextAscii(task->TaskName(), options.Task)) {
                    taskID = task->TaskID();
                    break;
                }
            }
        }
        read = journal.ReadNewest(options.Limit, [&](const TJournalRecord& ARecord) {
            // Only Failure passes here; runs that ended in a warning or were cancelled are left
            // out.
            if (options.FailedOnly && ARecord.Outcome != TRunOutcome::Failure) {
                return false;
            }
            if (options.HasTask) {
                return SameTextAscii(ARecord.TaskName, options.Task) ||
                       (!taskID.empty() && ARecord.TaskID == taskID);
            }
            return true;
        });
    } catch (const std::exception& e) {
        AErr << "Çalışma geçmişi okunamadı: " << e.what() << "\n";
        return kExitUsage;
    }
    if (read.Damaged > 0) {
        AErr << "Uyarı: çalışma geçmişinde okunamayan " << read.Damaged << " satır atlandı (" << AJournalPath
             << ").\n";
    }
    if (options.Json) {
        TJson list = TJson::array();
        for (const TJournalRecord& record : read.Records) {
            // Each record goes through its journal line and back, so the JSON has the same fields
            // as the journal and a field added there shows up here too.
            list.push_back(*ParseJsonText(FormatJournalLine(record)));
        }
        AOut << list.dump(2, ' ', false, TJson::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    if (read.Records.empty()) {
        AOut << "Geçmişte kayıt yok.\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const TJournalRecord& record : read.Records) {
        // Ten cells in the order of the ten headers below; PrintTable needs a header for each
        // cell, so change both together. An empty engine or error shows as "-".
        rows.push_back({FormatDateTime("dd.mm.yyyy hh:nn:ss", record.Start), record.TaskName,
                        record.Engine.empty() ? "-" : record.Engine, record.Trigger,
                        OutcomeText(RunOutcomeKey(record.Outcome)), std::to_string(record.SucceededCount()),
                        std::to_string(record.FailedCount()), FormatFileSize(record.Size),
                        RunDurationText(record.DurationSeconds), record.Error.empty() ? "-" : record.Error});
    }
    PrintTable(AOut,
               {"Başlangıç", "Görev", "Tür", "Tetikleyen", "Sonuç", "Başarılı", "Başarısız", "Boyut", "Süre",
                "Hata"},
               rows);
    return kExitOk;
}

} // namespace cli
