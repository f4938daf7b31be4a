#pragma once
// Asking a database server from the dialogs: whether a connection works and
// which databases it holds, through the server's own client program (sqlcmd
// for SQL Server), and running such a question on a worker thread so the
// window keeps painting while a client waits for its server.

#include "core/CommonTypes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// SQL Server, PostgreSQL, MySQL, Redis, Firebird and InterBase have a client
// the program can ask; Oracle and DB2 have none yet.
bool ServerCanBeAsked(TDatabaseType AType);

// SQL Server: true when sqlcmd's "SELECT 1" ends with exit code 0 (the
// password in the child's environment only). PostgreSQL, MySQL, Redis,
// Firebird, InterBase: true when the server answered; a refusal raises
// EKestrivoError with the client's own text. Other types: true when the
// server field is not blank. Raises when the client cannot be found or run.
bool CheckDatabaseConnection(const TDatabaseConnection& AConnection);

// The server's databases (SQL Server: every database but tempdb; the other
// engines as the server lists them). Raises EKestrivoError with the reason
// when the server cannot be asked; other types give their fixed names.
std::vector<std::string> ListDatabases(const TDatabaseConnection& AConnection);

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
    QEventLoop loop;
    QObject receiver;
    bool finished = false;
    std::thread worker([&] {
        TBackgroundResult<T> outcome = background_detail::Capture(AWork);
        QMetaObject::invokeMethod(
            &receiver,
            [&, outcome = std::move(outcome)]() mutable {
                result = std::move(outcome);
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    while (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    worker.join();
    return result;
}
