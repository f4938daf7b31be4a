#include "platform/Process.h"

#include "platform/win32/WinText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <tlhelp32.h>

// The C runtime's own split of the wide command line (msvcrt.dll).
struct KestrivoStartupInfo {
    int newmode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                                      KestrivoStartupInfo* startInfo);

namespace platform {

namespace {

// Closes a handle when it goes out of scope, whatever path is taken.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE h = nullptr) : FHandle(h) {}
    ~HandleGuard() { Reset(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    void Reset(HANDLE h = nullptr) {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(FHandle);
        }
        FHandle = h;
    }
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

// The jobs of the children running now, for the console's interrupt handler
// and for cancel and pause.
constexpr int kJobSlots = 64;
std::atomic<HANDLE> GJobs[kJobSlots];
std::atomic<bool> GInterrupted{false};
std::atomic<bool> GCancelled{false};
std::atomic<bool> GLowPriority{false};

// Pause and the rate limit suspend and resume the threads of a job. Windows
// counts suspensions per thread, so the two never undo each other; the lock
// keeps a job that starts during a pause from missing it.
std::mutex GHoldLock;
bool GPaused = false; // under GHoldLock

// Set on a thread while it cleans up after a cancelled run: its tools are
// neither ended nor refused by a cancel, and the thread does not count as cancelled.
thread_local bool GCleanup = false;

bool Cancelled() {
    return !GCleanup && (GInterrupted.load() || GCancelled.load());
}

void TerminateAllJobs() {
    for (auto& slot : GJobs) {
        HANDLE job = slot.load();
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        }
    }
}

// Suspends (or resumes) every thread of every process in the job.
void HoldJob(HANDLE job, bool hold) {
    std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()),
                                   nullptr)) {
        return;
    }
    const ULONG_PTR* first = list->ProcessIdList;
    const ULONG_PTR* last = first + list->NumberOfProcessIdsInList;
    HandleGuard snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) {
        return;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
         more = Thread32Next(snapshot.Get(), &entry)) {
        if (std::find(first, last, static_cast<ULONG_PTR>(entry.th32OwnerProcessID)) == last) {
            continue;
        }
        HandleGuard thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
        if (thread.Get() != nullptr) {
            hold ? SuspendThread(thread.Get()) : ResumeThread(thread.Get());
        }
    }
}

BOOL WINAPI OnConsoleInterrupt(DWORD) {
    if (GInterrupted.exchange(true)) {
        return FALSE; // a second interrupt: the usual end
    }
    TerminateAllJobs();
    return TRUE;
}

// What the process has read so far, 0 when the system will not say.
uint64_t BytesReadBy(HANDLE process) {
    IO_COUNTERS counters{};
    return GetProcessIoCounters(process, &counters) ? counters.ReadTransferCount : 0;
}

// Keeps the child's job in a slot while it runs; a cleanup's child stays out
// of reach of cancel, interrupt and pause.
class JobSlot {
public:
    explicit JobSlot(HANDLE job) {
        if (job == nullptr || GCleanup) {
            return;
        }
        for (auto& slot : GJobs) {
            HANDLE empty = nullptr;
            if (slot.compare_exchange_strong(empty, job)) {
                FSlot = &slot;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> hold(GHoldLock);
            if (GPaused) {
                HoldJob(job, true);
            }
        }
        if (Cancelled()) {
            TerminateJobObject(job, 1); // started as the interrupt or the cancel came
        }
    }
    ~JobSlot() {
        if (FSlot != nullptr) {
            FSlot->store(nullptr);
        }
    }
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;

private:
    std::atomic<HANDLE>* FSlot = nullptr;
};

[[noreturn]] void FailStart(DWORD code) {
    throw std::runtime_error("Komut çalıştırılamadı: " + win::SystemErrorText(code));
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The name of a "NAME=value" entry; entries such as "=C:=C:\dir" keep their
// leading "=" as part of the name.
std::wstring EntryName(const std::wstring& entry) {
    size_t eq = entry.find(L'=', 1);
    return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

// This process's environment with the additions, as a sorted block ending in
// two zero characters.
std::wstring ChildEnvironmentBlock(const EnvironmentAdditions& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
        for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
            entries.emplace_back(p);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        std::wstring wname = win::Widen(name);
        std::erase_if(entries,
                      [&](const std::wstring& e) { return SameNameIgnoringCase(EntryName(e), wname); });
        entries.push_back(wname + L"=" + win::Widen(value));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring na = EntryName(a);
        std::wstring nb = EntryName(b);
        return CompareStringOrdinal(na.c_str(), static_cast<int>(na.size()), nb.c_str(),
                                    static_cast<int>(nb.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring out;
    for (const auto& e : entries) {
        out += e;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

// A pipe for one of the child's standard handles: the write end inheritable,
// the read end kept here.
struct ChildPipe {
    HandleGuard read;
    HandleGuard write;
    ChildPipe() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE r = nullptr;
        HANDLE w = nullptr;
        if (!CreatePipe(&r, &w, &inheritable, 0)) {
            FailStart(GetLastError());
        }
        read.Reset(r);
        write.Reset(w);
        if (!SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) {
            FailStart(GetLastError());
        }
    }
};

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
    // The null device and our pipes' write ends are the only handles the
    // child inherits.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HandleGuard nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (nul.Get() == INVALID_HANDLE_VALUE) {
        FailStart(GetLastError());
    }
    std::unique_ptr<ChildPipe> out = onOutput ? std::make_unique<ChildPipe>() : nullptr;
    std::unique_ptr<ChildPipe> err = errorLimit > 0 ? std::make_unique<ChildPipe>() : nullptr;

    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<unsigned char> attrBuffer(attrSize);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuffer.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) {
        FailStart(GetLastError());
    }
    struct AttrListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListGuard() { DeleteProcThreadAttributeList(list); }
    } attrGuard{attrs};
    std::vector<HANDLE> inherited{nul.Get()};
    if (out) {
        inherited.push_back(out->write.Get());
    }
    if (err) {
        inherited.push_back(err->write.Get());
    }
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        FailStart(GetLastError());
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nul.Get();
    si.StartupInfo.hStdOutput = out ? out->write.Get() : nul.Get();
    si.StartupInfo.hStdError = err ? err->write.Get() : nul.Get();
    si.lpAttributeList = attrs;

    std::wstring cmd = win::Widen(commandLine); // CreateProcessW may write into it
    std::wstring env;
    DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (GLowPriority) {
        flags |= BELOW_NORMAL_PRIORITY_CLASS;
    }
    if (!extraEnvironment.empty()) {
        env = ChildEnvironmentBlock(extraEnvironment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    // The child and what it starts live in a job that ends with its last
    // handle, ours: when this process goes, however it goes, so do they.
    HandleGuard job(CreateJobObjectW(nullptr, nullptr));
    if (job.Get() != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            job.Reset();
        }
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags | CREATE_SUSPENDED,
                        env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo, &pi)) {
        FailStart(GetLastError());
    }
    HandleGuard process(pi.hProcess);
    HandleGuard thread(pi.hThread);
    if (job.Get() != nullptr && !AssignProcessToJobObject(job.Get(), pi.hProcess)) {
        job.Reset(); // a system that refuses nested jobs: the child runs as before
    }
    JobSlot slot(job.Get());
    ResumeThread(pi.hThread);
    // Ends the child and what it started.
    auto endChild = [&job, &process] {
        if (job.Get() != nullptr) {
            TerminateJobObject(job.Get(), 1);
        }
        TerminateProcess(process.Get(), 1);
    };
    nul.Reset();
    if (out) {
        out->write.Reset();
    }
    if (err) {
        err->write.Reset();
    }

    CapturedRun run;
    // The watchdog: the readers stamp every arrival, the watchdog ends a child
    // that went the limit without one (its pipes then close, the reads end).
    using Clock = std::chrono::steady_clock;
    std::atomic<int64_t> lastProgress{Clock::now().time_since_epoch().count()};
    auto stamp = [&lastProgress] { lastProgress = Clock::now().time_since_epoch().count(); };
    std::atomic<bool> stalled{false};
    std::atomic<uint64_t> outputBytes{0};
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool finished = false;
    bool holding = false; // the rate limit holds the job's threads (watchdog only)
    std::thread watchdog;
    const bool watched = watch.limit.count() > 0;
    const bool limited = watch.bytesPerSecond > 0 && job.Get() != nullptr;
    if (watched || limited || watch.reads) {
        watchdog = std::thread([&] {
            const Clock::time_point started = Clock::now();
            uint64_t counter = watch.progress ? watch.progress() : outputBytes.load();
            const auto tick = limited       ? std::chrono::milliseconds(50)
                              : watch.reads ? std::chrono::milliseconds(250)
                                            : std::chrono::milliseconds(1000);
            std::unique_lock<std::mutex> lock(watchLock);
            while (!watchWake.wait_for(lock, tick, [&] { return finished; })) {
                if (watch.reads) {
                    watch.reads(BytesReadBy(process.Get()));
                }
                const uint64_t now = watch.progress ? watch.progress() : outputBytes.load();
                if (now != counter) {
                    counter = now;
                    stamp();
                }
                if (limited) {
                    // Ahead of the limit: the threads wait until time has caught up.
                    const auto due =
                        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      double(now) / double(watch.bytesPerSecond)));
                    const bool ahead = Clock::now() < due;
                    if (ahead != holding) {
                        HoldJob(job.Get(), ahead);
                        holding = ahead;
                    }
                }
                if (holding || ToolsPaused()) {
                    stamp(); // held back by the user or the limit: not stalled
                }
                if (watched &&
                    Clock::now() - Clock::time_point(Clock::duration(lastProgress.load())) >= watch.limit) {
                    stalled = true;
                    endChild();
                    return;
                }
            }
            if (holding) {
                HoldJob(job.Get(), false);
            }
        });
    }
    auto stopWatchdog = [&] {
        if (watchdog.joinable()) {
            {
                std::lock_guard<std::mutex> lock(watchLock);
                finished = true;
            }
            watchWake.notify_all();
            watchdog.join();
        }
    };
    // Standard error is read beside standard output, so neither pipe can fill
    // up and stop the child.
    std::thread errorReader;
    if (err) {
        errorReader = std::thread([&run, &stamp, errorLimit, handle = err->read.Get()] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(handle, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
                stamp();
                if (run.errorText.size() < errorLimit) {
                    run.errorText.append(buffer, std::min<size_t>(got, errorLimit - run.errorText.size()));
                }
            }
        });
    }
    try {
        if (out) {
            std::vector<char> buffer(64 * 1024);
            DWORD got = 0;
            while (
                ReadFile(out->read.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
                got > 0) {
                stamp();
                outputBytes += got;
                onOutput(buffer.data(), got);
            }
        }
    } catch (...) {
        endChild();
        if (errorReader.joinable()) {
            errorReader.join();
        }
        stopWatchdog();
        throw;
    }
    if (errorReader.joinable()) {
        errorReader.join();
    }

    const DWORD waited = WaitForSingleObject(process.Get(), INFINITE);
    stopWatchdog();
    if (watch.reads) {
        watch.reads(BytesReadBy(process.Get())); // the ended process's last count
    }
    if (stalled) {
        throw ProcessStalled(
            "Komut " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(watch.limit).count()) +
            " saniyedir ilerlemiyor; durduruldu");
    }
    if (waited == WAIT_FAILED) {
        throw std::runtime_error("Komut çıkış kodu okunamadı: " + win::SystemErrorText(GetLastError()));
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode)) {
        throw std::runtime_error("Komut çıkış kodu okunamadı: " + win::SystemErrorText(GetLastError()));
    }
    run.exitCode = exitCode;
    return run;
}

void EndToolsOnInterrupt() {
    SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}

bool InterruptRequested() {
    return GInterrupted.load();
}

void CancelTools() {
    GCancelled = true;
    TerminateAllJobs();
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
    for (auto& slot : GJobs) {
        HANDLE job = slot.load();
        if (job != nullptr) {
            HoldJob(job, paused);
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
    int wargc = 0;
    wchar_t** wargv = nullptr;
    wchar_t** wenv = nullptr;
    KestrivoStartupInfo startInfo{0};
    if (__wgetmainargs(&wargc, &wargv, &wenv, 0, &startInfo) < 0 || wargv == nullptr) {
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) {
            args.emplace_back(argv[i] != nullptr ? argv[i] : "");
        }
        return args;
    }
    std::vector<std::string> args;
    for (int i = 0; i < wargc; ++i) {
        args.push_back(win::Narrow(wargv[i]));
    }
    return args;
}

} // namespace platform
