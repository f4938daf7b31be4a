#pragma once
// The backup engine: one run at a time on a worker thread. A run logs each
// step under "Yedekleme Engine", announces the databases as progress, checks
// or creates the target folder, backs up (SQL Server through its client,
// every other type as a placeholder file) and reports the result. Progress
// and completion callbacks run on the user-interface thread while the worker
// waits for them.
//
// Threads: the engine owns one std::thread per run. At most one run exists,
// so a pool would bring nothing; owning the thread lets the destructor end
// the run's life deterministically (see ~TBackupEngine).

#include "core/CommonTypes.h"
#include "core/SyncContext.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TBackupEngine {
public:
    // AContext is where the callbacks run. Without one, each hand-off uses the
    // context installed with SetMainSyncContext at that moment; when none is
    // installed either (a command-line tool), callbacks run on the worker.
    explicit TBackupEngine(ISyncContext* AContext = nullptr);

    // Releasing the engine while a run goes on waits for the run's work to
    // end (a SQL Server backup under way is finished, not cut off), but no
    // callback is delivered after release began: the window it would reach
    // may be gone. A worker waiting on the user-interface thread is let go,
    // so releasing on that thread cannot deadlock. Release the engine on the
    // user-interface thread, not from inside its own callbacks.
    virtual ~TBackupEngine();

    TBackupEngine(const TBackupEngine&) = delete;
    TBackupEngine& operator=(const TBackupEngine&) = delete;

    // Starts a run on the worker and returns at once. The run works on its
    // own copy of the task, so the caller may edit or free the task meanwhile.
    // Raises "Zaten bir yedekleme işlemi devam ediyor!" while a run is going.
    void StartBackup(const TBackupTask& ATask);

    // True from an accepted StartBackup until OnComplete has returned.
    bool IsRunning() const;

    TBackupProgressCallback OnProgress() const;
    void SetOnProgress(const TBackupProgressCallback& AValue);
    TBackupCompleteCallback OnComplete() const;
    void SetOnComplete(const TBackupCompleteCallback& AValue);

private:
    struct TShared;
    static void DoBackupTask(const std::shared_ptr<TShared>& AShared, const TBackupTask& ATask);

    std::shared_ptr<TShared> FShared; // shared with the worker and its pending hand-offs
    std::thread FWorker;
};

// The one engine of the process, owned by the object that creates the
// process-wide objects; nullptr before it is created and after it is freed.
inline TBackupEngine* GlobalBackupEngine = nullptr;

// A name made safe for a file name: trimmed, the nine characters \ / : * ? " < > |
// turned into "_", tabs and line breaks into blanks, runs of blanks made
// single; "backup" when nothing is left. Turkish letters and inner blanks stay.
std::string SanitizeFileName(const std::string& AName);

// "<name>[_<database>]_<timestamp>.<extension>", both names sanitised.
std::string BuildBackupFileName(const std::string& AName, const std::string& ADatabaseName,
                                const std::string& ATimestamp, const std::string& AExtension);

// Where a run writes its files: the target folder, or for a list of more than
// one entry the subfolder "<task>_<timestamp>", created when missing (raises
// "Yedekleme klasörü oluşturulamadı veya erişilemiyor: %s" when it cannot be).
std::filesystem::path RunOutputFolder(const TBackupTask& ATask, const std::string& ATargetFolder,
                                      const std::string& ATimestamp);

// Adds the size of a file the run wrote to AResult.BackupSize; a file not
// visible from here (a server on another machine wrote it) adds nothing.
void AddBackupFileSize(TBackupResult& AResult, const std::string& AFile);

// The endings of the files runs write, in the order the history lists them:
// ".bak" (SQL Server), ".zip" (placeholder), then ".dump" (PostgreSQL),
// ".sql" and ".sql.gz" (MySQL/MariaDB), ".rdb" (Redis), ".fbk" and ".fbk.gz"
// (Firebird/InterBase). The history scan and the folder sizes take them from
// here, directly in the target folder and in a run's subfolder alike.
const std::vector<std::string>& BackupFileExtensions();

// True when AFileName ends in one of BackupFileExtensions (ASCII letters
// compared without regard to case).
bool IsBackupFileName(const std::string& AFileName);

// The engine's messages; SavingFile ("Dosya Kaydediliyor: %s") serves the SQL
// Server path too.
namespace backup_text {
inline constexpr const char* kCategory = "Yedekleme Engine";
std::string BackupStarted(const std::string& ATaskName);
std::string BackingUpDatabase(size_t APosition, size_t ACount, const std::string& ADb);
std::string CheckingTarget(const std::string& ATarget);
std::string CreatingTarget(const std::string& ATarget);
std::string TargetUnavailable(const std::string& ATarget);
std::string SavingFile(const std::string& APath);
std::string BackupSucceeded();
std::string BackupFailed(const std::string& AError);
std::string AlreadyRunning();
std::string EmptyTarget();
} // namespace backup_text
