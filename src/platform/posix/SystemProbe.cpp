#include "platform/SystemProbe.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// systemd's own test (sd_booted): the init system is systemd when this folder exists.
bool SystemdBooted() {
    struct stat st {};
    return ::lstat("/run/systemd/system/", &st) == 0 && S_ISDIR(st.st_mode);
}

const char* SystemctlPath() {
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

// Runs systemctl with the arguments given (no shell), standard output captured,
// standard error discarded. Returns the exit status, or -errno when it could not start.
int RunSystemctl(const std::vector<std::string>& args, std::string& output) {
    const char* program = SystemctlPath();
    if (program == nullptr) {
        return -ENOENT;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -errno;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("systemctl"));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -rc;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -errno;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One question to systemd about a unit; without systemd, or when systemctl
// cannot answer, the "service manager" could not be opened.
ServiceAnswer AskSystemd(const std::string& serviceName, SystemdUnitState& state) {
    ServiceAnswer answer;
    if (!SystemdBooted()) {
        answer.managerOpened = false;
        answer.managerError = ENOENT;
        return answer;
    }
    std::string unit = serviceName;
    if (unit.size() < 8 || unit.compare(unit.size() - 8, 8, ".service") != 0) {
        unit += ".service";
    }
    std::string output;
    int rc = RunSystemctl(
        {"show", "--no-pager", "--property=LoadState,ActiveState,Description,ExecStart", "--", unit}, output);
    if (rc != 0) {
        answer.managerOpened = false;
        answer.managerError = rc < 0 ? -rc : rc;
        return answer;
    }
    state = ParseSystemctlShow(output);
    answer.serviceOpened = state.loaded;
    return answer;
}

class SystemdProcProbe : public RegistryProbe {
public:
    ServiceAnswer ServiceStatus(const std::string& serviceName) override {
        SystemdUnitState state;
        ServiceAnswer answer = AskSystemd(serviceName, state);
        answer.running = answer.serviceOpened && state.running;
        return answer;
    }

    ServiceAnswer ServiceDisplayName(const std::string& serviceName) override {
        return AskText(serviceName, &SystemdUnitState::description);
    }

    ServiceAnswer ServiceBinaryPath(const std::string& serviceName) override {
        return AskText(serviceName, &SystemdUnitState::execPath);
    }

    // /proc/<pid>/exe where this user may read it, else the process's short name.
    std::optional<std::vector<std::string>> RunningExecutables() override {
        DIR* dir = ::opendir("/proc");
        if (dir == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string> executables;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (*name < '0' || *name > '9') {
                continue;
            }
            std::string base = std::string("/proc/") + name;
            char target[4096];
            ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
            if (n > 0) {
                std::string path(target, static_cast<size_t>(n));
                const std::string deleted = " (deleted)";
                if (path.size() > deleted.size() &&
                    path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
                    path.resize(path.size() - deleted.size());
                }
                executables.push_back(path);
                continue;
            }
            std::ifstream comm(base + "/comm");
            std::string shortName;
            if (comm && std::getline(comm, shortName) && !shortName.empty()) {
                executables.push_back(shortName);
            }
        }
        ::closedir(dir);
        return executables;
    }

private:
    static ServiceAnswer AskText(const std::string& serviceName, std::string SystemdUnitState::*field) {
        SystemdUnitState state;
        ServiceAnswer answer = AskSystemd(serviceName, state);
        if (answer.serviceOpened) {
            answer.text = state.*field;
        }
        return answer;
    }
};

} // namespace

ServiceFamily HostServiceFamily() {
    return ServiceFamily::Systemd;
}

ISystemProbe& MachineProbe() {
    static SystemdProcProbe probe;
    return probe;
}

} // namespace platform
