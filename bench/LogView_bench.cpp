// A burst of 10,000 log lines from a worker into the main window's log view:
// the batched feed the window uses, the whole road from the logger (file
// write, listener, formatting) to the view, and one append per line as the
// comparison. "longest_turn_ms" is the longest the user-interface thread was
// busy in one event-loop turn, i.e. how long the window could not react.
#include "logging/Logger.h"
#include "ui/LogView.h"
#include "ui/MainWindowText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

constexpr int BurstLines = 10000;

QString Line(int AIndex) {
    return QString("[15.12.2026 06:20:04] [Yedekleme Engine] [BİLGİ] Veritabanı yedekleniyor: Muhasebe_%1")
        .arg(AIndex);
}

// Runs the event loop until the view holds ALines lines; the longest turn in ns.
qint64 DrainInto(TLogView& AView, int ALines) {
    qint64 longest = 0;
    QElapsedTimer turn;
    while (AView.blockCount() < ALines) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, turn.nsecsElapsed());
    }
    return longest;
}

void Report(benchmark::State& AState, qint64 ALongest) {
    AState.counters["longest_turn_ms"] = static_cast<double>(ALongest) / 1e6;
    AState.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(BurstLines) * AState.iterations(),
                                                        benchmark::Counter::kIsRate);
}

// A log view on screen, the size it has in the window.
struct TShownView : TLogView {
    TShownView() {
        resize(1200, 600);
        show();
    }
};

void BM_BatchedFeedFromWorker(benchmark::State& AState) {
    TShownView view;
    qint64 longest = 0;
    for (auto _ : AState) {
        view.clear();
        std::shared_ptr<TLogView::TFeed> feed = view.Feed();
        std::thread worker([feed] {
            for (int i = 0; i < BurstLines; ++i) {
                feed->Post(Line(i));
            }
        });
        longest = std::max(longest, DrainInto(view, BurstLines));
        worker.join();
    }
    Report(AState, longest);
}

void BM_LoggerToViewFromWorker(benchmark::State& AState) {
    QTemporaryDir dir;
    TLogger logger(QDir(dir.path()).filePath("Kestrivo.log").toStdString(), llInfo);
    TShownView view;
    std::shared_ptr<TLogView::TFeed> feed = view.Feed();
    logger.RegisterCallback(TLogCallback::FromFunction(&view, [feed](const TLogEntry& AEntry) {
        feed->Post(QString::fromStdString(mainwindow::FormatLogViewLine(AEntry)));
    }));
    qint64 longest = 0;
    for (auto _ : AState) {
        view.clear();
        std::thread worker([&logger] {
            for (int i = 0; i < BurstLines; ++i) {
                logger.Info("Yedekleme Engine", "Veritabanı yedekleniyor: Muhasebe_" + std::to_string(i));
            }
        });
        longest = std::max(longest, DrainInto(view, BurstLines));
        worker.join();
    }
    logger.UnregisterCallback(TLogCallback::FromFunction(&view, nullptr));
    Report(AState, longest);
}

// For comparison: every line appended and scrolled on its own.
void BM_OneAppendPerLine(benchmark::State& AState) {
    TShownView view;
    qint64 longest = 0;
    for (auto _ : AState) {
        view.clear();
        QElapsedTimer turn;
        for (int i = 0; i < BurstLines; ++i) {
            turn.start();
            view.appendPlainText(Line(i));
            view.moveCursor(QTextCursor::End);
            QCoreApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed());
        }
    }
    Report(AState, longest);
}

} // namespace

BENCHMARK(BM_BatchedFeedFromWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoggerToViewFromWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneAppendPerLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
