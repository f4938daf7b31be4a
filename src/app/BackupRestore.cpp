/*
 * Restores the backup files of one journaled run and records each attempt in the run journal.
 * RestoreRun resolves the run, its engine and its task, refuses options that do not fit, then
 * takes the chosen files in turn. For each, RestoreBackupFile picks a source, has PreparedFile
 * download, check and open the file, and passes the result to the engine row's restore function.
 * Digests are compared before that hand-over, so a mismatch ends the attempt with the server
 * untouched. Errors rise as exceptions to RestoreRun's loop, which turns them into the record's
 * outcome and stops there.
 */
#include "app/BackupRestore.h"

#include "app/BackupUploads.h"
#include "backup/ClientTool.h"
#include "backup/EngineTable.h"
#include "backup/RunProgress.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/Guid.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "security/AgeFormat.h"
#include "security/SealKeys.h"
#include "transfer/Transport.h"

#include <chrono>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kCategory = "Geri Yükleme";
// Tested against the journaled path, and cut from it to get the name the engine is told.
const char* const kSealedEnding = ".age";

// A run ID as the user may type it: braces optional, letters in either case.
std::string RunKey(const std::string& AID) {
    // " {ab-12} " becomes "AB-12". "{}" becomes an empty key, which RestoreRun refuses.
    std::string key = Trim(AID);
    if (key.size() >= 2 && key.front() == '{' && key.back() == '}') {
        key = key.substr(1, key.size() - 2);
    }
    return AsciiUpperCase(key);
}

// Where a file's copy is fetched from.
struct TFileSource {
    std::string Name = "local"; // "local", or the destination's name
    // Null means the local file. Otherwise it points into TRestoreSources::Destinations, so that
    // vector must outlive this and stay unchanged.
    const TDestination* Destination = nullptr;
    std::string Key;
};

const TDestination* DestinationWithID(const TRestoreSources& ASources, const std::string& AID) {
    for (const TDestination& destination : ASources.Destinations) {
        if (destination.ID == AID) {
            return &destination;
        }
    }
    return nullptr;
}

// Settles the source before anything is fetched. A destination asked for by name is the only one
// considered; without a name the local file comes first, then the uploads in their journaled
// order. Raises EKestrivoError when none of these has the file.
TFileSource ChooseSource(const TRestoreSources& ASources, const TBackupFileRecord& AFile, bool ALocalGone,
                         const std::string& AFrom) {
    auto copyAt = [&](const TDestination& ADestination) -> const TUploadRecord* {
        for (const TUploadRecord& upload : AFile.Uploads) {
            // A failed upload to this destination is passed over, so a later successful record for
            // the same destination is still found.
            if (upload.DestinationID == ADestination.ID && upload.Error.empty()) {
                return &upload;
            }
        }
        return nullptr;
    };
    // Asking by name wins even when the local file is present, and there is no falling back: an
    // unknown name or a missing copy is an error.
    if (!AFrom.empty()) {
        const TDestination* destination = nullptr;
        for (const TDestination& candidate : ASources.Destinations) {
            if (SameTextAscii(Trim(candidate.Name), Trim(AFrom))) {
                destination = &candidate;
                break;
            }
        }
        if (destination == nullptr) {
            throw EKestrivoError("\"" + AFrom + "\" adında bir hedef yok.");
        }
        const TUploadRecord* upload = copyAt(*destination);
        if (upload == nullptr) {
            throw EKestrivoError("Bu yedeğin \"" + destination->Name +
                                 "\" hedefinde kopyası yok: " + AFile.Path);
        }
        return {destination->Name, destination, upload->Key};
    }
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent and the search goes on
    // to the destinations instead of raising.
    if (AFile.LocalKept && !ALocalGone && fs::is_regular_file(PathFromUtf8(AFile.Path), ec)) {
        return {};
    }
    // The first destination, in the order the run tried them, whose copy got there and that is still set up.
    for (const TUploadRecord& upload : AFile.Uploads) {
        // Matched by ID, so a destination renamed since the run is still found; one removed since
        // is skipped.
        const TDestination* destination = DestinationWithID(ASources, upload.DestinationID);
        if (upload.Error.empty() && destination != nullptr) {
            return {destination->Name, destination, upload.Key};
        }
    }
    throw EKestrivoError("Yedek dosyası ne bu makinede ne de bir hedefte bulunuyor: " + AFile.Path);
}

// Fetches the destination's copy into AFile within the download limit,
// its bytes shown as the run's progress.
void Download(const TRestoreSources& ASources, const TFileSource& ASource, const TBackupFileRecord& AFile,
              const std::string& ALocal) {
    // A negative size means the run could not see the file's size; it is shown as 0, since the
    // cast would turn -1 into a huge total.
    TRunProgress::Current().BeginUpload(ASource.Name, PathToUtf8(PathFromUtf8(AFile.Path).filename()),
                                        AFile.Size > 0 ? static_cast<uint64_t>(AFile.Size) : 0);
    TTransferControl control = RunTransferControl();
    control.BytesPerSecond = ASources.DownloadLimit;
    control.Progress = [](uint64_t ADone) { TRunProgress::Current().SetUploadBytes(ADone); };
    try {
        // Each way out of this try, the two catches and the normal end, closes the upload display
        // opened above.
        MakeTransport(*ASource.Destination)->Get(ASource.Key, PathFromUtf8(ALocal), control);
    } catch (const TTransferCancelled&) {
        TRunProgress::Current().EndUploads();
        throw EKestrivoError("Geri yükleme iptal edildi; indirilen dosya silindi.");
    } catch (const std::exception& e) {
        TRunProgress::Current().EndUploads();
        throw EKestrivoError("Yedek \"" + ASource.Name + "\" hedefinden indirilemedi: " + e.what());
    }
    TRunProgress::Current().EndUploads();
}

// Gives a read failure the same exception type as the other restore errors. The result is compared
// as text, so its hex form must stay the one the journal was written with.
std::string FileDigest(const std::string& AFile) {
    try {
        return platform::Sha256Hex(platform::Sha256OfFile(PathFromUtf8(AFile)));
    } catch (const std::exception& e) {
        throw EKestrivoError("Yedek dosyası okunamadı: " + std::string(e.what()));
    }
}

// The plain file of one journaled file, checked, ready for the engine; what
// it fetched or opened lives in AWork and goes with it.
std::string PreparedFile(const TRestoreSources& ASources, const TBackupFileRecord& AFile,
                         const TFileSource& ASource, std::vector<std::unique_ptr<TPrivateWorkFile>>& AWork,
                         std::string& ANote) {
    // A local backup is used where it lies, not copied, so it must not be changed or removed here.
    std::string file = AFile.Path;
    if (ASource.Destination != nullptr) {
        // The caller owns the list, so the work file outlives this function and is still there
        // while the engine reads it.
        AWork.push_back(std::make_unique<TPrivateWorkFile>());
        file = AWork.back()->Path();
        std::error_code ec;
        fs::remove(PathFromUtf8(file), ec); // the transport writes it whole or not at all
        Download(ASources, ASource, AFile, file);
    }
    // Before anything reaches a server: the file is the one the run wrote.
    if (AFile.Sha256.empty()) {
        // A missing digest does not stop the restore; the note tells the user that this check was
        // not made.
        ANote =
            "Çalıştırma kaydında bu dosyanın SHA-256 özeti yok; dosya yalnızca veritabanının kendi aracıyla "
            "denetlendi.";
    } else if (const std::string digest = FileDigest(file); digest != AFile.Sha256) {
        // For a sealed file this digest covers the sealed bytes, so damage is found before any
        // attempt to open it.
        throw EKestrivoError("Yedek dosyası çalıştırma kaydındakiyle aynı değil (SHA-256 farklı: kayıtta " +
                             AFile.Sha256 + ", dosyada " + digest +
                             "); dosya bozulmuş ya da değiştirilmiş. Geri yükleme yapılmadı, sunucuya "
                             "dokunulmadı.");
    }
    // The journaled path decides, because a downloaded copy sits under the work file's own name.
    if (!EndsWith(AFile.Path, kSealedEnding)) {
        return file;
    }
    if (!ASources.Passphrase) {
        throw EKestrivoError("Yedek şifreli (.age): açmak için şifreleme parolası gerekli (--passphrase-env "
                             "<DEĞİŞKEN>, ya da Ayarlar'da \"Şifreleme parolasını cihazda hatırla\").");
    }
    TAgeKeys keys;
    keys.Passphrase = *ASources.Passphrase;
    const TSealKeys sealKeys(ASources.KeyFolder.empty() ? TSealKeys::DefaultFolder() : ASources.KeyFolder);
    // The passphrase is offered on its own as well, so the stored key is added only when there is
    // one.
    if (sealKeys.Exists()) {
        keys.Identities.push_back(sealKeys.Identity(*ASources.Passphrase));
    }
    // A second work file: a sealed copy from a destination needs one for the download and one for
    // the opened content.
    AWork.push_back(std::make_unique<TPrivateWorkFile>());
    const std::string plain = AWork.back()->Path();
    std::error_code ec;
    fs::remove(PathFromUtf8(plain), ec); // AgeOpenFile never replaces a file
    AgeOpenFile(PathFromUtf8(file), PathFromUtf8(plain), keys);
    // Compares the opened content with what the run recorded before sealing; a record without that
    // digest skips this.
    if (!AFile.PlainSha256.empty() && FileDigest(plain) != AFile.PlainSha256) {
        throw EKestrivoError("Şifreli yedeğin içindeki dosya çalıştırma kaydındakiyle aynı değil (SHA-256 "
                             "farklı). Geri yükleme yapılmadı, sunucuya dokunulmadı.");
    }
    return plain;
}

// A cancelled restore's message: the tools' cancel text speaks of a backup,
// so it gives way to the restore's own; what the engine removed follows.
std::string CancelledRestoreText(const std::string& AError) {
    std::string rest = AError;
    // At most one tool text is cut off. With kCancelledText followed by " X", the rest is "X" and
    // the result is "Geri yükleme iptal edildi. X".
    for (const char* text : {kInterruptedText, kCancelledText}) {
        if (StartsWith(rest, text)) {
            rest = Trim(rest.substr(std::string(text).size()));
            break;
        }
    }
    // Download's own cancel message starts this way and is returned as it is; otherwise the
    // heading would appear twice.
    if (StartsWith(rest, "Geri yükleme iptal")) {
        return rest;
    }
    const std::string head = platform::InterruptRequested()
                                 ? "Geri yükleme iptal edildi: program kesildi (Ctrl-C ya da SIGTERM)."
                                 : "Geri yükleme iptal edildi.";
    return rest.empty() ? head : head + " " + rest;
}

} // namespace

std::string RestoreBackupFile(const TRestoreSources& ASources, const TEngineRow& ARow,
                              const TConnectionInfo& AConnection, const TBackupFileRecord& AFile,
                              const TFileRestoreTarget& ATarget, std::string& ASource) {
    const TFileSource source = ChooseSource(ASources, AFile, ATarget.LocalGone, ATarget.From);
    // Set before the file is prepared, so a failed download or digest check still leaves the
    // source in the caller's record.
    ASource = source.Name;
    // Must live until ARow.Restore returns; leaving the function, by return or exception, then
    // destroys the work files.
    std::vector<std::unique_ptr<TPrivateWorkFile>> work;
    std::string note;
    TRestoreRequest request;
    request.Connection = AConnection;
    request.File = PreparedFile(ASources, AFile, source, work, note);
    // The engine gets the journaled name beside the real path, which may be a work file's.
    // "shop.bak.age" is passed as "shop.bak".
    request.FileName = AFile.Path;
    if (EndsWith(request.FileName, kSealedEnding)) {
        request.FileName.resize(request.FileName.size() - std::string(kSealedEnding).size());
    }
    request.Database = AFile.Database;
    request.Target = ATarget.Target;
    request.Overwrite = ATarget.Overwrite;
    const std::string said = ARow.Restore(request);
    return note.empty() ? said : said.empty() ? note : note + "\n" + said;
}

std::string DefaultRestoreTarget(const std::string& ADatabase, TDateTime ATime, bool AIsFile) {
    const std::string suffix = "_geri_" + FormatDateTime("yyyymmdd_hhnn", ATime);
    if (!AIsFile) {
        return ADatabase + suffix;
    }
    // Text, not this system's paths: the file may be on a server of another
    // system, so its folder keeps the separator it was written with.
    const size_t cut = ADatabase.find_last_of("/\\");
    // Keeps the separator at the end, so folder and name joined again give ADatabase exactly;
    // without a separator the folder is empty.
    const std::string folder = cut == std::string::npos ? std::string() : ADatabase.substr(0, cut + 1);
    const std::string name = ADatabase.substr(folder.size());
    const size_t dot = name.find_last_of('.');
    // A dot at the very start is no ending. "C:\db\shop.gdb" gives "C:\db\shop", the suffix, then
    // ".gdb"; "shop" gives "shop", the suffix, then ".fdb".
    const bool hasEnding = dot != std::string::npos && dot > 0;
    return folder + (hasEnding ? name.substr(0, dot) : name) + suffix +
           (hasEnding ? name.substr(dot) : ".fdb");
}

std::vector<TRestoreDone> RestoreRun(const TConfigManager& AConfig, const TRunJournal& AJournal,
                                     const TRestoreOptions& AOptions) {
    const std::string key = RunKey(AOptions.RunID);
    const std::vector<TJournalRecord> runs =
        AJournal.ReadNewest(1, [&](const TJournalRecord& ARun) { return RunKey(ARun.RunID) == key; }).Records;
    // The empty key is refused separately because it would match a record whose own run ID is
    // empty.
    if (key.empty() || runs.empty()) {
        throw ERestoreRefused("Çalıştırma bulunamadı: " + AOptions.RunID +
                              " (kimlikleri \"kestrivo-cli history --json\" gösterir).");
    }
    const TJournalRecord& run = runs.front();
    const TEngineRow* row = EngineRowByKey(run.Engine);
    if (row == nullptr) {
        throw ERestoreRefused("Çalıştırmanın veritabanı türü bilinmiyor: " + run.Engine);
    }
    if (row->Restore == nullptr) {
        throw ERestoreRefused(
            std::string(row->DisplayName) +
            " için geri yükleme henüz yok; yedek dosyası veritabanının kendi araçlarıyla geri "
            "yüklenebilir.");
    }
    // Connection details come from the task as stored now, not from the run, so the restore uses
    // its current settings.
    const TBackupTask* task = AConfig.GetTask(run.TaskID);
    if (task == nullptr) {
        throw ERestoreRefused("Çalıştırmanın görevi (\"" + run.TaskName +
                              "\") artık yok; sunucunun bağlantı bilgileri bulunamadı.");
    }
    std::vector<TBackupFileRecord> files;
    std::string names;
    for (const TBackupFileRecord& file : run.Files) {
        // Collects every database of the run, chosen or not, for the error messages below.
        names += (names.empty() ? "" : ", ") + file.Database;
        if (AOptions.Database.empty() || file.Database == AOptions.Database) {
            files.push_back(file);
        }
    }
    if (files.empty()) {
        throw ERestoreRefused(run.Files.empty() ? "Bu çalıştırmanın geri yüklenecek yedek dosyası yok."
                                                : "Bu çalıştırmada \"" + AOptions.Database +
                                                      "\" veritabanının yedeği yok; olanlar: " + names);
    }
    // One target cannot serve several files: each would be restored onto the same place.
    if (files.size() > 1 && (!AOptions.Target.empty() || !AOptions.Overwrite.empty())) {
        throw ERestoreRefused("Çalıştırmada birden çok veritabanı var (" + names +
                              "); hedef adı verirken --database ile birini seçin.");
    }
    // Either option alone is enough; given together they must be equal, which lets the loop below
    // take whichever is set.
    if (!AOptions.Target.empty() && !AOptions.Overwrite.empty() && AOptions.Target != AOptions.Overwrite) {
        throw ERestoreRefused("--to ve --overwrite aynı hedefi adlandırmalı.");
    }
    if (row->RestoreTarget == TRestoreTargetKind::Folder && AOptions.Target.empty() &&
        AOptions.Overwrite.empty()) {
        throw ERestoreRefused(std::string(row->DisplayName) +
                              " yedeği çalışan sunucunun üzerine yüklenmez: anlık görüntünün kopyalanacağı "
                              "klasörü --to <klasör> ile verin.");
    }
    // The files retention has deleted since are not there to take.
    std::set<std::string> gone;
    // A run can have several retention records, one for each pass that removed some of its files,
    // so their paths are gathered together. Only the local file is ruled out by this; copies at
    // destinations are still tried.
    for (const TJournalRecord& deletion :
         AJournal
             .ReadNewest(
                 0, [&](const TJournalRecord& ARecord) { return ARecord.DeletedRunID == run.RunID; }, 0,
                 kRetentionKind)
             .Records) {
        for (const TBackupFileRecord& file : deletion.Files) {
            gone.insert(file.Path);
        }
    }

    TRestoreSources sources;
    sources.Destinations = AConfig.Destinations();
    sources.DownloadLimit = BandwidthLimit(AConfig, false);
    sources.Passphrase = AOptions.Passphrase;
    sources.KeyFolder = AOptions.KeyFolder;

    // Done once, ahead of the loop, so that a cancel during any file is still seen by the catch
    // below.
    platform::ResetToolControl();
    TRunProgress& progress = TRunProgress::Current();
    progress.Begin("Geri yükleme: " + run.TaskName, files.size());
    std::vector<TRestoreDone> done;
    for (size_t i = 0; i < files.size(); ++i) {
        const TBackupFileRecord& file = files[i];
        TRestoreDone item;
        TJournalRecord& record = item.Record;
        record.Kind = kRestoreKind;
        // The restore has an ID of its own; RestoredRunID links it to the backup run.
        record.RunID = platform::NewGuidString();
        record.RestoredRunID = run.RunID;
        record.TaskID = run.TaskID;
        record.TaskName = run.TaskName;
        record.Engine = row->Key;
        record.Database = file.Database;
        // With only Overwrite set to "Sales" the target is "Sales"; with neither option each file
        // gets a new timestamped name.
        record.Target =
            !AOptions.Target.empty() ? AOptions.Target
            : !AOptions.Overwrite.empty()
                ? AOptions.Overwrite
                : DefaultRestoreTarget(file.Database, Now(), row->RestoreTarget == TRestoreTargetKind::File);
        record.Start = Now();
        // The duration uses the steady clock, as Start and End would be off if the system time
        // were changed; it is cut to whole seconds, so 59.9 gives 59.
        const auto started = std::chrono::steady_clock::now();
        progress.BeginDatabase(i + 1, file.Database, std::string());
        LogInfo(kCategory, "Geri yükleme başladı: " + file.Database + " -> " + record.Target, file.Path);
        try {
            TFileRestoreTarget target;
            target.Target = record.Target;
            // Giving only the target leaves this false, so the engine is told to overwrite only
            // when the user named the target through Overwrite.
            target.Overwrite = !AOptions.Overwrite.empty() && AOptions.Overwrite == record.Target;
            target.From = AOptions.From;
            target.LocalGone = gone.count(file.Path) != 0;
            item.Note = RestoreBackupFile(sources, *row, task->ConnectionInfo(), file, target, record.Source);
            record.Outcome = TRunOutcome::Success;
        } catch (const std::exception& e) {
            record.Error = e.what();
            // The cancel state decides, not the exception's type, because a stopped tool may
            // surface as an ordinary error.
            record.Outcome = platform::ToolsCancelled() ? TRunOutcome::Cancelled : TRunOutcome::Failure;
            if (record.Outcome == TRunOutcome::Cancelled) {
                record.Error = CancelledRestoreText(record.Error);
            }
        }
        progress.EndDatabase();
        record.End = Now();
        record.DurationSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
                .count();
        if (record.Outcome == TRunOutcome::Success) {
            LogInfo(kCategory, "Geri yükleme tamamlandı: " + file.Database + " -> " + record.Target,
                    "kaynak: " + record.Source);
        } else {
            LogError(kCategory, "Geri yükleme başarısız: " + file.Database + " -> " + record.Target,
                     record.Error);
        }
        // A journal failure does not change the restore's outcome; Journaled stays false for the
        // caller to see.
        try {
            AJournal.Append(record);
            item.Journaled = true;
        } catch (const std::exception& e) {
            LogError(kCategory, "Geri yükleme çalışma günlüğüne yazılamadı", e.what());
        }
        // Read before the move below, since record refers into item.
        const bool stop = record.Outcome != TRunOutcome::Success;
        done.push_back(std::move(item));
        if (stop) {
            break;
        }
    }
    progress.End();
    return done;
}
