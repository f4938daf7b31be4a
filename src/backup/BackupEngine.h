#pragma once
// The backup engine: one run at a time on a worker thread. A run logs each
// step under "Yedekleme Engine", announces the databases as progress, checks
// or creates the target folder, backs up through the engine table's row for
// the task's type, runs the after-run work on the worker and reports the
// result. Progress and completion callbacks run on the user-interface thread
// while the worker waits for them.
//
// Threads: the engine owns one std::thread per run. At most one run exists,
// so a pool would bring nothing; owning the thread lets the destructor end
// the run's life deterministically (see ~TBackupEngine).

#include "core/CommonTypes.h"
#include "core/SyncContext.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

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

    // Work that follows every run on the worker, before the completion is
    // handed to the user-interface thread: it sees the run's own copy of the
    // task and may add to the result. AOnMain runs a function on the
    // user-interface thread and waits for it (the stores live there); once
    // the engine is being released it runs nothing. What the work raises is
    // logged and goes no further. Set it while no run goes on.
    using TOnMain = std::function<void(const std::function<void()>& AFn)>;
    using TAfterRun =
        std::function<void(const TBackupTask& ATask, TBackupResult& AResult, const TOnMain& AOnMain)>;
    void SetAfterRun(TAfterRun AValue);

private:
    struct TShared;
    static void DoBackupTask(const std::shared_ptr<TShared>& AShared, const TBackupTask& ATask);

    std::shared_ptr<TShared> FShared; // shared with the worker and its pending hand-offs
    std::thread FWorker;
};

// The one engine of the process, owned by the object that creates the
// process-wide objects; nullptr before it is created and after it is freed.
inline TBackupEngine* GlobalBackupEngine = nullptr;
