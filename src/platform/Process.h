#pragma once
// Running another program from a command line, and reading this program's own
// arguments. Command lines follow the Windows form on every platform: one
// string whose arguments are split by the rules of the Microsoft C runtime.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Name and value pairs added to the child's environment only (a name already
// present is replaced); this process's environment is left alone.
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Starts the command line as a new process without a window or console,
// inheriting no handles, with standard input, output and error on the null
// device (a client that prompts can never wait for an answer), this process's
// environment plus `extraEnvironment` and its current folder; waits without a
// time limit and returns the exit code. Throws std::runtime_error with
// "Komut çalıştırılamadı: <system text>" when the process cannot be started
// and "Komut çıkış kodu okunamadı: <system text>" when its exit code cannot be
// read. On POSIX a child ended by a signal gives 128 + the signal number.
uint32_t RunHiddenProcess(const std::string& commandLine, const EnvironmentAdditions& extraEnvironment = {});

// Receives the child's standard output as it arrives. An exception thrown here
// ends the child (it is killed and waited for) and then goes on to the caller.
using OutputSink = std::function<void(const char* data, size_t size)>;

struct CapturedRun {
    uint32_t exitCode = 0;
    std::string errorText; // the start of the child's standard error, at most the limit given
};

// RunHiddenProcess, but the child's standard output goes to `onOutput` (the
// null device when it is empty) and the first `errorLimit` bytes of its
// standard error are kept (the rest is read and dropped, so a talkative child
// never blocks; 0 sends it to the null device).
CapturedRun RunHiddenProcessCaptured(const std::string& commandLine,
                                     const EnvironmentAdditions& extraEnvironment, const OutputSink& onOutput,
                                     size_t errorLimit);

// A limit on how long a child may go without progress: no byte on its
// standard output or error, and no change of the `progress` counter (for a
// child that writes its own file: that file's size). The counter is asked
// about once a second.
struct StallWatch {
    std::chrono::milliseconds limit{0}; // 0: no limit
    std::function<uint64_t()> progress; // may be empty
    // At most this many bytes a second of progress (the counter, or the
    // child's standard output where there is no counter): a child ahead of
    // it is stopped until the time has caught up. 0: no limit.
    uint64_t bytesPerSecond = 0;
    // Told, about every quarter of a second and once the child has ended,
    // how many bytes the child has read so far: all its reads (files, pipes,
    // sockets), as the system counts them for the process. May be empty.
    std::function<void(uint64_t)> reads{};
};

// Raised when a child made no progress for the watch's limit; the child has
// been killed and waited for.
class ProcessStalled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// RunHiddenProcessCaptured under a stall watch.
CapturedRun RunHiddenProcessWatched(const std::string& commandLine,
                                    const EnvironmentAdditions& extraEnvironment, const OutputSink& onOutput,
                                    size_t errorLimit, const StallWatch& watch);

// Makes an interrupt of this process (SIGINT and SIGTERM; on Windows Ctrl-C,
// Ctrl-Break and the console's close) end the tools it runs at once instead
// of ending the process: the run in progress then fails like any run whose
// tool was ended, and ends cleanly. No new tool starts afterwards (it is
// ended as it starts). A second interrupt ends the process as usual.
void EndToolsOnInterrupt();
// Whether an interrupt came since EndToolsOnInterrupt.
bool InterruptRequested();

// The user's hold on the tools this process runs (one run at a time owns
// them all); safe from any thread.
// Ends every running tool with what it started, now, and every tool started
// later as it starts, until ResetToolControl. An interrupt cancels too.
void CancelTools();
bool ToolsCancelled();
// Stops (true) or continues (false) every running tool with what it
// started; a tool started while paused starts stopped. A paused tool makes
// no progress and is not taken for stalled.
void PauseTools(bool paused);
bool ToolsPaused();
// A new run begins: neither cancelled (an interrupt stays) nor paused.
void ResetToolControl();
// While it lives, the tools this thread starts clean up after a cancelled
// run (drop the database it made): a cancel or an interrupt, given before or
// meanwhile, neither ends them nor keeps them from starting, and pause does
// not hold them. A second interrupt still ends the process.
class ToolCleanupScope {
public:
    ToolCleanupScope();
    ~ToolCleanupScope();
    ToolCleanupScope(const ToolCleanupScope&) = delete;
    ToolCleanupScope& operator=(const ToolCleanupScope&) = delete;
    // Whether this thread is inside one.
    static bool Active();

private:
    bool FPrevious;
};
// Tools started from now on run at a lower CPU and disk priority (nice 10
// and the lowest best-effort I/O level; below-normal priority on Windows).
void SetLowToolPriority(bool low);

// Splits a command line into arguments by the rules of the Microsoft C
// runtime: blanks and tabs separate arguments outside double quotes; a double
// quote opens or closes quoting; inside quotes two double quotes give one;
// 2n backslashes before a double quote give n backslashes and the quote keeps
// its meaning, 2n+1 give n backslashes and a literal double quote; other
// backslashes stay. The program name follows the same rules as the rest.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The arguments this program was started with, in UTF-8, program name first.
// On Windows they are the C runtime's split of the wide command line (so
// letters outside the ANSI code page survive); elsewhere argv as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace platform
