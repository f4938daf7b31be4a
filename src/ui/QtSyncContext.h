#pragma once
// The user-interface thread's ISyncContext on Qt's event loop: the plain
// context keeps the work and the waiting threads; each piece of work handed in
// posts a wake-up to the thread that created the context, which runs what is
// pending. Synchronize waits, Queue does not. Releasing the context (on the
// user-interface thread, after the backup engine) drops the work still
// pending and lets every waiting thread go, so a run still going at exit
// neither deadlocks nor reaches a freed window.

#include "core/SyncContext.h"

#include <QObject>

class TQtSyncContext : public QObject, public ISyncContext {
    Q_OBJECT
public:
    explicit TQtSyncContext(QObject* AParent = nullptr);
    ~TQtSyncContext() override;

    bool Synchronize(const std::function<void()>& fn) override { return FPending.Synchronize(fn); }
    void Queue(std::function<void()> fn) override { FPending.Queue(std::move(fn)); }

    // Drops pending and future work; waiting Synchronize calls return false.
    void Shutdown() { FPending.Shutdown(); }

private:
    TPlainSyncContext FPending;
};
