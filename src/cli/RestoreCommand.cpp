/*
 * Puts the backup of a journaled run back and reports the outcome of each database.
 * ReadRestoreArguments sorts the words into TRestoreArguments; Restore copies them into
 * TRestoreOptions, adds the passphrase and hands everything to RestoreRun. With a progress
 * callback RestoreRun works on a second thread while the calling thread polls it. Results are
 * printed after the restore has ended, and the exit code sums up all of them.
 */
#include "cli/RestoreCommand.h"

#include "app/BackupRestore.h"
#include "backup/RunJournal.h"
#include "cli/CliCommon.h"
#include "cli/KestrivoCli.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/SystemInfo.h"

#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <ostream>

namespace cli {

namespace {

const char* const kUsage =
    "restore <çalıştırma kimliği> [--database <ad>] [--to <yeni ad>] [--overwrite <ad>] [--from <hedef>] "
    "[--passphrase-env <DEĞİŞKEN>] bekleniyor.";

} // namespace

// Values are written while the words are read, so AArguments may be partly filled when this
// returns false.
bool ReadRestoreArguments(const std::vector<std::string>& AArgs, TRestoreArguments& AArguments,
                          std::ostream& AErr) {
    if (AArgs.empty() || StartsWith(AArgs[0], "--") || Trim(AArgs[0]).empty()) {
        UsageError(AErr, kUsage);
        return false;
    }
    AArguments.RunID = AArgs[0];
    // Maps each option to the field its value goes into; a new option needs an entry here and a
    // field in TRestoreArguments.
    const std::map<std::string, std::string*> options = {
        {"--database", &AArguments.Database},
        {"--to", &AArguments.Target},
        {"--overwrite", &AArguments.Overwrite},
        {"--from", &AArguments.From},
        {"--passphrase-env", &AArguments.PassphraseVariable},
    };
    std::map<std::string, bool> seen;
    for (size_t i = 1; i < AArgs.size(); i += 2) {
        auto option = options.find(AArgs[i]);
        if (option == options.end()) {
            UsageError(AErr, "Bilinmeyen seçenek: " + AArgs[i]);
            return false;
        }
        // Restore reads an empty PassphraseVariable as "not given", so a blank value must not get
        // through. The value is stored as typed, not trimmed.
        if (i + 1 >= AArgs.size() || Trim(AArgs[i + 1]).empty()) {
            UsageError(AErr, AArgs[i] + " bir değer ister.");
            return false;
        }
        // operator[] adds a false entry at the first look, so the first use passes and a second
        // one is refused.
        if (seen[AArgs[i]]) {
            UsageError(AErr, AArgs[i] + " bir kez verilebilir.");
            return false;
        }
        seen[AArgs[i]] = true;
        *option->second = AArgs[i + 1];
    }
    return true;
}

int Restore(const std::vector<std::string>& AArgs, const TConfigManager* AConfig,
            const std::string& AJournalPath, std::ostream& AOut, std::ostream& AErr,
            const std::function<std::optional<std::string>()>& ARemembered,
            const std::function<void(bool AEnded)>& AWhileRunning) {
    TRestoreArguments arguments;
    if (!ReadRestoreArguments(AArgs, arguments, AErr)) {
        return TKestrivoCli::kExitUsage;
    }
    // RestoreRun takes the configuration by reference, so a null one has to end here.
    if (AConfig == nullptr) {
        AErr << "Henüz görev yok (config.json bulunamadı); geri yüklenecek çalıştırma yok.\n";
        return TKestrivoCli::kExitUsage;
    }
    TRestoreOptions options;
    options.RunID = arguments.RunID;
    options.Database = arguments.Database;
    options.Target = arguments.Target;
    options.Overwrite = arguments.Overwrite;
    options.From = arguments.From;
    if (!arguments.PassphraseVariable.empty()) {
        options.Passphrase = platform::GetEnv(arguments.PassphraseVariable);
        if (!options.Passphrase || options.Passphrase->empty()) {
            AErr << "\"" << arguments.PassphraseVariable
                 << "\" ortam değişkeni tanımlı değil ya da boş; şifreleme parolası okunamadı.\n";
            return TKestrivoCli::kExitUsage;
        }
    } else if (ARemembered) {
        // Asked only now, and only kept for the sealed files that need it.
        options.Passphrase = ARemembered();
    }
    std::vector<TRestoreDone> done;
    try {
        const TRunJournal journal(AJournalPath);
        if (AWhileRunning) {
            // The lambda borrows the configuration, the journal and the options. They outlive this
            // future, whose destructor waits for the thread even when AWhileRunning throws.
            std::future<std::vector<TRestoreDone>> restore =
                std::async(std::launch::async, [&] { return RestoreRun(*AConfig, journal, options); });
            // A restore of about 1.2 seconds gives two calls with false, near 0.5 and 1.0 seconds,
            // and then the one with true.
            while (restore.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
                AWhileRunning(false);
            }
            // Comes before get(), which rethrows what the restore threw: the caller can wipe its
            // progress line before a handler below prints.
            AWhileRunning(true);
            done = restore.get();
        } else {
            done = RestoreRun(*AConfig, journal, options);
        }
    } catch (const ERestoreRefused& e) {
        // Handled apart from other exceptions so that a refused request returns 2 and a failed
        // restore 1.
        AErr << e.what() << "\n";
        return TKestrivoCli::kExitUsage;
    } catch (const std::exception& e) {
        AErr << "Geri yükleme başarısız: " << e.what() << "\n";
        return TKestrivoCli::kExitBackupFailed;
    }
    int code = TKestrivoCli::kExitOk;
    for (const TRestoreDone& item : done) {
        const TJournalRecord& record = item.Record;
        const std::string source =
            record.Source == "local" ? "yerel dosya" : "\"" + record.Source + "\" hedefi";
        if (record.Outcome == TRunOutcome::Success) {
            AOut << "Geri yüklendi: " << record.Database << " -> " << record.Target << " (kaynak: " << source
                 << ", " << record.DurationSeconds << " sn)\n";
        } else if (record.Outcome == TRunOutcome::Cancelled) {
            AErr << record.Error << "\n";
            // Cancelling outranks failure in either order: an earlier 1 is overwritten here, and a
            // later failure takes max(130, 1), which stays 130.
            code = TKestrivoCli::kExitCancelled;
        } else {
            AErr << "Geri yükleme başarısız: " << record.Database << " -> " << record.Target << ": "
                 << record.Error << "\n";
            code = std::max(code, static_cast<int>(TKestrivoCli::kExitBackupFailed));
        }
        if (!item.Note.empty()) {
            AOut << item.Note << "\n";
        }
        if (!item.Journaled) {
            AErr << "Geri yükleme geçmişe yazılamadı; ayrıntı günlükte.\n";
        }
    }
    return code;
}

} // namespace cli
