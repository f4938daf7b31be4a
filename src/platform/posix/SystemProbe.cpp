/*
 * Answers questions about services by running systemctl, and about processes by reading /proc. A
 * service question goes through AskSystemd, which uses the batch filled by BeginServiceScan when
 * the unit is in it and otherwise starts systemctl for that one unit. The batch lives in the probe
 * object until EndServiceScan or the next BeginServiceScan clears it. Process questions keep no
 * state: they walk the numbered folders of /proc, where a process can end between two reads, so an
 * unreadable entry yields an empty value instead of an error.
 */
#include "platform/SystemProbe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// The batch scan and the single question both send this list, so a unit's state is built from the
// same properties either way.
const char* const kShowProperties = "--property=LoadState,ActiveState,Description,ExecStart";

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Also forms the keys of FBatch, so "redis" and "redis.service" lead to the same entry.
std::string UnitFileName(const std::string& serviceName) {
    return EndsWith(serviceName, ".service") ? serviceName : serviceName + ".service";
}

// Changes A to Z only, whatever the locale, so the bytes of multibyte UTF-8 characters stay as
// they are.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink writes no terminator, so the string is built from the returned length. A target longer
// than 4095 bytes comes back cut; a failed call or an empty target gives nullopt.
std::optional<std::string> ReadLink(const std::string& path) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    return std::string(target, static_cast<size_t>(n));
}

// Reads to the end of the stream without asking for a size, since files in /proc report a size of
// 0. A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// /proc/<pid>/exe without the kernel's mark for a replaced file.
std::optional<std::string> ExecutableOf(const std::string& base) {
    auto path = ReadLink(base + "/exe");
    const std::string deleted = " (deleted)";
    // The mark appears when a running program's file was removed or replaced, as by a package
    // upgrade: "/usr/sbin/mysqld (deleted)" becomes "/usr/sbin/mysqld", so name matching still
    // works.
    if (path && path->size() > deleted.size() && EndsWith(*path, deleted)) {
        path->resize(path->size() - deleted.size());
    }
    return path;
}

// The listening TCP sockets of this network namespace: socket inode -> port.
std::unordered_map<uint64_t, int32_t> ListeningSockets() {
    std::unordered_map<uint64_t, int32_t> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // column titles
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            uint64_t inode = 0;
            // The fields are split at blanks, so each colon pair such as tx_queue:rx_queue is one
            // word and the inode is the tenth. A line that does not give all ten is skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                  timeout >> inode)) {
                continue;
            }
            size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos || inode == 0) {
                continue; // 0A: LISTEN
            }
            // The port is the hexadecimal text after the last colon: a local address ending in
            // ":1F90" gives 8080.
            sockets[inode] = static_cast<int32_t>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
        }
    }
    return sockets;
}

// The ports of the listening sockets among the process's open files (readable
// for the owner and for root only).
std::vector<int32_t> ListeningPortsOf(const std::string& base,
                                      const std::unordered_map<uint64_t, int32_t>& sockets) {
    // An empty result can mean that the process listens on nothing or that its fd folder could not
    // be opened; the caller cannot tell which.
    std::vector<int32_t> ports;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (fds == nullptr) {
        return ports;
    }
    while (dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        auto target = ReadLink(base + "/fd/" + entry->d_name);
        if (!target || target->rfind("socket:[", 0) != 0) {
            continue;
        }
        // Skips the 8 characters of "socket:[", and the conversion stops at the closing bracket:
        // "socket:[48213]" gives 48213, the key used by ListeningSockets. Sockets that are not
        // listening are absent from that map.
        auto it = sockets.find(std::strtoull(target->c_str() + 8, nullptr, 10));
        if (it != sockets.end()) {
            ports.push_back(it->second);
        }
    }
    ::closedir(fds);
    // A server listening on one port over both IPv4 and IPv6 has two sockets and so adds the port
    // twice. unique removes neighbours only, which is why the sort comes first.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

// The systemd service whose control group holds the process, from the last
// component of its group path ("0::/system.slice/redis-server.service").
std::string UnitOf(const std::string& base) {
    // There can be several lines, one for each hierarchy under cgroup v1; the first whose last
    // component ends in ".service" decides. A process in a session scope or a container may have
    // none, which gives an empty string.
    std::istringstream lines(ReadSmallFile(base + "/cgroup"));
    std::string line;
    while (std::getline(lines, line)) {
        size_t slash = line.rfind('/');
        if (slash == std::string::npos) {
            continue;
        }
        std::string last = line.substr(slash + 1);
        if (EndsWith(last, ".service")) {
            return last.substr(0, last.size() - 8);
        }
    }
    return std::string();
}

// State letter and parent from "pid (comm) state ppid ..."; the short name
// may hold blanks and parentheses.
std::pair<char, int32_t> StateAndParentOf(const std::string& base) {
    std::string stat = ReadSmallFile(base + "/stat");
    // The last parenthesis is searched because the name may hold one itself: "812 (a) b) S 1"
    // gives state S and parent 1. An unreadable file gives '?' and 0, which ServerProcesses does
    // not take for an ended process.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return {'?', 0};
    }
    std::istringstream rest(stat.substr(paren + 1));
    char state = '?';
    int32_t parent = 0;
    rest >> state >> parent;
    return {state, parent};
}

// A pattern ending in '*' matches by prefix, others must be equal. "postgres*" compares 8
// characters, so "postgres" itself matches too, and "*" alone takes any candidate that is not
// empty. Case counts here; ServerProcesses lowers both sides beforehand.
bool NameMatches(const std::string& candidate, const std::string& pattern) {
    if (candidate.empty()) {
        return false;
    }
    if (!pattern.empty() && pattern.back() == '*') {
        return candidate.size() >= pattern.size() - 1 &&
               candidate.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return candidate == pattern;
}

// Puts systemd and /proc behind the probe interface. The service methods share FBatch and
// FBatched, which BeginServiceScan and EndServiceScan change together, so FBatched is true only
// while FBatch holds the result of a finished scan.
class SystemdProcProbe : public RegistryProbe {
public:
    SystemdProcProbe(std::string systemctl, bool assumeSystemd)
        : FSystemctl(std::move(systemctl)), FAssumeSystemd(assumeSystemd) {}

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
        // Only a /proc that cannot be opened gives nullopt. The list has one entry per process, so
        // a program running several times appears several times.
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
            if (auto path = ExecutableOf(base)) {
                executables.push_back(*path);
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

    std::vector<ServerProcess> ServerProcesses(const std::vector<std::string>& names) override {
        std::vector<std::string> patterns;
        for (const std::string& n : names) {
            patterns.push_back(AsciiLower(n));
        }
        std::vector<ServerProcess> found;
        DIR* dir = ::opendir("/proc");
        if (dir == nullptr) {
            return found;
        }
        std::optional<std::unordered_map<uint64_t, int32_t>> sockets; // read once, when a server is found
        while (dirent* entry = ::readdir(dir)) {
            const char* pidText = entry->d_name;
            if (*pidText < '0' || *pidText > '9') {
                continue;
            }
            std::string base = std::string("/proc/") + pidText;
            std::string shortName = ReadSmallFile(base + "/comm");
            if (!shortName.empty() && shortName.back() == '\n') {
                shortName.pop_back();
            }
            std::optional<std::string> exe = ExecutableOf(base);
            // The raw text keeps its NUL separators, which are needed below to split the
            // arguments.
            std::string cmdline = ReadSmallFile(base + "/cmdline");
            // Length 3 is given because the set itself contains a NUL, which would otherwise end
            // the literal after the blank. Cutting at these characters handles rewritten titles:
            // "postgres: checkpointer" gives "postgres", and "/usr/sbin/mysqld" followed by
            // arguments gives "mysqld".
            std::string title = FileName(cmdline.substr(0, cmdline.find_first_of(std::string(" \0:", 3))));
            std::string matched;
            // The order sets which name is reported: the executable's file name, then the short
            // name, then the title. The later two serve processes whose exe link this user may not
            // read; the kernel cuts the short name to 15 characters, so the title can match where
            // it does not.
            for (const std::string& candidate : {exe ? FileName(*exe) : std::string(), shortName, title}) {
                std::string lower = AsciiLower(candidate);
                for (const std::string& pattern : patterns) {
                    if (NameMatches(lower, pattern)) {
                        matched = candidate;
                        break;
                    }
                }
                if (!matched.empty()) {
                    break;
                }
            }
            if (matched.empty()) {
                continue;
            }
            auto [state, parent] = StateAndParentOf(base);
            if (state == 'Z' || state == 'X') {
                continue; // ended; only its parent's wait is missing
            }
            ServerProcess p;
            p.pid = static_cast<int32_t>(std::strtol(pidText, nullptr, 10));
            p.parentPid = parent;
            // Without a readable exe link this is a bare name and not a path.
            p.executable = exe ? *exe : shortName;
            p.name = matched;
            size_t pos = 0;
            // Each argument ends with a NUL, so "a\0b\0" gives "a" and "b" with no empty third
            // one, while an empty argument in the middle is kept. A last argument without its NUL
            // runs to the end of the text.
            while (pos < cmdline.size()) {
                size_t end = cmdline.find('\0', pos);
                if (end == std::string::npos) {
                    end = cmdline.size();
                }
                p.arguments.push_back(cmdline.substr(pos, end - pos));
                pos = end + 1;
            }
            p.unit = UnitOf(base);
            if (!sockets) {
                sockets = ListeningSockets();
            }
            p.listeningPorts = ListeningPortsOf(base, *sockets);
            found.push_back(std::move(p));
        }
        ::closedir(dir);
        return found;
    }

    ServiceScan BeginServiceScan(const std::vector<std::string>& serviceNames) override {
        // The old batch is dropped before anything can fail. After a Missing or Failed result
        // FBatched stays false, and later questions are asked one unit at a time.
        FBatch.clear();
        FBatched = false;
        ServiceScan scan;
        if (!SystemdRuns()) {
            scan.state = ServiceScan::State::Missing;
            scan.error = ENOENT;
            return scan;
        }
        // The "--" ends the options, so a service name starting with a dash is still read as a
        // unit.
        std::vector<std::string> args{"show", "--no-pager", kShowProperties, "--"};
        for (const std::string& name : serviceNames) {
            args.push_back(UnitFileName(name));
        }
        std::string output;
        int rc = RunSystemctl(args, output);
        if (rc != 0) {
            scan.state = ServiceScan::State::Failed;
            // RunSystemctl gives a negated errno or a positive exit status; both are stored as a
            // positive number, so -2 becomes 2.
            scan.error = rc < 0 ? -rc : rc;
            return scan;
        }
        std::vector<SystemdUnitState> states = ParseSystemctlShowAll(output);
        for (size_t i = 0; i < serviceNames.size(); ++i) {
            // States are paired with names by position, relying on systemctl answering in the
            // order of its arguments. If fewer come back, the remaining names get a default state,
            // which keeps them in the batch and spares a second call.
            FBatch[UnitFileName(serviceNames[i])] = i < states.size() ? states[i] : SystemdUnitState{};
        }
        FBatched = true;
        scan.state = ServiceScan::State::Batched;
        return scan;
    }

    void EndServiceScan() override {
        FBatch.clear();
        FBatched = false;
    }

private:
    // systemd's own test (sd_booted): the init system is systemd when this folder exists.
    bool SystemdRuns() const {
        // Set for probes made by SystemctlProbe, which then run the given program whether or not
        // systemd is the init system.
        if (FAssumeSystemd) {
            return true;
        }
        struct stat st {};
        return ::lstat("/run/systemd/system/", &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Runs systemctl with the arguments given (no shell), standard output captured,
    // standard error discarded. Returns the exit status, or -errno when it could not start.
    int RunSystemctl(const std::vector<std::string>& args, std::string& output) const {
        // A file that exists but may not be executed gives -ENOENT as well.
        if (::access(FSystemctl.c_str(), X_OK) != 0) {
            return -ENOENT;
        }
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the started program; the copy that dup2 makes as
        // descriptor 1 does not carry the flag and stays open there.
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
            // The pointers refer to the strings in args, which outlive the spawn call; posix_spawn
            // takes char* but does not change the text.
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, FSystemctl.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // posix_spawn returns its error number directly, so errno is not consulted.
        if (rc != 0) {
            ::close(fds[0]);
            return -rc;
        }
        char buffer[4096];
        // The output is drained before waitpid, since a child blocked on a full pipe would never
        // exit. End of file can arrive only because the parent has already closed its own write
        // end.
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
        // Death by a signal is reported as a shell does it: signal 9 gives 137, which callers
        // treat as a failure like any other nonzero status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // One question about a unit: from the scan's batch when it was asked there,
    // else from its own systemctl call. Without systemd, or when systemctl
    // cannot answer, the "service manager" could not be opened.
    ServiceAnswer AskSystemd(const std::string& serviceName, SystemdUnitState& state) const {
        ServiceAnswer answer;
        std::string unit = UnitFileName(serviceName);
        // A unit found in the batch is answered even if it is not loaded; a name that was not part
        // of the scan falls through to its own call.
        if (FBatched) {
            if (auto it = FBatch.find(unit); it != FBatch.end()) {
                state = it->second;
                answer.serviceOpened = state.loaded;
                return answer;
            }
        }
        if (!SystemdRuns()) {
            answer.managerOpened = false;
            answer.managerError = ENOENT;
            return answer;
        }
        std::string output;
        int rc = RunSystemctl({"show", "--no-pager", kShowProperties, "--", unit}, output);
        if (rc != 0) {
            answer.managerOpened = false;
            answer.managerError = rc < 0 ? -rc : rc;
            return answer;
        }
        state = ParseSystemctlShow(output);
        answer.serviceOpened = state.loaded;
        return answer;
    }

    // The member pointer picks which text of the parsed state to return, so the name and path
    // questions share one route. For a unit that is not loaded, text is left untouched.
    ServiceAnswer AskText(const std::string& serviceName, std::string SystemdUnitState::*field) const {
        SystemdUnitState state;
        ServiceAnswer answer = AskSystemd(serviceName, state);
        if (answer.serviceOpened) {
            answer.text = state.*field;
        }
        return answer;
    }

    std::string FSystemctl;
    bool FAssumeSystemd;
    bool FBatched = false;
    std::map<std::string, SystemdUnitState> FBatch;
};

// When neither path is executable the first is returned anyway; RunSystemctl then fails with
// -ENOENT and the answer says that the manager could not be opened.
const char* SystemctlPath() {
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "/usr/bin/systemctl";
}

} // namespace

ServiceFamily HostServiceFamily() {
    return ServiceFamily::Systemd;
}

// Callers share one object, built on the first call, so a scan begun by one also answers the
// others until EndServiceScan. The systemctl path is chosen only that once.
ISystemProbe& MachineProbe() {
    static SystemdProcProbe probe(SystemctlPath(), false);
    return probe;
}

std::unique_ptr<ISystemProbe> SystemctlProbe(const std::string& systemctlPath) {
    return std::make_unique<SystemdProcProbe>(systemctlPath, true);
}

} // namespace platform
