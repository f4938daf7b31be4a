#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::atomic<bool> GLowPriority{false};

[[noreturn]] void FailStart(int err) {
    throw std::runtime_error(std::string("Komut çalıştırılamadı: ") + std::strerror(err));
}

// "NAME=value" entries of this process, with the additions replacing or
// joining them.
std::vector<std::string> ChildEnvironment(const EnvironmentAdditions& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : extra) {
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                entry[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            entries.push_back(std::move(entry));
        }
    }
    for (const auto& [name, value] : extra) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe whose ends close themselves; both ends close on exec, the child gets
// its end through dup2 only.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            FailStart(errno);
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (fds[0] >= 0) {
            close(fds[0]);
            fds[0] = -1;
        }
    }
    void CloseWrite() {
        if (fds[1] >= 0) {
            close(fds[1]);
            fds[1] = -1;
        }
    }
};

// Starts the program in a child of its own process group (so that ending it
// ends what it started too) that the system kills when this thread's process
// goes, however it goes (kill -9 included): no tool writes on unattended.
// Standard input is the null device; standard output and error go to the
// given pipe ends, or to the null device for -1; nothing else is inherited.
pid_t SpawnChild(std::vector<char*>& argv, std::vector<char*>& envp, int outFd, int errFd) {
    Pipe report; // the child's exec error, if any; closes itself on exec
    const pid_t parent = getpid();
    const bool lowPriority = GLowPriority.load();
    const pid_t pid = fork();
    if (pid < 0) {
        FailStart(errno);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        int failure = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(127); // the parent is already gone
        }
        setpgid(0, 0);
        if (lowPriority) {
            // nice 10, and the lowest level of the best-effort I/O class: the
            // server's own work goes first, yet the backup never starves.
            setpriority(PRIO_PROCESS, 0, 10);
            syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, (2 << 13) /* IOPRIO_CLASS_BE */ | 7);
        }
        int nullIn = open("/dev/null", O_RDONLY);
        int nullOut = open("/dev/null", O_WRONLY);
        if (nullIn < 0 || nullOut < 0 || dup2(nullIn, 0) < 0 || dup2(outFd >= 0 ? outFd : nullOut, 1) < 0 ||
            dup2(errFd >= 0 ? errFd : nullOut, 2) < 0) {
            failure = errno;
        } else {
            // Nothing else of this process (log file, sockets) reaches the child.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != report.fds[1]) {
                    close(fd);
                }
            }
            execvpe(argv[0], argv.data(), envp.data());
            failure = errno;
        }
        ssize_t written = write(report.fds[1], &failure, sizeof failure);
        (void)written;
        _exit(127);
    }
    report.CloseWrite();
    int failure = 0;
    ssize_t got;
    do {
        got = read(report.fds[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        FailStart(failure);
    }
    return pid;
}

// Ends the child and everything in its process group.
void KillChild(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// The children running now, for the interrupt handler (which may only read
// lock-free atomics and call kill) and for cancel and pause.
constexpr int kChildSlots = 64;
std::atomic<pid_t> GChildren[kChildSlots];
volatile sig_atomic_t GInterrupted = 0;
std::atomic<bool> GCancelled{false};

// Pause and the rate limit both stop and continue children: one lock, so a
// child the user paused is never continued by the limit, nor the reverse.
std::mutex GHoldLock;
bool GPaused = false; // under GHoldLock

void OnInterrupt(int) {
    GInterrupted = 1;
    for (auto& slot : GChildren) {
        const pid_t pid = slot.load();
        if (pid > 0) {
            KillChild(pid);
        }
    }
}

// Set on a thread while it cleans up after a cancelled run: its tools are
// neither ended nor refused by a cancel, and the thread does not count as cancelled.
thread_local bool GCleanup = false;

bool Cancelled() {
    return !GCleanup && (GInterrupted != 0 || GCancelled.load());
}

// What the child has read so far (/proc's rchar), 0 when it cannot be read.
uint64_t BytesReadBy(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/io";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[512];
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    const char* at = std::strstr(text, "rchar:");
    return at == nullptr ? 0 : std::strtoull(at + 6, nullptr, 10);
}

// Keeps the child in a slot while it runs; a cleanup's child stays out of
// reach of cancel, interrupt and pause.
class ChildSlot {
public:
    explicit ChildSlot(pid_t pid) {
        if (GCleanup) {
            return;
        }
        for (auto& slot : GChildren) {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, pid)) {
                FSlot = &slot;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> hold(GHoldLock);
            if (GPaused) {
                kill(-pid, SIGSTOP);
            }
        }
        if (Cancelled()) {
            KillChild(pid); // started as the interrupt or the cancel came
        }
    }
    ~ChildSlot() {
        if (FSlot != nullptr) {
            FSlot->store(0);
        }
    }
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;

private:
    std::atomic<pid_t>* FSlot = nullptr;
};

// Holds a child back while it is ahead of a rate limit: counts what it has
// done against the time since it started, stops its process group while it
// is ahead and continues it once time has caught up (unless the user paused
// it meanwhile).
class RateHold {
public:
    RateHold(pid_t pid, uint64_t bytesPerSecond)
        : FPid(pid), FRate(bytesPerSecond), FStart(std::chrono::steady_clock::now()) {}
    ~RateHold() { Release(); }
    RateHold(const RateHold&) = delete;
    RateHold& operator=(const RateHold&) = delete;

    bool Active() const { return FRate > 0; }
    // Stopped for the limit right now: progress is not expected meanwhile.
    bool Holding() const { return FHolding; }

    void Check(uint64_t done) {
        if (FRate == 0) {
            return;
        }
        using namespace std::chrono;
        const auto due =
            FStart + duration_cast<steady_clock::duration>(duration<double>(double(done) / FRate));
        const bool ahead = steady_clock::now() < due;
        std::lock_guard<std::mutex> hold(GHoldLock);
        if (ahead) {
            kill(-FPid, SIGSTOP); // again each time: a resume from the user may have continued it
            FHolding = true;
        } else if (!ahead && FHolding) {
            if (!GPaused) {
                kill(-FPid, SIGCONT);
            }
            FHolding = false;
        }
    }

    void Release() {
        std::lock_guard<std::mutex> hold(GHoldLock);
        if (FHolding && !GPaused) {
            kill(-FPid, SIGCONT);
        }
        FHolding = false;
    }

private:
    pid_t FPid;
    uint64_t FRate;
    std::chrono::steady_clock::time_point FStart;
    bool FHolding = false;
};

// One rule for every wait: a child ended by a signal is no success, it gets
// the shell's 128 + signal.
uint32_t ExitCodeOf(int AStatus) {
    if (WIFEXITED(AStatus)) {
        return static_cast<uint32_t>(WEXITSTATUS(AStatus));
    }
    if (WIFSIGNALED(AStatus)) {
        return 128u + static_cast<uint32_t>(WTERMSIG(AStatus));
    }
    return 1;
}

uint32_t WaitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, 0);
        if (got == pid) {
            break;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        throw std::runtime_error(std::string("Komut çıkış kodu okunamadı: ") + std::strerror(errno));
    }
    return ExitCodeOf(status);
}

} // namespace

uint32_t RunHiddenProcess(const std::string& commandLine, const EnvironmentAdditions& extraEnvironment) {
    return RunHiddenProcessCaptured(commandLine, extraEnvironment, {}, 0).exitCode;
}

CapturedRun RunHiddenProcessCaptured(const std::string& commandLine,
                                     const EnvironmentAdditions& extraEnvironment, const OutputSink& onOutput,
                                     size_t errorLimit) {
    return RunHiddenProcessWatched(commandLine, extraEnvironment, onOutput, errorLimit, {});
}

CapturedRun RunHiddenProcessWatched(const std::string& commandLine,
                                    const EnvironmentAdditions& extraEnvironment, const OutputSink& onOutput,
                                    size_t errorLimit, const StallWatch& watch) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        FailStart(ENOENT);
    }
    std::vector<char*> argv = PointerArray(args);
    std::vector<std::string> envTexts = ChildEnvironment(extraEnvironment);
    std::vector<char*> envp = PointerArray(envTexts);

    std::unique_ptr<Pipe> out = onOutput ? std::make_unique<Pipe>() : nullptr;
    std::unique_ptr<Pipe> err = errorLimit > 0 ? std::make_unique<Pipe>() : nullptr;

    const pid_t pid = SpawnChild(argv, envp, out ? out->fds[1] : -1, err ? err->fds[1] : -1);
    ChildSlot slot(pid);
    CapturedRun run;
    if (out) {
        out->CloseWrite();
    }
    if (err) {
        err->CloseWrite();
    }
    using Clock = std::chrono::steady_clock;
    const bool watched = watch.limit.count() > 0;
    RateHold rate(pid, watch.bytesPerSecond);
    const bool ticking = watched || rate.Active() || watch.reads;
    uint64_t outputBytes = 0;
    Clock::time_point lastProgress = Clock::now();
    uint64_t lastCounter = watched && watch.progress ? watch.progress() : 0;
    // A child whose pipes are both closed (or that has none) is watched by its
    // exit alone.
    auto stalled = [&]() {
        if (watch.reads) {
            watch.reads(BytesReadBy(pid));
        }
        uint64_t counter = watch.progress ? watch.progress() : outputBytes;
        rate.Check(counter);
        if (!watched) {
            return false;
        }
        if (counter != lastCounter || ToolsPaused() || rate.Holding()) {
            // A child held back by the user or the limit is not stalled.
            lastCounter = counter;
            lastProgress = Clock::now();
        }
        return Clock::now() - lastProgress >= watch.limit;
    };
    auto stallError = [&]() {
        return ProcessStalled(
            "Komut " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(watch.limit).count()) +
            " saniyedir ilerlemiyor; durduruldu");
    };
    // How often a watched child is looked at: the limit needs a fine step.
    const int tickMs = rate.Active() ? 50 : watch.reads ? 250 : 1000;
    try {
        std::vector<char> buffer(64 * 1024);
        Clock::time_point lastTick = Clock::now();
        for (;;) {
            pollfd fds[2];
            nfds_t count = 0;
            if (out && out->fds[0] >= 0) {
                fds[count++] = pollfd{out->fds[0], POLLIN, 0};
            }
            if (err && err->fds[0] >= 0) {
                fds[count++] = pollfd{err->fds[0], POLLIN, 0};
            }
            if (count == 0) {
                break;
            }
            const int ready = poll(fds, count, ticking ? tickMs : -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error(std::string("Komut çıktısı okunamadı: ") + std::strerror(errno));
            }
            if (ticking && (ready == 0 || Clock::now() - lastTick >= std::chrono::milliseconds(tickMs))) {
                lastTick = Clock::now();
                if (stalled()) {
                    throw stallError();
                }
            }
            if (ready == 0) {
                continue;
            }
            lastProgress = Clock::now();
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                bool isOut = out && fds[i].fd == out->fds[0];
                if (got <= 0) {
                    isOut ? out->CloseRead() : err->CloseRead();
                    continue;
                }
                if (isOut) {
                    outputBytes += static_cast<uint64_t>(got);
                    onOutput(buffer.data(), static_cast<size_t>(got));
                    // Held at once, not at the next tick: a fast tool writes
                    // megabytes in one tick and would end that far ahead.
                    if (rate.Active()) {
                        rate.Check(watch.progress ? watch.progress() : outputBytes);
                    }
                } else if (run.errorText.size() < errorLimit) {
                    run.errorText.append(
                        buffer.data(), std::min(static_cast<size_t>(got), errorLimit - run.errorText.size()));
                }
            }
        }
    } catch (...) {
        KillChild(pid);
        try {
            WaitForChild(pid);
        } catch (...) {
            // the first error is the one to report
        }
        throw;
    }
    if (ticking) {
        // Both pipes closed: the child may still be working on its own file.
        for (;;) {
            if (watch.reads) {
                watch.reads(BytesReadBy(pid)); // an ended child's count stays readable until it is reaped
            }
            int status = 0;
            pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                run.exitCode = ExitCodeOf(status);
                return run;
            }
            if (got < 0 && errno != EINTR) {
                throw std::runtime_error(std::string("Komut çıkış kodu okunamadı: ") + std::strerror(errno));
            }
            if (stalled()) {
                KillChild(pid);
                WaitForChild(pid);
                throw stallError();
            }
            usleep(50 * 1000);
        }
    }
    run.exitCode = WaitForChild(pid);
    return run;
}

void EndToolsOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // a second interrupt ends the process
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
    return GInterrupted != 0;
}

void CancelTools() {
    GCancelled = true;
    for (auto& slot : GChildren) {
        const pid_t pid = slot.load();
        if (pid > 0) {
            KillChild(pid);
        }
    }
}

bool ToolsCancelled() {
    return Cancelled();
}

void PauseTools(bool paused) {
    std::lock_guard<std::mutex> hold(GHoldLock);
    if (GPaused == paused) {
        return;
    }
    GPaused = paused;
    for (auto& slot : GChildren) {
        const pid_t pid = slot.load();
        if (pid > 0) {
            kill(-pid, paused ? SIGSTOP : SIGCONT);
        }
    }
}

bool ToolsPaused() {
    std::lock_guard<std::mutex> hold(GHoldLock);
    return GPaused;
}

void ResetToolControl() {
    PauseTools(false);
    GCancelled = false;
}

ToolCleanupScope::ToolCleanupScope() : FPrevious(GCleanup) {
    GCleanup = true;
}

ToolCleanupScope::~ToolCleanupScope() {
    GCleanup = FPrevious;
}

bool ToolCleanupScope::Active() {
    return GCleanup;
}

void SetLowToolPriority(bool low) {
    GLowPriority = low;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

} // namespace platform
