/*
 * Holds the decisions behind the restore dialog as functions that keep no state: each answer comes
 * from the journal record, the configuration, the form and the disk at the moment of the call.
 * RestoreSources is the base: RestorableFiles keeps the files for which it finds a source, and
 * RestoreUnavailableReason uses that list for its last check. RestoreOverwrites and
 * RestoreNeedsPassphrase yield the answers that the form's two flags stand for. RestoreFormMissing
 * and RestoreOptionsFor read those flags, and RestoreEndOf words the result.
 */
#include "app/RestoreChoices.h"

#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kSealedEnding = ".age";

// The journal's word is not enough: the file may have been deleted since the run, so the disk is
// asked too. A path that cannot be examined counts as not there.
bool LocalFileThere(const TBackupFileRecord& AFile) {
    std::error_code ec;
    return AFile.LocalKept && !AFile.Path.empty() && fs::is_regular_file(PathFromUtf8(AFile.Path), ec);
}

std::string SourceText(const std::string& ASource) {
    return ASource == "local" ? "yerel dosya" : "\"" + ASource + "\" hedefi";
}

std::string FirstLine(const std::string& AText) {
    const size_t end = AText.find('\n');
    return Trim(end == std::string::npos ? AText : AText.substr(0, end));
}

} // namespace

// Destinations are looked up by the ID in the upload record, and the name comes from today's
// configuration. A destination renamed since the run is therefore offered under its present name.
std::vector<TRestoreSource> RestoreSources(const TBackupFileRecord& AFile, const TConfigManager& AConfig) {
    std::vector<TRestoreSource> sources;
    if (LocalFileThere(AFile)) {
        sources.push_back({"", "Yerel dosya: " + AFile.Path});
    }
    for (const TUploadRecord& upload : AFile.Uploads) {
        const TDestination* destination = AConfig.GetDestination(upload.DestinationID);
        // The null test also guards the uses of destination below.
        if (!upload.Error.empty() || destination == nullptr) {
            continue;
        }
        // From holds just the name, so two entries with the same name could not be told apart; the
        // first one stands for both.
        const bool listed = std::any_of(sources.begin(), sources.end(), [&](const TRestoreSource& ASource) {
            return ASource.From == destination->Name;
        });
        if (!listed) {
            sources.push_back({destination->Name, "Hedef: " + destination->Name});
        }
    }
    return sources;
}

std::vector<TBackupFileRecord> RestorableFiles(const TJournalRecord& ARun, const TConfigManager& AConfig) {
    std::vector<TBackupFileRecord> files;
    for (const TBackupFileRecord& file : ARun.Files) {
        if (!RestoreSources(file, AConfig).empty()) {
            files.push_back(file);
        }
    }
    return files;
}

// The order of the checks matters. The row must be known before its Restore is read, and a run
// that wrote no files is told apart from one whose files can no longer be found.
std::string RestoreUnavailableReason(const TJournalRecord& ARun, const TConfigManager& AConfig) {
    const TEngineRow* row = EngineRowByKey(ARun.Engine);
    if (row == nullptr) {
        return "Çalıştırmanın veritabanı türü bilinmiyor: " + ARun.Engine;
    }
    if (row->Restore == nullptr) {
        return std::string(row->DisplayName) + " için geri yükleme henüz yok; yedek dosyası veritabanının "
                                               "kendi araçlarıyla geri yüklenebilir.";
    }
    if (ARun.Files.empty()) {
        return "Bu çalıştırmanın geri yüklenecek yedek dosyası yok.";
    }
    if (AConfig.GetTask(ARun.TaskID) == nullptr) {
        return "Çalıştırmanın görevi (\"" + ARun.TaskName +
               "\") artık yok; sunucunun bağlantı bilgileri bulunamadı.";
    }
    if (RestorableFiles(ARun, AConfig).empty()) {
        return "Yedek dosyası ne bu makinede ne de bir hedefte bulunuyor (silinmiş ya da taşınmış olabilir).";
    }
    return {};
}

TRestoreTargetKind RestoreTargetKindOf(const TJournalRecord& ARun) {
    const TEngineRow* row = EngineRowByKey(ARun.Engine);
    return row == nullptr ? TRestoreTargetKind::Database : row->RestoreTarget;
}

std::string ProposedRestoreTarget(TRestoreTargetKind AKind, const TBackupFileRecord& AFile, TDateTime ATime) {
    if (AKind == TRestoreTargetKind::Folder) {
        return {};
    }
    return DefaultRestoreTarget(AFile.Database, ATime, AKind == TRestoreTargetKind::File);
}

bool RestoreOverwrites(TRestoreTargetKind AKind, const std::string& ATarget, const TBackupFileRecord& AFile,
                       const std::vector<std::string>& AExisting) {
    // Trimmed here as in RestoreFormMissing and RestoreOptionsFor, so the three judge the same
    // target.
    const std::string target = Trim(ATarget);
    if (target.empty()) {
        return false;
    }
    std::error_code ec;
    switch (AKind) {
    case TRestoreTargetKind::Database:
        return target == AFile.Database ||
               std::find(AExisting.begin(), AExisting.end(), target) != AExisting.end();
    case TRestoreTargetKind::File:
        // The original's path counts even when this machine cannot see it, as with a file on a
        // remote server; the disk check covers other files here.
        return target == AFile.Database || fs::exists(PathFromUtf8(target), ec);
    case TRestoreTargetKind::Folder: {
        std::string name = PathToUtf8(PathFromUtf8(AFile.Path).filename());
        // The ending is cut because the name looked for is that of the unsealed file: for
        // "dump.rdb.age" it is "dump.rdb" in the chosen folder.
        if (EndsWith(name, kSealedEnding)) {
            name.resize(name.size() - std::string(kSealedEnding).size());
        }
        return fs::exists(PathFromUtf8(target) / PathFromUtf8(name), ec);
    }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration's three.
    return false;
}

bool RestoreNeedsPassphrase(const TBackupFileRecord& AFile, bool ARemembered) {
    return EndsWith(AFile.Path, kSealedEnding) && !ARemembered;
}

// One thing is reported at a time, in the order target, confirmation, passphrase.
std::string RestoreFormMissing(const TRestoreForm& AForm) {
    const std::string target = Trim(AForm.Target);
    if (target.empty()) {
        return "Geri yüklenecek yeri girin.";
    }
    // Confirm is compared untrimmed with the trimmed target: for the target "Sales", typing "Sales
    // " is refused.
    if (AForm.Overwrites && AForm.Confirm != target) {
        return "\"" + target + "\" zaten var; üzerine yazmak için adını onay alanına aynen yazın.";
    }
    if (AForm.NeedsPassphrase && AForm.Passphrase.empty()) {
        return "Yedek şifreli: şifreleme parolasını girin.";
    }
    return {};
}

TRestoreOptions RestoreOptionsFor(const TJournalRecord& ARun, const TBackupFileRecord& AFile,
                                  const TRestoreForm& AForm, const std::string& AFrom,
                                  const std::optional<std::string>& ARemembered) {
    TRestoreOptions options;
    options.RunID = ARun.RunID;
    options.Database = AFile.Database;
    options.Target = Trim(AForm.Target);
    // The permission to overwrite carries the target's name, not a bare yes, and is left at its
    // default when nothing would be overwritten.
    if (AForm.Overwrites) {
        options.Overwrite = options.Target;
    }
    options.From = AFrom;
    // A typed passphrase goes before the remembered one, so the user can override a kept one that
    // does not fit this file. With neither, the option stays unset.
    if (!AForm.Passphrase.empty()) {
        options.Passphrase = AForm.Passphrase;
    } else if (ARemembered) {
        options.Passphrase = ARemembered;
    }
    return options;
}

// The last entry alone decides the message; earlier ones are not looked at.
TRestoreEnd RestoreEndOf(const std::vector<TRestoreDone>& ADone) {
    TRestoreEnd end;
    if (ADone.empty()) {
        end.Text = "Geri yüklenecek bir şey bulunamadı.";
        return end;
    }
    const TRestoreDone& last = ADone.back();
    const TJournalRecord& record = last.Record;
    // The target stands alone when the record names no database.
    const std::string what = record.Database.empty()
                                 ? "\"" + record.Target + "\""
                                 : "\"" + record.Database + "\" → \"" + record.Target + "\"";
    std::vector<std::string> details;
    if (record.Outcome == TRunOutcome::Success) {
        end.Success = true;
        end.Text = "Geri yükleme tamamlandı: " + what + " (kaynak: " + SourceText(record.Source) + ").";
    } else if (record.Outcome == TRunOutcome::Cancelled) {
        end.Cancelled = true;
        // The headline takes one line of the error, and the whole text goes to the details.
        end.Text = FirstLine(record.Error);
        details.push_back(record.Error);
    } else {
        end.Text = "Geri yükleme başarısız: " + what + ": " + FirstLine(record.Error);
        details.push_back(record.Error);
    }
    if (!last.Note.empty()) {
        details.push_back(last.Note);
    }
    if (!last.Journaled) {
        details.push_back("Geri yükleme geçmişe yazılamadı; ayrıntı günlükte.");
    }
    for (const std::string& detail : details) {
        // Keeps a one-line cancel reason from appearing twice, since its first line is already the
        // whole Text. A failure's reason does get repeated below, because the headline puts words
        // in front of it.
        if (detail != end.Text) {
            // A blank line separates the details, with none before the first.
            end.Details += (end.Details.empty() ? "" : "\n\n") + detail;
        }
    }
    return end;
}
