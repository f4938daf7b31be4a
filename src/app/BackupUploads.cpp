/*
 * Sends a finished run's files to the task's destinations and turns the outcome of each copy into
 * the run's final state. UploadRunFiles makes the transports up front, then goes file by file and,
 * within a file, destination by destination. A failed copy is noted and the loop carries on, while
 * a cancel stops both loops. The local file is removed only once its own copies are done, and the
 * run's success is settled after the loops. The bandwidth functions turn the stored settings into
 * the bytes-a-second figure that UploadRunFiles takes.
 */
#include "app/BackupUploads.h"

#include "backup/RunJournal.h"
#include "backup/RunProgress.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/Process.h"
#include "transfer/Transport.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kCategory = "Yedekleme";

} // namespace

// For example "true", "5", "KB/sn" gives 5120, and "true", "5", "MB/sn" gives 5242880.
uint64_t BandwidthBytesPerSecond(const std::string& AOn, const std::string& AValue,
                                 const std::string& AUnit) {
    if (Trim(AOn) != "true") {
        return 0;
    }
    int32_t value = 0;
    if (!TryStrToInt(Trim(AValue), value) || value <= 0) {
        return 0;
    }
    // Every unit text other than "KB/sn" counts as megabytes, an empty one included.
    const uint64_t unit = Trim(AUnit) == "KB/sn" ? 1024 : 1024 * 1024;
    // The product is 64-bit: even the largest int32_t value in megabytes, about 2.25e15 bytes,
    // fits.
    return static_cast<uint64_t>(value) * unit;
}

uint64_t BandwidthLimit(const TConfigManager& AConfig, bool AUpload) {
    return AUpload ? BandwidthBytesPerSecond(AConfig.GetSetting(kUploadLimitOnSetting, "false"),
                                             AConfig.GetSetting(kUploadLimitSetting, "0"),
                                             AConfig.GetSetting(kUploadLimitUnitSetting, "MB/sn"))
                   : BandwidthBytesPerSecond(AConfig.GetSetting(kDownloadLimitOnSetting, "false"),
                                             AConfig.GetSetting(kDownloadLimitSetting, "0"),
                                             AConfig.GetSetting(kDownloadLimitUnitSetting, "MB/sn"));
}

void UploadRunFiles(const std::string& ATaskName, const std::vector<TDestination>& ADestinations,
                    bool AKeepLocal, uint64_t ABytesPerSecond, TBackupResult& AResult) {
    // Leaving here also leaves the local files alone: with no destinations, AKeepLocal false
    // removes nothing.
    if (!AResult.Success || AResult.Cancelled || ADestinations.empty() || AResult.Files.empty()) {
        return;
    }
    // The digests first: a file that does not stay here is never read again.
    FillMissingDigests(AResult);

    // One transport per destination for all the run's files; one that cannot
    // be made fails each of its copies with its reason.
    std::vector<std::unique_ptr<TDestinationTransport>> transports;
    std::vector<std::string> unusable(ADestinations.size());
    for (size_t i = 0; i < ADestinations.size(); ++i) {
        try {
            transports.push_back(MakeTransport(ADestinations[i]));
        } catch (const std::exception& e) {
            // The null keeps transports in step with ADestinations and unusable, which are all
            // read with the same index below.
            transports.push_back(nullptr);
            unusable[i] = e.what();
        }
    }

    TTransferControl control = RunTransferControl();
    control.BytesPerSecond = ABytesPerSecond;
    control.Progress = [](uint64_t ADone) { TRunProgress::Current().SetUploadBytes(ADone); };

    std::vector<std::string> failures;
    bool cancelled = false;
    for (TBackupFileRecord& file : AResult.Files) {
        const fs::path local = PathFromUtf8(file.Path);
        std::error_code error;
        if (file.Size < 0 || !fs::is_regular_file(local, error)) {
            continue; // written by a server out of this machine's sight: nothing here to send
        }
        const std::string name = PathToUtf8(local.filename());
        const std::string key = DestinationObjectKey(ATaskName, name);
        // There is at least one destination, so if this is still true after an uncancelled inner
        // loop, at least one copy was made. With two destinations, one failed copy is enough to
        // make it false and keep the local file.
        bool allThere = true;
        // After a cancel the remaining destinations are not tried and get no upload record.
        for (size_t i = 0; i < ADestinations.size() && !cancelled; ++i) {
            const TDestination& destination = ADestinations[i];
            TUploadRecord upload;
            upload.DestinationID = destination.ID;
            upload.Destination = destination.Name;
            upload.Key = key;
            // The steady clock keeps the duration right when the system time is changed during a
            // copy.
            const auto start = std::chrono::steady_clock::now();
            TRunProgress::Current().BeginUpload(destination.Name, name, static_cast<uint64_t>(file.Size));
            try {
                // Thrown into the catch below, so a destination without a transport gets the same
                // record, log line and failure entry as a copy that broke off, once for each file.
                if (!transports[i]) {
                    throw TTransferError(unusable[i]);
                }
                upload.Location = transports[i]->Location(key);
                LogInfo(kCategory,
                        "\"" + name + "\" " + destination.Name + " hedefine yükleniyor: " + upload.Location);
                transports[i]->Put(local, key, control);
                // Set after Put has returned, so a failed copy's record does not claim the file's
                // size.
                upload.Size = file.Size;
                LogInfo(kCategory, "\"" + name + "\" " + destination.Name + " hedefine yüklendi.");
            } catch (const TTransferCancelled&) {
                // A cancel gets its own catch and is not added to failures: it ends the run as
                // cancelled, not as failed.
                cancelled = true;
                upload.Error = "İptal edildi";
            } catch (const std::exception& e) {
                upload.Error = e.what();
                failures.push_back(destination.Name + ": " + e.what());
                LogWarning(kCategory, "\"" + name + "\" " + destination.Name + " hedefine yüklenemedi",
                           e.what());
            }
            upload.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            // Must come before the push_back, which moves upload and leaves its Error unspecified.
            allThere = allThere && upload.Error.empty();
            file.Uploads.push_back(std::move(upload));
        }
        // Comes before the removal, so the file being copied at the cancel stays here. Files
        // finished earlier may already be gone locally.
        if (cancelled) {
            break;
        }
        if (!AKeepLocal && allThere) {
            fs::remove(local, error);
            // A local file that cannot be removed is a warning and does not fail the run, as its
            // copies are in place; LocalKept is then left as it was.
            if (error) {
                LogWarning(kCategory, "Hedeflere yüklenen yerel yedek silinemedi",
                           file.Path + ": " + error.message());
            } else {
                file.LocalKept = false;
            }
        }
    }
    // Placed after the loop so that a cancelled upload ends its progress display too.
    TRunProgress::Current().EndUploads();

    // A cancel wins over earlier failures: those stay in the files' upload records and the log,
    // but not in ErrorMessage.
    if (cancelled) {
        AResult.Success = false;
        AResult.Cancelled = true;
        AResult.ErrorMessage = "Yedek dosyalarının hedeflere yüklenmesi iptal edildi.";
        LogWarning(kCategory, AResult.ErrorMessage);
        platform::ResetToolControl(); // what runs after the run (a listing) is not cancelled
        return;
    }
    // With a local copy kept, failures leave Success untouched. Without one, if the first of two
    // files uploads and the second fails, the first is removed here, the second stays, and the run
    // fails with that one reason.
    if (!failures.empty() && !AKeepLocal) {
        // Nothing is lost: the file stays here, and the run says so.
        AResult.Success = false;
        std::string message = "Yedek hedeflere yüklenemedi ve yerel kopya saklanmıyor; yüklenemeyen dosyalar "
                              "silinmedi, yerel klasörde duruyor. ";
        for (size_t i = 0; i < failures.size(); ++i) {
            message += (i == 0 ? "" : "; ") + failures[i];
        }
        AResult.ErrorMessage = message;
        LogError(kCategory, message);
    }
}
