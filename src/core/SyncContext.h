#pragma once
// How work on another thread hands results back to the user-interface thread.
// The GUI implements ISyncContext with its event loop; TPlainSyncContext is
// the implementation for tests and command-line use.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ISyncContext {
public:
    virtual ~ISyncContext() = default;

    // Runs fn on the user-interface thread and waits for it. Called on that
    // thread, fn runs at once. Returns false when fn was abandoned because
    // the context shut down; true once it has run. An error raised by fn is
    // raised again in the waiting thread, as the caller would expect.
    virtual bool Synchronize(const std::function<void()>& fn) = 0;

    // Runs fn on the user-interface thread later; does not wait.
    virtual void Queue(std::function<void()> fn) = 0;
};

class TPlainSyncContext : public ISyncContext {
public:
    // The thread that creates the context is its user-interface thread.
    TPlainSyncContext();
    ~TPlainSyncContext() override;

    bool Synchronize(const std::function<void()>& fn) override;
    void Queue(std::function<void()> fn) override;

    // On the user-interface thread: runs what is pending; with a wait, waits
    // up to that many milliseconds for the first piece of work. Returns the
    // number of pieces run.
    int ProcessPending(int waitMilliseconds = 0);

    // Runs pending work until pred() holds or the time (milliseconds) is up.
    bool ProcessUntil(const std::function<bool()>& pred, int timeoutMilliseconds);

    // Abandons pending and future work: waiting Synchronize calls return
    // false without running, later ones return false at once.
    void Shutdown();

    bool IsUiThread() const { return std::this_thread::get_id() == FUiThread; }

    // Called on the handing thread, without the lock held, each time work is
    // added, so a loop that waits elsewhere (the GUI's event loop) can be woken
    // to run ProcessPending. Set it before any work is handed in.
    void SetOnWorkAdded(std::function<void()> AHandler) { FOnWorkAdded = std::move(AHandler); }

private:
    struct TWork {
        std::function<void()> Fn;
        struct TState {
            int Stage = 0; // 0 pending, 1 done, 2 abandoned
            std::exception_ptr Error;
        };
        std::shared_ptr<TState> State; // null when queued
    };

    std::thread::id FUiThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TWork> FPending;
    bool FShutdown = false;
    std::function<void()> FOnWorkAdded;
};

// The process-wide context the GUI installs at start; nullptr until then.
ISyncContext* GetMainSyncContext();
void SetMainSyncContext(ISyncContext* context);
