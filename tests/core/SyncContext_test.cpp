/*
 * Passes work from worker threads to the thread that owns the context, which runs it when it pumps
 * with ProcessUntil or ProcessPending. Synchronize blocks its caller until the work has run or the
 * context shuts down, while Queue returns at once. Captured locals are shared by reference, so
 * each worker is joined before they go out of scope.
 */
#include "core/SyncContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

TEST(SyncContext, SynchronizeRunsOnTheUiThreadAndWaits) {
    TPlainSyncContext ui;
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool result = false;
    std::thread worker([&] {
        result = ui.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // Pump before joining: the worker stays blocked in Synchronize until this thread runs its
    // work, so a join here first would hang.
    ASSERT_TRUE(ui.ProcessUntil([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SyncContext, SynchronizeOnTheUiThreadRunsAtOnce) {
    TPlainSyncContext ui;
    int calls = 0;
    EXPECT_TRUE(ui.Synchronize([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(SyncContext, QueueDoesNotWaitAndKeepsOrder) {
    TPlainSyncContext ui;
    std::vector<int> order;
    std::thread worker([&] {
        ui.Queue([&] { order.push_back(1); });
        ui.Queue([&] { order.push_back(2); });
    });
    worker.join(); // returned without anybody pumping
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ui.ProcessPending(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SyncContext, ErrorsReachTheWaitingThread) {
    TPlainSyncContext ui;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            ui.Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    ui.ProcessUntil([&] { return caught.load(); }, 10000);
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(SyncContext, ShutdownReleasesWaitingWorkers) {
    TPlainSyncContext ui;
    std::atomic<bool> started{false};
    bool result = true;
    bool ran = false;
    std::thread worker([&] {
        started = true;
        result = ui.Synchronize([&] { ran = true; });
    });
    // The flag is raised before Synchronize is called, so Shutdown may come before or after the
    // work is queued; both orders must give the same result.
    while (!started) {
        std::this_thread::yield();
    }
    ui.Shutdown();
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(result);
    // Fails only if the call reports success without having run the work; a refusal is accepted.
    EXPECT_FALSE(ui.Synchronize([&] { ran = true; }) && !ran);
}

TEST(SyncContext, EachPieceOfWorkWakesTheLoop) {
    TPlainSyncContext ui;
    std::atomic<int> wakeUps{0};
    ui.SetOnWorkAdded([&] { ++wakeUps; });
    ui.Queue([] {});
    EXPECT_EQ(wakeUps.load(), 1);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ui.Synchronize([] {});
        returned = true;
    });
    ASSERT_TRUE(ui.ProcessUntil([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_EQ(wakeUps.load(), 2);
    ui.Synchronize([] {}); // on the user-interface thread it runs at once: nothing to wake
    EXPECT_EQ(wakeUps.load(), 2);
}
