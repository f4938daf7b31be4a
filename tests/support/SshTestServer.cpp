/*
 * Runs a private sshd for SFTP tests, with one system user who can log in by password or by either
 * of two keys. The constructor makes the user, the key pairs and the first host key; Start sets a
 * new password, writes the configuration, launches sshd and waits for its log to say it is
 * listening. The log file serves both as the readiness signal and as the source of error text.
 * Stopping and the watcher process come from the base class, which works on the process ID that
 * Start stores.
 */
#include "support/SshTestServer.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

const char* const kUser = "kestrivo-sftp";

// A GUID's 36 characters less four dashes leave 32 hex digits after the given start.
std::string NewSecret(const std::string& start) {
    return start + StringReplaceAll(platform::NewGuidString().substr(1, 36), "-", "");
}

// Returns the output on success, so a command can be checked and its text used in one expression.
std::string Require(const TShellResult& result, const std::string& what) {
    if (result.ExitCode != 0) {
        throw std::runtime_error(what + " (exit " + std::to_string(result.ExitCode) + "):\n" + result.Output);
    }
    return result.Output;
}

// ssh-keygen takes a passphrase only on its command line or from a terminal:
// this answers its prompts on a pseudo-terminal with the passphrase read from
// a file, so the passphrase never shows in a process list.
const char* const kKeygenWithPassphrase = R"(import os, pty, sys
secret = open(sys.argv[1], 'rb').read()
pid, fd = pty.fork()
if pid == 0:
    os.execvp('ssh-keygen', ['ssh-keygen', '-q', '-t', 'ed25519', '-C', 'kestrivo-test', '-f', sys.argv[2]])
seen = b''
answered = 0
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    seen += data
    while seen.count(b': ') > answered:
        os.write(fd, secret + b'\n')
        answered += 1
status = os.waitpid(pid, 0)[1]
sys.exit(0 if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 and answered == 2 else 1)
)";

} // namespace

// The user is made only when `id` does not find it, so later runs on the same machine reuse it.
// The shell is nologin; Execute gets round that by naming /bin/sh itself.
TSshServer::TSshServer() : TTestServer(kUser, "remote") {
    Require(RunShell(std::string("id -u ") + kUser +
                     " >/dev/null 2>&1 || useradd --system --no-create-home "
                     "--home-dir /nonexistent --shell /usr/sbin/nologin " +
                     kUser),
            "the SFTP test user could not be made");
    fs::create_directories(FDataDir);
    Require(
        RunShell("ssh-keygen -q -t ed25519 -N '' -C kestrivo-test -f " + ShellQuote(PlainKeyFile().string())),
        "ssh-keygen failed");
    // The passphrase holds a space and letters outside ASCII, so its UTF-8 bytes must pass through
    // unchanged; the Python script reads it in binary mode for that reason.
    FKeyPassphrase = NewSecret("Geçit şifresi ");
    const fs::path secret = FRoot.Path() / "passphrase";
    WriteFileBytes(secret, FKeyPassphrase);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    WriteFileBytes(FRoot.Path() / "keygen.py", kKeygenWithPassphrase);
    // The script exits with 0 only when ssh-keygen succeeded after exactly two prompts: the
    // passphrase and its repetition.
    const TShellResult made =
        RunShell("python3 " + ShellQuote((FRoot.Path() / "keygen.py").string()) + " " +
                 ShellQuote(secret.string()) + " " + ShellQuote(ProtectedKeyFile().string()));
    // The file goes before the result is checked, because Require may throw and would leave the
    // passphrase on disk.
    fs::remove(secret);
    Require(made, "ssh-keygen (with a passphrase) failed");
    // sshd reads this file as the user.
    WriteFileBytes(FRoot.Path() / "authorized_keys", ReadFileBytes(PlainKeyFile().string() + ".pub") +
                                                         ReadFileBytes(ProtectedKeyFile().string() + ".pub"));
    // Start names this key in the configuration, so one has to exist before the first start.
    MakeHostKey();
}

TSshServer::~TSshServer() {
    // Stops sshd while the base class's folder still exists, since its key, log and remote files
    // lie there.
    StopQuietly();
}

// Each key gets a file name of its own, host_key_1, then host_key_2 and so on, because ssh-keygen
// asks before it overwrites a file. Start and HostKeyFingerprint use the current number.
void TSshServer::MakeHostKey() {
    ++FHostKeyNumber;
    const fs::path key = FRoot.Path() / ("host_key_" + std::to_string(FHostKeyNumber));
    Require(RunShell("ssh-keygen -q -t ed25519 -N '' -C kestrivo-test-host -f " + ShellQuote(key.string())),
            "ssh-keygen (host key) failed");
}

std::string TSshServer::HostKeyFingerprint() const {
    const fs::path key = FRoot.Path() / ("host_key_" + std::to_string(FHostKeyNumber) + ".pub");
    std::istringstream fields(
        Require(RunShell("ssh-keygen -lf " + ShellQuote(key.string())), "ssh-keygen -l failed"));
    std::string bits, fingerprint;
    // The line reads like "256 SHA256:... comment (ED25519)", so the fingerprint is the second
    // field.
    fields >> bits >> fingerprint;
    return fingerprint;
}

void TSshServer::Start() {
    // A second call changes nothing: the port and password already handed to tests stay valid.
    if (IsRunning()) {
        return;
    }
    // A new password for every start, given to chpasswd in a file, not on its command line.
    FAdminPassword = NewSecret("Kv");
    const fs::path passwordFile = FRoot.Path() / "chpasswd";
    WriteFileBytes(passwordFile, std::string(kUser) + ":" + FAdminPassword + "\n");
    fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const TShellResult set = RunShell("chpasswd < " + ShellQuote(passwordFile.string()));
    // Removed before the check below, which may throw, so the password does not stay on disk.
    fs::remove(passwordFile);
    Require(set, "chpasswd failed");
    // sshd's privilege separation wants its empty folder.
    Require(RunShell("mkdir -p /run/sshd && chmod 755 /run/sshd"), "/run/sshd could not be made");

    const fs::path config = FRoot.Path() / "sshd_config";
    const fs::path log = FRoot.Path() / "sshd.log";
    for (int attempt = 0;; ++attempt) {
        FPort = FreeLocalPort();
        const std::string root = FRoot.Path().string();
        // StrictModes is off because sshd would otherwise check the owner and mode of the key file
        // and the folders above it, which here are temporary ones. ForceCommand turns any session
        // into SFTP, whatever the client asks to run.
        WriteFileBytes(config,
                       "Port " + std::to_string(FPort) + "\nListenAddress 127.0.0.1\nHostKey " + root +
                           "/host_key_" + std::to_string(FHostKeyNumber) + "\nPidFile " + root +
                           "/sshd.pid\nStrictModes no\nUsePAM no\nPermitRootLogin no\nAllowUsers " + kUser +
                           "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication yes\nAuthorizedKeysFile " +
                           root +
                           "/authorized_keys\nAllowTcpForwarding no\nX11Forwarding no\n"
                           "Subsystem sftp internal-sftp\nForceCommand internal-sftp\nLogLevel VERBOSE\n");
        // The log is appended to over all starts. Reading from its present end keeps a "listening"
        // or "in use" line of an earlier attempt from being taken for this one's.
        const size_t logStart = Log().size();
        // With -D sshd does not detach, so the ID printed by the shell is that of the server
        // itself; -e sends its log to standard error and so into the file.
        const int pid = std::atoi(RunShell("/usr/sbin/sshd -D -e -f " + ShellQuote(config.string()) + " >>" +
                                           ShellQuote(log.string()) + " 2>&1 & echo $!")
                                      .Output.c_str());
        const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(FPort);
        std::string said;
        // Waits up to about five seconds (200 times 25 ms), less when the process has already
        // gone.
        for (int i = 0; i < 200; ++i) {
            said = Log().substr(logStart);
            if (said.find(ready) != std::string::npos || pid <= 0 ||
                !fs::exists("/proc/" + std::to_string(pid))) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (pid > 0 && said.find(ready) != std::string::npos) {
            FPid = pid;
            break;
        }
        if (pid > 0) {
            RunShell("kill " + std::to_string(pid));
        }
        // Five attempts at most, and only while the port was the trouble; another error would come
        // back on every port.
        if (attempt == 4 || said.find("in use") == std::string::npos) {
            FPort = 0;
            throw std::runtime_error("sshd did not start:\n" + said);
        }
    }
    // The watcher is given FPid, so this has to follow the loop that sets it.
    EndWithThisProgram();
}

std::string TSshServer::Execute(const std::string& statement, const std::string&) {
    // The statement is quoted as a single argument, so its pipes and redirections are carried out
    // by the user's shell and not by the outer one.
    return Require(RunShell(std::string("runuser -u ") + kUser + " -- /bin/sh -c " + ShellQuote(statement)),
                   "the command failed as the SFTP user");
}

// Stop must come first: Start returns at once while the server runs, and the old key would stay in
// use.
void TSshServer::ReplaceHostKey() {
    Stop();
    MakeHostKey();
    Start();
}

fs::path TSshServer::NewRemoteFolder(const std::string& name) {
    const fs::path folder = FDataDir / PathFromUtf8(name);
    fs::create_directories(folder);
    // Only the last folder changes owner; for "a/b" a newly made "a" still belongs to the user
    // running the tests.
    Require(RunShell(std::string("chown ") + kUser + " " + ShellQuote(folder.string())), "chown failed");
    return folder;
}

std::string TSshServer::Log() const {
    // Start asks for the log's size before sshd has ever run, so a missing file has to read as
    // empty.
    try {
        return ReadFileBytes(FRoot.Path() / "sshd.log");
    } catch (const std::runtime_error&) {
        return std::string(); // not made yet
    }
}

TSshServer& SharedSsh() {
    // The static is set only when Start has succeeded; after an exception the next caller tries
    // again with a new server.
    static std::unique_ptr<TSshServer> server = [] {
        auto started = std::make_unique<TSshServer>();
        started->Start();
        return started;
    }();
    return *server;
}

} // namespace testing_support
