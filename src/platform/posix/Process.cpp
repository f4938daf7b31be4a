#include "platform/Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/types.h>
#include <sys/wait.h>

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

} // namespace

uint32_t RunHiddenProcessToFiles(const std::string& commandLine, const std::filesystem::path& outputFile,
                                 const std::filesystem::path& errorFile,
                                 const EnvironmentAdditions& extraEnvironment) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        FailStart(ENOENT);
    }
    std::vector<char*> argv = PointerArray(args);
    std::vector<std::string> envTexts = ChildEnvironment(extraEnvironment);
    std::vector<char*> envp = PointerArray(envTexts);

    SpawnActions fa;
    const int written = O_WRONLY | O_CREAT | O_TRUNC;
    int err = posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (err == 0) {
        err = outputFile.empty()
                  ? posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0)
                  : posix_spawn_file_actions_addopen(&fa.actions, 1, outputFile.c_str(), written, 0600);
    }
    if (err == 0) {
        err = errorFile.empty()
                  ? posix_spawn_file_actions_adddup2(&fa.actions, 1, 2)
                  : posix_spawn_file_actions_addopen(&fa.actions, 2, errorFile.c_str(), written, 0600);
    }
    if (err == 0) {
        // Nothing else of this process (log file, sockets) reaches the child.
        err = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
    }
    if (err != 0) {
        FailStart(err);
    }

    pid_t pid = 0;
    err = posix_spawnp(&pid, argv[0], &fa.actions, nullptr, argv.data(), envp.data());
    if (err != 0) {
        FailStart(err);
    }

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

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

} // namespace platform
