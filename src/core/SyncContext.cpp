/*
 * Passes work from other threads to one user-interface thread through a locked queue. Synchronize
 * puts in an entry with a shared state and sleeps until ProcessPending, called on the
 * user-interface thread, or Shutdown sets its stage; Queue puts in an entry without state and
 * returns without waiting for it. FLock guards the queue, the shutdown flag and the states, and
 * FChanged signals changes to them in both directions. The process-wide context is a separate
 * atomic pointer that does not own what it points to.
 */
#include "core/SyncContext.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<ISyncContext*> gMainContext{nullptr};
}

ISyncContext* GetMainSyncContext() {
    return gMainContext.load();
}
void SetMainSyncContext(ISyncContext* context) {
    gMainContext.store(context);
}

TPlainSyncContext::TPlainSyncContext() : FUiThread(std::this_thread::get_id()) {}

TPlainSyncContext::~TPlainSyncContext() {
    Shutdown();
}

bool TPlainSyncContext::Synchronize(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<TWork::TState>();
    std::unique_lock<std::mutex> lock(FLock);
    if (FShutdown) {
        return false;
    }
    FPending.push_back(TWork{fn, state});
    FChanged.notify_all();
    if (FOnWorkAdded) {
        // Released for the call so that the handler may use this context itself. Work finished
        // meanwhile is not missed, because the wait below tests the stage before it sleeps.
        lock.unlock();
        FOnWorkAdded();
        lock.lock();
    }
    FChanged.wait(lock, [&] { return state->Stage != 0; });
    if (state->Error) {
        std::rethrow_exception(state->Error);
    }
    return state->Stage == 1;
}

void TPlainSyncContext::Queue(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FShutdown) {
            return;
        }
        FPending.push_back(TWork{std::move(fn), nullptr});
        FChanged.notify_all();
    }
    if (FOnWorkAdded) {
        FOnWorkAdded();
    }
}

int TPlainSyncContext::ProcessPending(int waitMilliseconds) {
    int ran = 0;
    std::unique_lock<std::mutex> lock(FLock);
    if (FPending.empty() && waitMilliseconds > 0) {
        FChanged.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
                          [&] { return !FPending.empty() || FShutdown; });
    }
    while (!FPending.empty() && !FShutdown) {
        TWork work = std::move(FPending.front());
        FPending.pop_front();
        // Runs without the lock, so the work may queue more, which this same loop then picks up.
        lock.unlock();
        std::exception_ptr error;
        try {
            work.Fn();
        } catch (...) {
            if (!work.State) {
                throw; // queued work has nobody waiting: the loop's owner sees it
            }
            error = std::current_exception();
        }
        ++ran;
        lock.lock();
        if (work.State) {
            work.State->Error = error;
            work.State->Stage = 1;
            FChanged.notify_all();
        }
    }
    return ran;
}

bool TPlainSyncContext::ProcessUntil(const std::function<bool()>& pred, int timeoutMilliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!pred()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return pred();
        }
        // Waits in slices of at most 20 ms, so that a pred() that becomes true without any work
        // arriving is noticed soon.
        ProcessPending(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

void TPlainSyncContext::Shutdown() {
    std::lock_guard<std::mutex> guard(FLock);
    FShutdown = true;
    for (TWork& work : FPending) {
        if (work.State) {
            work.State->Stage = 2;
        }
    }
    FPending.clear();
    FChanged.notify_all();
}
