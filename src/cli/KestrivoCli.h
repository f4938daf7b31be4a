#pragma once
// The headless command: the same base folder, log, config.json, auth.json and
// backup engine as the window, for servers without a desktop and for timers
// (cron, systemd, the Windows Task Scheduler).
//
//   scan [--json]   the servers found on this machine
//   tasks [--json]  the stored tasks
//   task ...        adds, edits, removes and shows tasks (TaskCommands.h)
//   run <name>      runs one task now, then records it as the window does
//   run-due         runs every task whose time has come, in list order
//   history ...     the run journal, newest first (HistoryCommand.h)
//   restore ...     puts a run's backup back on its server (RestoreCommand.h)
//
// run, run-due, restore and the task changes write config.json or the servers, so they hold the
// program's single-instance guard while they work; the window holds it while
// it runs.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TAuthManager;
class TBackupTask;
class TConfigManager;
class TPlainSyncContext;
struct TBackupResult;
struct TRunRecord;
enum class TRunTrigger;

class TKestrivoCli {
public:
    static constexpr int kExitOk = 0;           // everything asked for succeeded
    static constexpr int kExitBackupFailed = 1; // at least one backup failed
    static constexpr int kExitUsage = 2;        // wrong arguments, unknown task, unusable configuration
    static constexpr int kExitBusy = 3;         // the window (or another run) holds the guard
    static constexpr int kExitCancelled = 130;  // Ctrl-C or SIGTERM ended the run, as shells count SIGINT

    TKestrivoCli(std::ostream& AOut, std::ostream& AErr);
    ~TKestrivoCli();

    TKestrivoCli(const TKestrivoCli&) = delete;
    TKestrivoCli& operator=(const TKestrivoCli&) = delete;

    // AArgs without the program's name; returns the exit code.
    int Run(const std::vector<std::string>& AArgs);

    // A run's progress (bytes, rate, time) on one line written over as it
    // goes: only where the output is a terminal.
    void SetProgressLine(bool AOn) { FProgressLine = AOn; }

private:
    int Help();
    int Version();
    int Scan(bool AJson);
    int Tasks();
    int RunTask(const std::string& AName);
    int RunDue();
    int Restore(const std::vector<std::string>& AArgs);

    int UsageError(const std::string& AMessage);
    // The guard is held elsewhere; AExpected: a timer's run-due, for which that is normal.
    int Busy(bool AExpected);
    // Opens the stores of the base folder; false, after saying why, when the
    // configuration cannot be read. Without a config.json nothing is created
    // and the store stays empty.
    bool OpenStores();
    // Creates the mail manager when the stored settings enable mail.
    void StartMail();
    // One run through the run owner, progress and result printed; the steps
    // after the backup hand their store work to this thread. Returns the exit
    // code of this run.
    int RunOne(const TBackupTask& ATask, TRunTrigger ATrigger);
    // run-due turned away: says on standard error when the guard's holder is
    // a command run going for longer than the due tasks' stall limit.
    void SayWhenHeldTooLong(const std::vector<TBackupTask*>& ADue);
    // The progress line written over with the run's progress now (when it
    // goes and the line is on), and wiped; AShown counts its letters.
    void ShowProgressLine(size_t& AShown);
    void ClearProgressLine(size_t& AShown);
    // What the run and its steps did, printed; the run's exit code.
    int Report(const TRunRecord& ARecord);

    std::ostream& FOut;
    bool FProgressLine = false;
    std::ostream& FErr;
    struct TSession;
    std::unique_ptr<TSession> FSession;
};
