// The Qt hand-back to the user-interface thread: Synchronize waits and runs on
// that thread, Queue does not wait, errors come back to the waiting thread,
// and releasing the context lets a waiting worker go.
#include "ui/QtSyncContext.h"

#include "backup/BackupEngine.h"
#include "core/StrUtils.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {
// Pumps the event loop until the future is ready (or 10 s pass).
template <typename T> bool PumpUntil(std::future<T>& f) {
    return QTest::qWaitFor(
        [&] { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
}
} // namespace

TEST(QtSyncContext, SynchronizeRunsOnTheUiThreadAndWaits) {
    TQtSyncContext context;
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool ranBeforeReturn = false;
    auto worker = std::async(std::launch::async, [&] {
        bool ran = false;
        const bool delivered = context.Synchronize([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        ranBeforeReturn = ran;
        return delivered;
    });
    ASSERT_TRUE(PumpUntil(worker));
    EXPECT_TRUE(worker.get());
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_TRUE(ranBeforeReturn);

    // On the user-interface thread itself it runs at once.
    bool direct = false;
    EXPECT_TRUE(context.Synchronize([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(QtSyncContext, ErrorReachesTheWaitingThread) {
    TQtSyncContext context;
    auto worker = std::async(std::launch::async, [&] {
        try {
            context.Synchronize([] { throw std::runtime_error("Disk dolu"); });
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    });
    ASSERT_TRUE(PumpUntil(worker));
    EXPECT_EQ(worker.get(), "Disk dolu");
}

TEST(QtSyncContext, QueueDoesNotWaitAndRunsLaterOnTheUiThread) {
    TQtSyncContext context;
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread([&] {
        context.Queue([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    }).join(); // returned although nobody pumped the loop yet
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtSyncContext, ShutdownLetsAWaitingWorkerGoAndReleaseDropsQueuedWork) {
    auto context = std::make_unique<TQtSyncContext>();
    std::atomic<bool> ran{false};
    // What the queued function holds is released unrun when the context goes.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    context->Queue([&ran, token = std::move(token)] { ran = true; });

    auto worker = std::async(std::launch::async, [&] { return context->Synchronize([&] { ran = true; }); });
    // Whether the worker is already waiting or comes later, it is let go unrun.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    context->Shutdown();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(worker.get());
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(watch.expired());
}

TEST(QtSyncContext, BackupEngineCallbacksRunOnTheUiThreadAndReleaseDoesNotWait) {
    testing_support::TTempDir dir;
    testing_support::TStandIn tools{{"expdp", "sqlplus"}}; // the task's Oracle tools, stood in
    TQtSyncContext context;
    TBackupTask task;
    task.SetTaskName("Gece");
    task.DatabaseList().Add("satis");
    task.SetBackupPath(PathToUtf8(dir / "Yedek"));
    const auto uiThread = std::this_thread::get_id();
    {
        TBackupEngine engine(&context);
        std::atomic<bool> done{false};
        bool success = false;
        std::thread::id ranOn;
        engine.SetOnComplete(
            TBackupCompleteCallback::FromFunction(&context, [&](const TBackupResult& result) {
                ranOn = std::this_thread::get_id();
                success = result.Success;
                done = true;
            }));
        engine.StartBackup(task);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
        EXPECT_TRUE(success);
        EXPECT_EQ(ranOn, uiThread);
    }
    // A run waiting on the user-interface thread at exit: releasing the engine
    // there neither deadlocks nor delivers the callback later.
    std::atomic<bool> delivered{false};
    {
        TBackupEngine engine(&context);
        engine.SetOnProgress(TBackupProgressCallback::FromFunction(
            &context, [&](const std::string&, int32_t) { delivered = true; }));
        engine.StartBackup(task);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered.load());
}
