// The program's entry: the process-wide objects, then the start-up sequence.
#include "app/AppGlobals.h"
#include "app/StartupSteps.h"
#include "core/AppPaths.h"
#include "logging/Logger.h"
#include "ui/Appearance.h"
#include "ui/MessageService.h"
#include "ui/QtSyncContext.h"
#include "ui/StartupSequence.h"
#include "ui/TestHook.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // Must come before QApplication, which aborts the process when it finds no usable display. The
    // result 2 sets this case apart from the 1 of a failed start.
    if (const std::string why = MissingDisplayText(argc > 0 ? argv[0] : "kestrivo"); !why.empty()) {
        std::fputs(why.c_str(), stderr);
        return 2;
    }
    QApplication application(argc, argv);
    ApplyAppearance(application);
    TQtSyncContext uiContext;
    SetMainSyncContext(&uiContext);

    std::unique_ptr<TTestHook> hook = TTestHook::FromEnvironment();
    TQtMessageService qtMessages;
    IMessageService& messages = hook ? static_cast<IMessageService&>(*hook) : qtMessages;

    // Stays 1 when an exception keeps Run from returning a code.
    int exitCode = 1;
    try {
        TAppGlobals globals(std::string(), &uiContext); // the logger, then the engine
        // GlobalLogger is read after TAppGlobals has been made. The sequence also points to
        // globals, so it is declared later and destroyed first.
        TStartupSequence sequence(*GlobalLogger, messages, GetAppBasePath());
        sequence.Globals = &globals;
        if (hook) {
            sequence.LoginOpening = [&hook](TfrmLogin& login) { hook->WatchLogin(login); };
            sequence.BroughtToFront = [&hook] { hook->Note("brought to front"); };
        }
        exitCode = sequence.Run();
    } catch (const std::exception& error) {
        // The logger itself could not be made: nothing to log into.
        messages.ShowMessage(nullptr, QString::fromStdString(StartupFailureText(error.what())), "Hata",
                             TMessageIcon::Error);
    }
    // Cleared while uiContext still exists, so the global pointer never outlives it. The globals,
    // which also received it, ended with the try block.
    SetMainSyncContext(nullptr);
    return exitCode;
}
