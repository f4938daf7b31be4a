#pragma once
// Running a question to a database server (backup/ServerCatalog) on a worker
// thread, so the window keeps painting while a client waits for its server.

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// What a background question gave: a value, or the error it raised.
template <typename T> struct TBackgroundResult {
    std::optional<T> Value;
    std::string Error; // the message when Value is empty
};

namespace background_detail {
template <typename T> TBackgroundResult<T> Capture(const std::function<T()>& AWork) {
    TBackgroundResult<T> result;
    try {
        result.Value = AWork();
    } catch (const std::exception& e) {
        result.Error = e.what();
    } catch (...) {
        result.Error = "Bilinmeyen hata";
    }
    return result;
}
} // namespace background_detail

// Runs AWork on a worker thread and hands its result to ADone on the GUI
// thread, unless AContext is gone by then (a closed dialog's question is
// dropped). AWork must work on copies: it may outlive AContext.
template <typename T>
void RunInBackground(QObject* AContext, std::function<T()> AWork,
                     std::function<void(const TBackgroundResult<T>&)> ADone) {
    QPointer<QObject> context(AContext);
    std::thread([context, work = std::move(AWork), done = std::move(ADone)]() mutable {
        TBackgroundResult<T> result = background_detail::Capture(work);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [context, done = std::move(done), result = std::move(result)] {
                    if (context != nullptr) {
                        done(result);
                    }
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

// Runs AWork on a worker thread and waits for it while the windows keep
// painting; mouse and key input wait until it ended, so nothing re-enters
// the caller meanwhile. What AWork raised comes back as the result's Error.
template <typename T> TBackgroundResult<T> RunAndWait(std::function<T()> AWork) {
    TBackgroundResult<T> result;
    QObject receiver;
    bool finished = false;
    std::thread worker([&] {
        TBackgroundResult<T> outcome = background_detail::Capture(AWork);
        QMetaObject::invokeMethod(
            &receiver,
            [&, outcome = std::move(outcome)]() mutable {
                result = std::move(outcome);
                finished = true;
            },
            Qt::QueuedConnection);
    });
    // Events are taken one wait at a time rather than in a nested QEventLoop:
    // once an exit is pending (the program closing) every QEventLoop returns
    // at once, and the wait would spin without ever taking the answer.
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    return result;
}
