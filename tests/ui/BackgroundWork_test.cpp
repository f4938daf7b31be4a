// The worker-thread runs behind the dialogs' connection checks and listings.
#include "ui/BackgroundWork.h"

#include "core/KestrivoError.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
