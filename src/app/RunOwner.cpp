#include "app/RunOwner.h"

#include "backup/BackupFiles.h"
#include "backup/ClientTool.h"
#include "backup/MySqlBackup.h"

#include "app/BackupCompletion.h"
#include "app/BackupRetention.h"
#include "app/BackupSealing.h"
#include "app/BackupUploads.h"
#include "app/RestoreTest.h"
#include "backup/BackupEngine.h"
#include "backup/EngineTable.h"
#include "backup/RunJournal.h"
#include "backup/RunProgress.h"
#include "backup/SchedulerUnit.h"
#include "backup/SqlServerBackup.h"
#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/Guid.h"
#include "platform/Process.h"
#include "security/SealKeys.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

const char* const kCategory = "Yedekleme";

} // namespace

void ApplyToolSettings(const TConfigManager& AConfig) {
    platform::SetLowToolPriority(AConfig.GetSetting(kBackgroundModeSetting, "true") == "true");
    SetBackupRateLimit(SpeedLimitBytesPerSecond(AConfig.GetSetting(kSpeedLimitSetting, "0")));
}

uint64_t SpeedLimitBytesPerSecond(const std::string& AText) {
    const std::string text = Trim(AText);
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0; // the settings page takes digits only; anything else is no limit
    }
    return std::stoull(text) * 1024 * 1024;
}

const char* RunTriggerKey(TRunTrigger ATrigger) {
    switch (ATrigger) {
    case TRunTrigger::Manual:
        return "manual";
    case TRunTrigger::Scheduled:
        return "scheduled";
    case TRunTrigger::Cli:
        return "cli";
    }
    return "manual";
}

struct TRunOwner::TState {
    TConfigManager* Config = nullptr;
    std::string JournalPath; // fixed before the first run
    std::filesystem::path SealKeysFolder = TSealKeys::DefaultFolder();
    std::filesystem::path SealMarkerFolder = SealingMarkerFolder();
    std::function<std::optional<std::string>()> Passphrase; // asked on the stores' thread
    std::mutex Lock;
    struct TStepEntry {
        std::string Name;
        TStep Step;
    };
    std::vector<TStepEntry> Steps;
    std::map<int, TListener> Listeners;
    int NextListener = 1;
    TRunRecord Current; // the run going on; its steps fill it on the worker
    bool Detached = false;
    std::atomic<bool> Restoring{false};

    void AfterRun(const std::shared_ptr<TState>& ASelf, const TBackupTask& ATask, TBackupResult& AResult,
                  const TBackupEngine::TOnMain& AOnMain);
    void Finished(const TBackupResult& AResult);
};

void TRunOwner::TState::AfterRun(const std::shared_ptr<TState>& ASelf, const TBackupTask& ATask,
                                 TBackupResult& AResult, const TBackupEngine::TOnMain& AOnMain) {
    std::vector<TStepEntry> steps;
    TRunRecord record;
    {
        std::lock_guard<std::mutex> guard(Lock);
        steps = Steps;
        record = Current;
    }
    record.Result = AResult;
    TStepContext context{ATask, record, [ASelf, AOnMain](const std::function<void()>& AFn) {
                             AOnMain([ASelf, AFn] {
                                 // On the stores' thread, where Detached is set.
                                 if (!ASelf->Detached) {
                                     AFn();
                                 }
                             });
                         }};
    for (const TStepEntry& entry : steps) {
        try {
            entry.Step(context);
        } catch (const std::exception& e) {
            LogError(kCategory, "Yedekleme sonrası adım tamamlanamadı: " + entry.Name, e.what());
        }
    }
    AResult = record.Result;
    std::lock_guard<std::mutex> guard(Lock);
    Current = std::move(record);
}

void TRunOwner::TState::Finished(const TBackupResult& AResult) {
    if (Detached) {
        return;
    }
    TRunRecord record;
    std::vector<TListener> listeners;
    {
        std::lock_guard<std::mutex> guard(Lock);
        record = Current;
        for (const auto& [id, listener] : Listeners) {
            listeners.push_back(listener);
        }
    }
    record.Result = AResult;
    for (const TListener& listener : listeners) {
        listener(record);
    }
}

std::string DefaultRunJournalPath() {
    if (GlobalLogger != nullptr) {
        return JournalPathBeside(GlobalLogger->LogFile());
    }
    return GetAppPath("Logs\\runs.jsonl");
}

TRunOwner::TRunOwner(TBackupEngine& AEngine, TConfigManager& AConfig, const std::string& AJournalPath)
    : FEngine(AEngine), FState(std::make_shared<TState>()) {
    FState->Config = &AConfig;
    FState->JournalPath = AJournalPath.empty() ? DefaultRunJournalPath() : AJournalPath;
    try {
        TRunJournal(FState->JournalPath).ImportFoundBackups(AConfig.GetAllTasks());
    } catch (const std::exception& e) {
        LogError("Geçmiş", "Önceki yedekler geçmişe aktarılamadı", e.what());
    }

    // A sealed task's files sealed and the plain ones removed, first, so the
    // log, the journal and the mail tell of what is kept.
    AddStep("seal", [state = FState.get()](TStepContext& AContext) {
        if (!AContext.Task.EncryptBackup()) {
            return;
        }
        SealRunFiles(AContext.Record.Result, TSealKeys(state->SealKeysFolder));
        UnmarkSealingRun(AContext.Task, state->SealMarkerFolder);
    });
    // Each kept file copied to the task's destinations, once sealed (only the
    // sealed file ever leaves the machine) and before the outcome is told.
    // The destinations are the stored ones as they are now; one deleted
    // meanwhile is passed over.
    AddStep("upload", [state = FState.get()](TStepContext& AContext) {
        if (AContext.Task.Destinations().empty()) {
            return;
        }
        std::vector<TDestination> destinations;
        uint64_t limit = 0;
        AContext.OnMain([&] {
            for (const std::string& id : AContext.Task.Destinations()) {
                if (const TDestination* destination = state->Config->GetDestination(id)) {
                    destinations.push_back(*destination);
                }
            }
            limit = BandwidthLimit(*state->Config, true);
        });
        UploadRunFiles(AContext.Record.TaskName, destinations, AContext.Task.KeepLocal(), limit,
                       AContext.Record.Result);
    });
    // The task's test restore, when due: after the copies (a file no longer
    // kept here is fetched from a destination) and before the outcome is
    // told, so a test that failed makes the logged, journaled and mailed run
    // a warning.
    AddStep("restore-test", [state = FState.get()](TStepContext& AContext) {
        TBackupResult& result = AContext.Record.Result;
        if (AContext.Task.RestoreTest() == TRestoreTestMode::Off || !result.Success || result.Cancelled) {
            return;
        }
        if (!RestoreTestDue(AContext.Task, TRunJournal(state->JournalPath), Now())) {
            LogInfo("Geri Yükleme Testi",
                    "Haftalık geri yükleme testi bu çalıştırmada yapılmadı: son başarılı "
                    "test bir haftadan yeni.");
            return;
        }
        TRestoreSources sources;
        sources.KeyFolder = state->SealKeysFolder;
        AContext.OnMain([&] {
            sources.Destinations = state->Config->Destinations();
            sources.DownloadLimit = BandwidthLimit(*state->Config, false);
            if (AContext.Task.EncryptBackup() && state->Passphrase) {
                sources.Passphrase = state->Passphrase();
            }
        });
        TestRestoreRunFiles(AContext.Task, sources, result);
    });
    // The outcome's log entry.
    AddStep("log", [](TStepContext& AContext) { LogBackupOutcome(AContext.Record.Result); });
    // The task's last and next run, stored; the task found again by its ID,
    // since it may have been renamed or deleted while the engine worked on
    // its own copy.
    AddStep("record", [state = FState.get()](TStepContext& AContext) {
        AContext.OnMain([&] {
            TBackupTask* task = state->Config->GetTask(AContext.Record.TaskID);
            if (task == nullptr) {
                AContext.Record.TaskGone = true;
                return;
            }
            AContext.Record.TaskName = task->TaskName();
            try {
                RecordBackupRun(*state->Config, *task, AContext.Record.Result);
                AContext.Record.Recorded = true;
            } catch (const std::exception& e) {
                AContext.Record.SaveError = e.what();
                LogError("Konfigürasyon", "Görevin yedekleme zamanları kaydedilemedi", e.what());
            }
        });
    });
    // The run's line in the journal, with the digest of every kept file the
    // engine did not hash on its way (read once, here on the worker); before
    // the mail, which lists the files with their digests.
    AddStep("journal", [state = FState.get()](TStepContext& AContext) {
        TBackupResult& result = AContext.Record.Result;
        if (std::string reason = FillMissingDigests(result); !reason.empty()) {
            LogWarning(kCategory, "Yedek dosyasının SHA-256 özeti hesaplanamadı", reason);
        }
        TJournalRecord record = JournalRecordOf(AContext.Record.RunID, AContext.Task,
                                                RunTriggerKey(AContext.Record.Trigger), result);
        record.TaskName = AContext.Record.TaskName;
        TRunJournal(state->JournalPath).Append(record);
        AContext.Record.Journaled = true;
    });
    // After a successful run only, once it is journaled (so it counts as the
    // newest backup): the older backups the task's retention settings give
    // up. The settings are the stored task's, which may have changed while
    // the run went on; a task deleted meanwhile loses nothing. What fails
    // here is logged and the run stays a success.
    AddStep("retention", [state = FState.get()](TStepContext& AContext) {
        if (!AContext.Record.Result.Success || !AContext.Record.Journaled) {
            return;
        }
        std::optional<TBackupTask> task;
        std::vector<TDestination> destinations;
        AContext.OnMain([&] {
            if (const TBackupTask* stored = state->Config->GetTask(AContext.Record.TaskID)) {
                task = *stored;
            }
            destinations = state->Config->Destinations();
        });
        if (task) {
            ApplyRetention(*task, TRunJournal(state->JournalPath), Now(), destinations);
        }
    });
    // The notification mail, sent here on the worker: the window goes on, and
    // the command waits for the run anyway.
    AddStep("mail", [state = FState.get()](TStepContext& AContext) {
        if (AContext.Record.Result.Cancelled) {
            return; // the user ended it, or the system stopped the program: nothing to tell
        }
        if (MailTransportAvailable()) {
            AContext.Record.Mail = SendBackupNotice(AContext.Record.TaskName, AContext.Record.Result, true,
                                                    DatabaseServerText(AContext.Task));
            return;
        }
        bool enabled = false;
        AContext.OnMain([&] { enabled = state->Config->GetMailSettings().Enabled; });
        AContext.Record.Mail = enabled ? TMailNotice::mnUnavailable : TMailNotice::mnNotSent;
    });

    FEngine.SetAfterRun([state = FState](const TBackupTask& ATask, TBackupResult& AResult,
                                         const TBackupEngine::TOnMain& AOnMain) {
        state->AfterRun(state, ATask, AResult, AOnMain);
    });
    FEngine.SetOnComplete(TBackupCompleteCallback::FromFunction(
        FState.get(), [state = FState](const TBackupResult& AResult) { state->Finished(AResult); }));
}

void TRunOwner::RemoveLeftovers() {
    std::vector<const TBackupTask*> tasks(FState->Config->Tasks().size());
    std::transform(FState->Config->Tasks().begin(), FState->Config->Tasks().end(), tasks.begin(),
                   [](const auto& ATask) { return ATask.get(); });
    RemoveStalePartFiles(tasks);
    RemoveStalePlainFiles(tasks, FState->SealMarkerFolder);
    RemoveStaleMySqlOptionFiles();
    RemoveStalePrivateToolFiles();
}

TRunOwner::~TRunOwner() {
    FState->Detached = true;
    if (FEngine.OnComplete().Target() == FState.get()) {
        FEngine.SetOnComplete(TBackupCompleteCallback());
    }
    if (!FEngine.IsRunning()) {
        FEngine.SetAfterRun(nullptr);
    }
}

void TRunOwner::SetSealFolders(const std::filesystem::path& AKeys, const std::filesystem::path& AMarkers) {
    FState->SealKeysFolder = AKeys;
    FState->SealMarkerFolder = AMarkers;
}

void TRunOwner::SetPassphraseSource(std::function<std::optional<std::string>()> ASource) {
    FState->Passphrase = std::move(ASource);
}

void TRunOwner::AddStep(const std::string& AName, TStep AStep) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Steps.push_back({AName, std::move(AStep)});
}

std::vector<std::string> TRunOwner::StepNames() const {
    std::lock_guard<std::mutex> guard(FState->Lock);
    std::vector<std::string> names;
    for (const auto& entry : FState->Steps) {
        names.push_back(entry.Name);
    }
    return names;
}

int TRunOwner::AddListener(TListener AListener) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    const int id = FState->NextListener++;
    FState->Listeners.emplace(id, std::move(AListener));
    return id;
}

void TRunOwner::RemoveListener(int AId) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Listeners.erase(AId);
}

const std::string& TRunOwner::JournalPath() const {
    return FState->JournalPath;
}

bool TRunOwner::IsRunning() const {
    return FEngine.IsRunning();
}

void TRunOwner::BeginRestore() {
    if (FEngine.IsRunning() || FState->Restoring.exchange(true)) {
        throw EKestrivoError(FEngine.IsRunning()
                                 ? kRestoreRefusedText
                                 : "Zaten bir geri yükleme devam ediyor; bitmesini bekleyin.");
    }
}

void TRunOwner::EndRestore() {
    FState->Restoring = false;
}

bool TRunOwner::IsRestoring() const {
    return FState->Restoring;
}

void TRunOwner::Start(const TBackupTask& ATask, TRunTrigger ATrigger) {
    if (FState->Restoring) {
        throw EKestrivoError(kRunRefusedText);
    }
    if (FEngine.IsRunning()) {
        FEngine.StartBackup(ATask); // raises the engine's own "already running"
    }
    {
        std::lock_guard<std::mutex> guard(FState->Lock);
        FState->Current = TRunRecord();
        FState->Current.RunID = platform::NewGuidString();
        FState->Current.TaskID = ATask.TaskID();
        FState->Current.TaskName = ATask.TaskName();
        FState->Current.Trigger = ATrigger;
    }
    ApplyToolSettings(*FState->Config);
    TBackupTask run = ATask;
    if (ATrigger == TRunTrigger::Scheduled) {
        LogInfo("Zamanlayıcı", "\"" + ATask.TaskName() + "\" görevinin saati geldi, otomatik başlatılıyor.");
    } else {
        LogInfo(kCategory, "Yedekleme başlatılıyor. Hedef Klasör: " + ATask.BackupPath());
        // A full backup out of schedule must not become the base of another
        // task's differentials.
        const std::vector<TBackupTask*> all = FState->Config->GetAllTasks();
        if (NeedsCopyOnly(ATask, std::vector<const TBackupTask*>(all.begin(), all.end()))) {
            run.SetCopyOnly(true);
            LogInfo(kCategory, "Aynı veritabanının fark yedeğini alan bir görev var: bu tam yedek COPY_ONLY "
                               "alınıyor, fark yedeklerinin zinciri bozulmaz.");
        }
    }
    if (ATask.EncryptBackup()) {
        MarkSealingRun(
            ATask,
            FState->SealMarkerFolder); // a kill before the seal leaves a plain file the next start removes
    }
    try {
        FEngine.StartBackup(run);
    } catch (...) {
        if (ATask.EncryptBackup()) {
            UnmarkSealingRun(ATask, FState->SealMarkerFolder);
        }
        throw;
    }
}

void TRunOwner::Cancel() {
    if (FEngine.IsRunning()) {
        LogWarning(kCategory, "Yedekleme kullanıcı tarafından iptal ediliyor.");
        platform::CancelTools();
    } else if (FState->Restoring) {
        LogWarning("Geri Yükleme", "Geri yükleme kullanıcı tarafından iptal ediliyor.");
        platform::CancelTools();
    }
}

void TRunOwner::Pause(bool APaused) {
    if (!FEngine.IsRunning() || APaused == platform::ToolsPaused()) {
        return;
    }
    platform::PauseTools(APaused);
    TRunProgress::Current().SetPaused(APaused);
    LogInfo(kCategory, APaused ? "Yedekleme duraklatıldı." : "Yedekleme devam ediyor.");
}

bool TRunOwner::IsPaused() const {
    return FEngine.IsRunning() && platform::ToolsPaused();
}

const TBackupTask* TRunOwner::StartFirstDue() {
    if (FEngine.IsRunning() || FState->Restoring) {
        return nullptr;
    }
    for (const TBackupTask* task : FState->Config->GetAllTasks()) {
        if (!TScheduler::IsTaskDue(*task)) {
            continue;
        }
        try {
            Start(*task, TRunTrigger::Scheduled);
        } catch (const std::exception& e) {
            LogError("Zamanlayıcı", "Zamanlanmış görev başlatılamadı", e.what());
            return nullptr;
        }
        return task;
    }
    return nullptr;
}
