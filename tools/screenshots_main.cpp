// The main window, started as after a login on a throw-away base folder:
//   screenshots_main <folder>          one PNG per page (main_1_kontrol-paneli.png ...)
//   screenshots_main --measure <secs>  login accepted -> window painted, the
//                                      start-up scan, then idle CPU and memory
//                                      over the given seconds
// Offscreen unless QT_QPA_PLATFORM says otherwise (run under xvfb-run with
// QT_QPA_PLATFORM=xcb for figures of a real X server).
#include "app/AppGlobals.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Notes the time of the window's first paint.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(QElapsedTimer& AClock) : FClock(AClock) {}
    qint64 FirstPaint = -1;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint && FirstPaint < 0) {
            FirstPaint = FClock.elapsed();
        }
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    QElapsedTimer& FClock;
};

// The resident set in kB, from the kernel's status file (0 where there is none).
long ResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void WaitForScan(TfrmMain& AWindow) {
    QElapsedTimer clock;
    clock.start();
    while (!AWindow.StartupScanDone() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

const char* const PageFiles[] = {"main_1_kontrol-paneli.png", "main_2_yedekleme.png", "main_3_gecmis.png",
                                 "main_4_ayarlar.png", "main_5_depolama-alanlari.png"};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir base;
    qputenv("XDG_DATA_HOME", QDir(base.path()).filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(base.path()).filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    const bool measure = argc == 3 && QString(argv[1]) == "--measure";
    if (argc != 2 && !measure) {
        std::fprintf(stderr, "usage: screenshots_main <folder> | --measure <seconds>\n");
        return 2;
    }
    auto path = [&base](const char* AName) { return QDir(base.path()).filePath(AName).toStdString(); };
    TAppGlobals globals(path("Kestrivo.log"));
    TAuthManager auth(path("auth.json"));
    auth.SetCredentials("yonetici", "Gizli-Sifre1", "");
    TQtMessageService messages;

    // The login dialog has been on screen before (fonts, style and the
    // connection to the display are set up by then).
    {
        TfrmLogin login(auth, *GlobalLogger, messages);
        login.show();
        QCoreApplication::processEvents();
    }

    // From the accepted login: the configuration store, the window, Initialize, the first paint.
    QElapsedTimer clock;
    clock.start();
    const std::clock_t cpuAtLogin = std::clock();
    TConfigManager config(path("config.json"), auth);
    const qint64 storeReady = clock.elapsed();
    TfrmMain window(*GlobalLogger, messages);
    const qint64 windowBuilt = clock.elapsed();
    TPaintWatch watch(clock);
    window.installEventFilter(&watch);
    window.Initialize(auth, config);
    const qint64 initialized = clock.elapsed();
    while (watch.FirstPaint < 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 painted = watch.FirstPaint;
    const double paintedCpuMs = 1000.0 * double(std::clock() - cpuAtLogin) / CLOCKS_PER_SEC;
    WaitForScan(window);
    const qint64 scanned = clock.elapsed();

    if (measure) {
        const int seconds = QString(argv[2]).toInt();
        std::clock_t cpuBefore = std::clock();
        QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        std::printf("platform %s\nlogin accepted -> painted: %lld ms (%.0f ms of CPU; configuration store "
                    "%lld ms, window built %lld ms, "
                    "Initialize returned %lld ms)\nstart-up scan done: %lld ms\n"
                    "idle CPU over %d s: %.3f s (%.2f %%)\nresident memory: %.1f MB\n",
                    qPrintable(QGuiApplication::platformName()), static_cast<long long>(painted),
                    paintedCpuMs, static_cast<long long>(storeReady), static_cast<long long>(windowBuilt),
                    static_cast<long long>(initialized), static_cast<long long>(scanned), seconds, cpuSeconds,
                    100.0 * cpuSeconds / seconds, ResidentKB() / 1024.0);
        return 0;
    }

    // A few lines of a backup worker, so the log view shows what it is for.
    QThread* worker = QThread::create([] {
        GlobalLogger->Info("Yedekleme Engine", "Yedekleme başlatıldı: Günlük Muhasebe");
        GlobalLogger->Info("Yedekleme Engine", "Veritabanı yedekleniyor: Muhasebe_2026 (İşlem 1/1)");
        GlobalLogger->Warning("Mail", "E-posta bildirimi kapalı, gönderilmedi");
    });
    worker->start();
    worker->wait();
    delete worker;
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(".");
    auto* pages = window.findChild<QTabWidget*>("scGPPageControl1");
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        if (!window.grab().save(folder.filePath(PageFiles[i]))) {
            std::fprintf(stderr, "cannot write %s\n", PageFiles[i]);
            return 1;
        }
    }
    return 0;
}
