#pragma once
// The one place that starts backup runs, for the window and the headless
// command alike (a click, the due-task check, `kestrivo-cli run`/`run-due`).
// It owns the engine's completion: after each backup its steps run in order
// on the engine's worker (today: seal a sealed task's files, copy them to
// the task's destinations, test-restore them when the task asks for it, log
// the outcome, record the task's last and next run and save, write the run
// journal's line, after a success delete the backups the task's retention
// gives up, mail the outcome; later steps join the list), then every
// listener hears of the finished run once, on the thread that owns the stores.

#include "app/AppMail.h"
#include "core/CommonTypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TBackupEngine;
class TConfigManager;

enum class TRunTrigger {
    Manual,    // "Yedeklemeyi Başlat"
    Scheduled, // the window's due-task check or run-due
    Cli,       // kestrivo-cli run
};

// The general settings that shape how a run's tools work, with the stored
// defaults: "Arka plan modu" (lower CPU and disk priority, on unless turned
// off) and "Hız limiti" (whole MB a second, 0 or empty for none).
inline constexpr const char* kBackgroundModeSetting = "BackgroundMode";
inline constexpr const char* kSpeedLimitSetting = "SpeedLimitMBps";
// The speed limit's text in bytes a second (1 MB = 1,048,576 bytes); 0 for
// none and for text that is no whole number.
uint64_t SpeedLimitBytesPerSecond(const std::string& AText);
// Hands those settings to the tools of the next run.
void ApplyToolSettings(const TConfigManager& AConfig);

// "manual", "scheduled", "cli": the trigger's stable name for files and scripts.
const char* RunTriggerKey(TRunTrigger ATrigger);

// The run journal of this process: runs.jsonl beside the log (Logs/ of the
// base folder when no logger exists).
std::string DefaultRunJournalPath();

// What a finished run did, as its listeners see it.
struct TRunRecord {
    std::string RunID; // a GUID, the run's key in the run journal
    std::string TaskID;
    std::string TaskName; // as the task was named when the run started
    TRunTrigger Trigger = TRunTrigger::Manual;
    TBackupResult Result;
    bool Recorded = false; // the task's times were stored
    std::string SaveError; // why they were not, when the store failed
    bool TaskGone = false; // the task was deleted while it ran
    TMailNotice Mail = TMailNotice::mnNotSent;
    bool Journaled = false; // the run's line is in the run journal
};

class TRunOwner {
public:
    // What a step works with: the run's own copy of the task, the record it
    // fills, and a way onto the thread that owns the stores (which waits).
    struct TStepContext {
        const TBackupTask& Task;
        TRunRecord& Record;
        std::function<void(const std::function<void()>&)> OnMain;
    };
    using TStep = std::function<void(TStepContext&)>;
    using TListener = std::function<void(const TRunRecord&)>;

    // Takes the engine's completion and after-run work over; gives them back
    // when it goes. AConfig is the store the runs' tasks come from; the run
    // journal is AJournalPath, by default runs.jsonl beside the log. The
    // backup files of the time before the journal are imported into it once.
    TRunOwner(TBackupEngine& AEngine, TConfigManager& AConfig, const std::string& AJournalPath = {});
    ~TRunOwner();

    // Removes what a run killed before its end left behind: unchecked .part
    // files in the tasks' folders, the client option files and the plain
    // files of sealed tasks' runs killed before their seal. Only a copy
    // holding the program's guard may call it, since another copy's run
    // could still be writing or reading them.
    void RemoveLeftovers();

    TRunOwner(const TRunOwner&) = delete;
    TRunOwner& operator=(const TRunOwner&) = delete;

    // Where the sealing key and the sealed runs' marks are kept (the base
    // folder's Config and Config/Temp by default); set before the first run.
    void SetSealFolders(const std::filesystem::path& AKeys, const std::filesystem::path& AMarkers);

    // What opens a sealed task's backups for its test restore: the
    // passphrase remembered on this device, asked on the stores' thread
    // (nullopt: none). Without it a sealed backup's test restore fails
    // saying so. Set before the first run.
    void SetPassphraseSource(std::function<std::optional<std::string>()> ASource);

    // Appends a step after the built-in ones. Steps run in the order added; a
    // step that raises is logged and the next one still runs.
    void AddStep(const std::string& AName, TStep AStep);
    std::vector<std::string> StepNames() const;

    // Listeners hear of each finished run once, in the order added.
    int AddListener(TListener AListener);
    void RemoveListener(int AId);

    bool IsRunning() const;

    // Where the runs are journaled.
    const std::string& JournalPath() const;

    // Starts a run of the stored task ATask (logged with its trigger) and
    // returns at once. Raises "Zaten bir yedekleme işlemi devam ediyor!"
    // while a run goes on.
    void Start(const TBackupTask& ATask, TRunTrigger ATrigger);

    // A restore (app/BackupRestore) uses the tools and the progress as a run
    // does, so the two never overlap: BeginRestore raises kRestoreRefusedText
    // while a run goes on; from it until EndRestore, Start raises
    // kRunRefusedText and StartFirstDue starts nothing. Cancel ends the
    // restore's tools.
    static constexpr const char* kRestoreRefusedText =
        "Şu anda bir yedekleme çalışıyor; geri yükleme başlatılmadı. Yedeklemenin bitmesini bekleyip yeniden "
        "deneyin.";
    static constexpr const char* kRunRefusedText =
        "Şu anda bir geri yükleme çalışıyor; yedekleme başlatılmadı. Geri yüklemenin bitmesini bekleyin.";
    void BeginRestore();
    void EndRestore();
    bool IsRestoring() const;

    // The run going on: ended as cancelled (its tool's whole process tree
    // ended, its partial file removed, no retention, no mail), or its tools
    // stopped and continued. Nothing happens while no run (or, for Cancel,
    // no restore) goes on.
    void Cancel();
    void Pause(bool APaused);
    bool IsPaused() const;

    // While no run goes on, starts the first task of the store whose time has
    // come; the task, or nullptr when none was due or it could not start (logged).
    const TBackupTask* StartFirstDue();

private:
    // Shared with the engine's worker, so a run still going when the owner is
    // gone touches nothing freed: once Detached (set on the stores' thread),
    // work handed to that thread is dropped.
    struct TState;

    TBackupEngine& FEngine;
    std::shared_ptr<TState> FState;
};
