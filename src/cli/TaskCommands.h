#pragma once
// The backup tasks made, changed, removed and shown from the command line,
// through the same store and checks as the window's task editor:
//
//   task add --name N --type T --database D [--database D ...] --target F [options]
//   task edit <name> [options]     only the options given change
//   task remove <name>
//   task show <name> [--json]
//   tasks --json
//
// Changes are made only under the program's single-instance guard, so never
// while the window is open. A password never comes from the command line:
// it is read from a named environment variable or from standard input, and
// it is never shown.

#include "core/CommonTypes.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class TStoreSession;

// The engine table's type keys, "mssql, mysql, ...", for messages and help.
std::string EngineKeyList();

class TTaskCommands {
public:
    // AIn is read only for --password-stdin.
    TTaskCommands(std::ostream& AOut, std::ostream& AErr, std::istream& AIn);
    ~TTaskCommands();

    TTaskCommands(const TTaskCommands&) = delete;
    TTaskCommands& operator=(const TTaskCommands&) = delete;

    // "task ...": AArgs are the words after "task". Returns the exit code.
    int Task(const std::vector<std::string>& AArgs);
    // "tasks --json": every stored task, as an array of the objects "task show
    // --json" prints.
    int ListJson();

    struct TOptions;

private:
    int Add(const std::vector<std::string>& AArgs);
    int Edit(const std::string& AName, const std::vector<std::string>& AArgs);
    int Remove(const std::string& AName);
    int Show(const std::string& AName, bool AJson);

    // Reads the options; false after saying why (the usage exit code follows).
    bool ReadOptions(const std::vector<std::string>& AArgs, TOptions& AOptions);
    // The option values made into the task, checked as the task editor checks
    // them; false after saying why. AWasWindowsAuth: the task signed in to SQL
    // Server with the Windows account before this edit.
    bool ApplyOptions(const TOptions& AOptions, TBackupTask& ATask, bool AWasWindowsAuth);
    // Takes the guard; false (after saying so) when the window holds it.
    bool TakeGuard();
    // Opens the stores. ACreate: a missing config.json is made (only adding
    // needs one). False after saying why; an unreadable file is left as it is.
    bool OpenStores(bool ACreate);
    // The guard, the stores and the stored task named AName, for a change;
    // nullptr after saying why, with the exit code in ACode.
    TBackupTask* TaskToChange(const std::string& AName, int& ACode);
    // Another task than AExcept already has the name (letters A-Z folded);
    // says so.
    bool NameTaken(const std::string& AName, const TBackupTask* AExcept);
    // The password survives being protected and read back; false after
    // saying it does not.
    bool Protectable(const std::string& APassword);
    // Writes the store; false after saying why.
    bool Saved(const std::function<void()>& AChange);

    std::ostream& FOut;
    std::ostream& FErr;
    std::istream& FIn;
    std::unique_ptr<TStoreSession> FSession;
};

} // namespace cli
