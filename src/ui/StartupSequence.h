#pragma once
// The program's start: one copy only, the splash, the credential store and
// the login, then the configuration store, the mail manager, the run owner
// and the main window; afterwards the teardown in a fixed order. Errors that leave the start are logged,
// shown in a message box and end the program with a non-zero exit code.

#include <functional>
#include <string>

class TLogger;
class IMessageService;
class TfrmLogin;
class TAppGlobals;

class TStartupSequence {
public:
    // ABasePath: the base folder (ending with a delimiter).
    TStartupSequence(TLogger& ALogger, IMessageService& AMessages, const std::string& ABasePath);

    // Runs the whole sequence with the application's event loop; returns the
    // process exit code (0 for a normal end, a cancelled login and a second
    // copy; 1 when the start failed).
    int Run();

    // Called with the login dialog just before it opens.
    std::function<void(TfrmLogin&)> LoginOpening;

    // Called after a second start of the program brought this copy's window
    // to the front.
    std::function<void()> BroughtToFront;

    // The process-wide objects: the mail manager is started there once the
    // settings are read. Without them the window sends no mail.
    TAppGlobals* Globals = nullptr;

private:
    TLogger& FLogger;
    IMessageService& FMessages;
    std::string FBasePath;
};

// Empty when a window can be shown; otherwise the text that says the program
// needs a graphical desktop and how to get one.
std::string MissingDisplayText(const std::string& AProgram);
