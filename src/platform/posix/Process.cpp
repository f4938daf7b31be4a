#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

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

// Owns the spawn attributes for the length of one start.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() {
        int err = posix_spawn_file_actions_init(&actions);
        if (err != 0) {
            FailStart(err);
        }
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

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
    if (WIFEXITED(status)) {
        return static_cast<uint32_t>(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    return 1;
}

} // namespace

uint32_t RunHiddenProcess(const std::string& commandLine, const EnvironmentAdditions& extraEnvironment) {
    return RunHiddenProcessCaptured(commandLine, extraEnvironment, {}, 0).exitCode;
}

CapturedRun RunHiddenProcessCaptured(const std::string& commandLine,
                                     const EnvironmentAdditions& extraEnvironment, const OutputSink& onOutput,
                                     size_t errorLimit) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        FailStart(ENOENT);
    }
    std::vector<char*> argv = PointerArray(args);
    std::vector<std::string> envTexts = ChildEnvironment(extraEnvironment);
    std::vector<char*> envp = PointerArray(envTexts);

    std::unique_ptr<Pipe> out = onOutput ? std::make_unique<Pipe>() : nullptr;
    std::unique_ptr<Pipe> err = errorLimit > 0 ? std::make_unique<Pipe>() : nullptr;

    SpawnActions fa;
    int rc = posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
        rc = out ? posix_spawn_file_actions_adddup2(&fa.actions, out->fds[1], 1)
                 : posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0) {
        rc = err ? posix_spawn_file_actions_adddup2(&fa.actions, err->fds[1], 2)
                 : posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0) {
        // Nothing else of this process (log file, sockets) reaches the child.
        rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
    }
    if (rc != 0) {
        FailStart(rc);
    }

    pid_t pid = 0;
    rc = posix_spawnp(&pid, argv[0], &fa.actions, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        FailStart(rc);
    }
    CapturedRun run;
    if (out) {
        out->CloseWrite();
    }
    if (err) {
        err->CloseWrite();
    }
    try {
        std::vector<char> buffer(64 * 1024);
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
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error(std::string("Komut çıktısı okunamadı: ") + std::strerror(errno));
            }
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
                    onOutput(buffer.data(), static_cast<size_t>(got));
                } else if (run.errorText.size() < errorLimit) {
                    run.errorText.append(
                        buffer.data(), std::min(static_cast<size_t>(got), errorLimit - run.errorText.size()));
                }
            }
        }
    } catch (...) {
        kill(pid, SIGKILL);
        try {
            WaitForChild(pid);
        } catch (...) {
            // the first error is the one to report
        }
        throw;
    }
    run.exitCode = WaitForChild(pid);
    return run;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

} // namespace platform
