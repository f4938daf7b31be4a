/*
 * Takes the program from its single-instance check to its exit code. A second copy signals the
 * running one and ends; the first listens for such signals, then runs the splash, the login and
 * the main window one after another, each in an event loop. The objects live in local pointers
 * that the signal handler looks at, and one teardown lambda destroys them in a fixed order on
 * normal and failing ends. A separate function explains a missing graphical display.
 */
#include "ui/StartupSequence.h"

#include "app/AppGlobals.h"
#include "app/AppMail.h"
#include "app/InstanceGuard.h"
#include "app/RunOwner.h"
#include "app/StartupSteps.h"
#include "backup/BackupEngine.h"
#include "core/AppPaths.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "persistence/RememberedPassphrase.h"
#include "security/AuthManager.h"
#include "ui/InstanceBeacon.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/SplashForm.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>
#include <QSysInfo>

#include <exception>
#include <memory>

TStartupSequence::TStartupSequence(TLogger& ALogger, IMessageService& AMessages, const std::string& ABasePath)
    : FLogger(ALogger), FMessages(AMessages), FBasePath(ABasePath) {}

int TStartupSequence::Run() {
    // Declared before all else so that it is released last: another copy cannot take over while
    // this one is still closing its stores.
    std::unique_ptr<platform::TSingleInstance> guard = TakeInstanceGuard(FBasePath, kHolderWindow);
    TInstanceBeacon beacon;
    if (!guard->Acquired()) {
        // The running copy comes to the front; only when it cannot be reached
        // is the user told why nothing opens.
        if (!beacon.CallRunning()) {
            FMessages.ShowMessage(nullptr, "Program zaten çalışıyor!", "Uyarı", TMessageIcon::Warning);
        }
        return 0;
    }

    // Declared in the reverse of the teardown order: the main window goes
    // first (it holds the stores), then the run owner, the login dialog, the
    // configuration store and the credential store; the guard last.
    std::unique_ptr<TAuthManager> auth;
    std::unique_ptr<TConfigManager> config;
    std::unique_ptr<TfrmLogin> login;
    std::unique_ptr<TRunOwner> runs;
    std::unique_ptr<TfrmMain> mainWindow;
    // Explicit resets rather than scope exit, because in the failing case the objects must be gone
    // before the message box opens. The configuration store refers to the credential store, so it
    // goes before it.
    auto teardown = [&] {
        mainWindow.reset();
        runs.reset();
        login.reset();
        config.reset();
        auth.reset();
    };

    beacon.Listen([&] {
        // The pointers are read when the signal comes, not when the handler is set. During the
        // splash both are null, so no window is raised, yet BroughtToFront is still called.
        if (mainWindow != nullptr) {
            mainWindow->ShowMainWindow();
        } else if (login != nullptr) {
            login->raise();
            login->activateWindow();
        }
        if (BroughtToFront) {
            BroughtToFront();
        }
    });

    try {
        {
            // The inner scope destroys the splash before the login dialog is made.
            TfrmSplash splash(FLogger, FMessages, FBasePath);
            if (splash.exec() != QDialog::Accepted) {
                // No teardown is needed here, as none of the pointers has been filled.
                return 1; // the splash has logged and shown its error
            }
        }
        auth = std::make_unique<TAuthManager>(JoinAppPath(FBasePath, "Config\\auth.json"));
        login = std::make_unique<TfrmLogin>(*auth, FLogger, FMessages);
        if (LoginOpening) {
            LoginOpening(*login);
        }
        // A cancelled login leaves this at 0, so it counts as a normal end.
        int exitCode = 0;
        if (login->exec() == QDialog::Accepted) {
            // From here until the main window exists, the signal handler finds both pointers null.
            login.reset();
            // Built on the credential store, and only after an accepted login.
            config = std::make_unique<TConfigManager>(JoinAppPath(FBasePath, "Config\\config.json"), *auth);
            if (Globals != nullptr) {
                // Always made, so the settings page can send its test mail.
                Globals->StartMail(StoredMailSettings(*config));
            }
            if (GlobalBackupEngine != nullptr) {
                runs = std::make_unique<TRunOwner>(*GlobalBackupEngine, *config);
                // The passphrase is recalled at each call, not stored in the lambda. It captures
                // both stores by reference, so they must outlive the run owner, as the teardown
                // order ensures.
                runs->SetPassphraseSource([&] { return TRememberedPassphrase(*config, *auth).Recall(); });
                // Done before the main window exists, so before the user can start a run from it.
                runs->RemoveLeftovers();
            }
            mainWindow = std::make_unique<TfrmMain>(FLogger, FMessages);
            // Without a backup engine there is no run owner, and the window gets a null pointer.
            mainWindow->Initialize(*auth, *config, runs.get());
            mainWindow->show();
            exitCode = QApplication::exec();
        } else {
            FLogger.Info("Uygulama", "Kullanıcı girişi iptal etti");
        }
        teardown();
        return exitCode;
    } catch (const std::exception& error) {
        FLogger.Critical("Uygulama", "Uygulama başlatılamadı", error.what());
        // Torn down first, so no main window or run owner is alive behind the box, which therefore
        // has no parent.
        teardown();
        FMessages.ShowMessage(nullptr, QString::fromStdString(StartupFailureText(error.what())), "Hata",
                              TMessageIcon::Error);
        return 1;
    }
}

// Goes through the cases where a window can be shown and returns empty at the first that fits; the
// text is left for a system where none does.
std::string MissingDisplayText(const std::string& AProgram) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return {}; // the caller chose where windows go
    }
    // Windows and macOS do not use the display variables checked below.
    const QString kernel = QSysInfo::kernelType();
    if (kernel == "winnt" || kernel == "darwin") {
        return {};
    }
    // One of the two is enough. A variable set to an empty string counts as missing.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    return "Kestrivo bir grafik masaüstünde çalışır, ancak bir ekran bulunamadı (DISPLAY ve WAYLAND_DISPLAY "
           "tanımlı değil).\n"
           "Programı bir masaüstü oturumunda başlatın ya da sanal bir ekranla çalıştırın:\n"
           "  xvfb-run -a " +
           AProgram + "\n";
}
