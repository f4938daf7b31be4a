#include "ui/QtSyncContext.h"

#include <QMetaObject>

TQtSyncContext::TQtSyncContext(QObject* AParent) : QObject(AParent), FUiThread(std::this_thread::get_id()) {}

TQtSyncContext::~TQtSyncContext() {
    Shutdown();
    // Posted work not yet run is deleted with this object; the functions are
    // destroyed unrun, which is how their owners learn they were dropped.
}

bool TQtSyncContext::Synchronize(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto wait = std::make_shared<TWait>();
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FShutdown) {
            return false;
        }
        FWaiting.insert(wait);
        // Posted under the lock, so Shutdown cannot run between the check and the post.
        QMetaObject::invokeMethod(
            this,
            [this, wait, fn] {
                {
                    std::lock_guard<std::mutex> guard(FLock);
                    if (wait->Stage != 0) {
                        return;
                    }
                }
                std::exception_ptr error;
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard<std::mutex> guard(FLock);
                wait->Error = error;
                wait->Stage = 1;
                FChanged.notify_all();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return wait->Stage != 0; });
    FWaiting.erase(wait);
    if (wait->Error) {
        std::rethrow_exception(wait->Error);
    }
    return wait->Stage == 1;
}

void TQtSyncContext::Queue(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FShutdown) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (FShutdown) {
                    return;
                }
            }
            fn();
        },
        Qt::QueuedConnection);
}

void TQtSyncContext::Shutdown() {
    std::lock_guard<std::mutex> guard(FLock);
    FShutdown = true;
    for (const auto& wait : FWaiting) {
        if (wait->Stage == 0) {
            wait->Stage = 2;
        }
    }
    FChanged.notify_all();
}
