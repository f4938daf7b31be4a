// The main window, started as after a login on a throw-away base folder:
//   screenshots_main <folder>          one PNG per page (main_1_kontrol-paneli.png ...),
//                                      the scan answered by a fixed list of servers, and
//                                      the connection dialog (connection-dialog*.png)
//   screenshots_main --measure <secs>  login accepted -> window painted, the
//                                      start-up scan, then idle CPU and memory
//                                      over the given seconds
// Offscreen unless QT_QPA_PLATFORM says otherwise (run under xvfb-run with
// QT_QPA_PLATFORM=xcb for figures of a real X server).
#include "app/AppGlobals.h"
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "persistence/ConnectionManager.h"
#include "security/AuthManager.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/dialogs/DBConnectionForm.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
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

TDetectedDatabase Server(TDatabaseType AType, const char* AService, int APort, bool ARunning,
                         const char* AInstance = "") {
    TDetectedDatabase server;
    server.DBType = AType;
    server.ServiceName = AService;
    server.DisplayName = AService;
    server.Port = APort;
    server.IsRunning = ARunning;
    server.InstanceName = AInstance;
    return server;
}

// For the pictures the scan finds a fixed set of servers, whatever runs here.
class TShotWindow : public TfrmMain {
public:
    TShotWindow(TLogger& ALogger, IMessageService& AMessages, bool AFixedScan)
        : TfrmMain(ALogger, AMessages), FFixedScan(AFixedScan) {}

protected:
    void ScanSystem() override {
        if (!FFixedScan) {
            TfrmMain::ScanSystem();
            return;
        }
        for (const TDetectedDatabase& server : Servers()) {
            Detector()->AddDatabase(server);
        }
    }

public:
    static std::vector<TDetectedDatabase> Servers() {
        return {Server(dtMSSQL, "MSSQL$MUHASEBE", 1433, true, "MUHASEBE"),
                Server(dtPostgreSQL, "postgresql", 5432, true), Server(dtMySQL, "mariadb", 3306, false),
                Server(dtRedis, "redis-server", 6379, true), Server(dtFirebird, "firebird3.0", 0, true)};
    }

private:
    bool FFixedScan;
};

bool SaveShot(QWidget& AWidget, const QDir& AFolder, const char* AFile) {
    if (!AWidget.grab().save(AFolder.filePath(AFile))) {
        std::fprintf(stderr, "cannot write %s\n", AFile);
        return false;
    }
    return true;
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
    if (!measure) {
        // One server with saved details, so its row reads "Bağlantı Başarılı".
        TDatabaseConnection saved;
        saved.DBType = dtMSSQL;
        saved.Server = "localhost\\MUHASEBE";
        saved.UseWindowsAuth = true;
        TConnectionManager(nullptr).SaveConnection("MSSQL$MUHASEBE", saved);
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
    // Made before the window, so it outlives the window's listener on it.
    std::unique_ptr<TRunOwner> runs;
    if (GlobalBackupEngine != nullptr) {
        runs = std::make_unique<TRunOwner>(*GlobalBackupEngine, config);
    }
    TShotWindow window(*GlobalLogger, messages, !measure);
    const qint64 windowBuilt = clock.elapsed();
    TPaintWatch watch(clock);
    window.installEventFilter(&watch);
    window.Initialize(auth, config, runs.get());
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
        if (!SaveShot(window, folder, PageFiles[i])) {
            return 1;
        }
    }

    // The connection dialog: as opened for the SQL Server instance, and after
    // a failed check of a PostgreSQL server where nothing answers.
    const std::vector<TDetectedDatabase> servers = TShotWindow::Servers();
    TfrmDBConnection fresh(messages);
    fresh.LoadDatabaseInfo(servers[0]);
    fresh.show();
    QCoreApplication::processEvents();
    bool ok = SaveShot(fresh, folder, "connection-dialog.png");
    TfrmDBConnection failed(messages);
    TDetectedDatabase postgres = servers[1];
    postgres.Port = 1; // nothing listens there
    failed.LoadDatabaseInfo(postgres);
    failed.findChild<QLineEdit*>("edtServer")->setText("127.0.0.1");
    failed.findChild<QLineEdit*>("edtUsername")->setText("yedekçi");
    failed.findChild<QLineEdit*>("edtPassword")->setText("gizli");
    failed.show();
    QEventLoop waiting;
    QObject::connect(&failed, &TfrmDBConnection::connectionChecked, &waiting, &QEventLoop::quit);
    failed.findChild<QPushButton*>("btnTest")->click();
    if (failed.CheckRunning()) {
        waiting.exec();
    }
    QCoreApplication::processEvents();
    ok = SaveShot(failed, folder, "connection-dialog-failed.png") && ok;
    return ok ? 0 : 1;
}
