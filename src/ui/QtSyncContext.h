#pragma once
// The user-interface thread's ISyncContext on Qt's event loop: work handed in
// from another thread is posted to the thread that created the context.
// Synchronize waits for it, Queue does not. Releasing the context (on the
// user-interface thread, after the backup engine) drops the work still
// pending and lets every waiting thread go, so a run still going at exit
// neither deadlocks nor reaches a freed window.

#include "core/SyncContext.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class TQtSyncContext : public QObject, public ISyncContext {
    Q_OBJECT
public:
    explicit TQtSyncContext(QObject* AParent = nullptr);
    ~TQtSyncContext() override;

    bool Synchronize(const std::function<void()>& fn) override;
    void Queue(std::function<void()> fn) override;

    // Drops pending and future work; waiting Synchronize calls return false.
    void Shutdown();

    bool IsUiThread() const { return std::this_thread::get_id() == FUiThread; }

private:
    struct TWait {
        int Stage = 0; // 0 pending, 1 done, 2 abandoned
        std::exception_ptr Error;
    };

    std::thread::id FUiThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::set<std::shared_ptr<TWait>> FWaiting;
    bool FShutdown = false;
};
