// The worker-thread runs behind the dialogs' connection checks and listings.
#include "ui/BackgroundWork.h"

#include "core/KestrivoError.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// Runs the event loop until APredicate holds (false after a minute).
bool ProcessUntil(const std::function<bool()>& APredicate) {
    QElapsedTimer clock;
    clock.start();
    while (!APredicate()) {
        if (clock.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(BackgroundWork, RunAndWaitGivesTheValueOrTheError) {
    TBackgroundResult<int> value = RunAndWait<int>([] { return 42; });
    ASSERT_TRUE(value.Value.has_value());
    EXPECT_EQ(*value.Value, 42);
    TBackgroundResult<int> error =
        RunAndWait<int>([]() -> int { throw EKestrivoError("Sunucu yanıt vermedi"); });
    EXPECT_FALSE(error.Value.has_value());
    EXPECT_EQ(error.Error, "Sunucu yanıt vermedi");
}

TEST(BackgroundWork, ABackgroundAnswerReachesOnlyALiveContext) {
    for (bool keepContext : {true, false}) {
        SCOPED_TRACE(keepContext);
        auto context = std::make_unique<QObject>();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> workEnded{false};
        bool answered = false;
        RunInBackground<int>(
            context.get(),
            [released, &workEnded] {
                released.wait();
                workEnded = true;
                return 7;
            },
            [&answered](const TBackgroundResult<int>& AResult) { answered = AResult.Value == 7; });
        if (!keepContext) {
            context.reset(); // the dialog closed while its check ran
        }
        release.set_value();
        ASSERT_TRUE(ProcessUntil([&] { return workEnded.load(); }));
        if (keepContext) {
            EXPECT_TRUE(ProcessUntil([&] { return answered; }));
        } else {
            QTest::qWait(200); // the answer, posted right after the work ended, is dropped
            EXPECT_FALSE(answered);
        }
    }
}

// An exit asked for while no loop runs (the program closing) makes every
// event loop return at once; the wait must still end when the work does,
// rather than spin without taking the answer.
TEST(BackgroundWork, RunAndWaitEndsWhileAnExitIsPending) {
    QCoreApplication::exit(0); // no loop runs: only marks the exit as pending
    std::atomic<bool> done{false};
    // A watchdog, so a regression fails instead of hanging the test program.
    std::thread watchdog([&done] {
        for (int i = 0; i < 600 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!done) {
            ADD_FAILURE() << "RunAndWait did not return";
            std::_Exit(1);
        }
    });
    TBackgroundResult<int> value = RunAndWait<int>([] { return 7; });
    done = true;
    watchdog.join();
    ASSERT_TRUE(value.Value.has_value());
    EXPECT_EQ(*value.Value, 7);
    // Clear the pending exit for the tests after this one.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
