/*
 * Runs real database servers for the tests, each in a temporary folder and on a random local port.
 * A constructor prepares the data folder; Start writes the port into a configuration file,
 * launches the daemon, waits until it answers and leaves a watcher process that ends the server if
 * the test program dies. Execute passes statements in a file to the database's own command-line
 * client and throws when it fails. Stop ends the server first and its watcher last. Firebird needs
 * no server here: its client works on the database files directly.
 */
#include "support/TestServers.h"

#include "platform/SystemProbe.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

// A single quote cannot stand inside single quotes in a shell, so each one closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    return "'" + StringReplaceAll(text, "'", "'\\''") + "'";
}

namespace {

std::string QuotePath(const fs::path& path) {
    return ShellQuote(path.string());
}

// Gives "Kv" and 32 hex digits. Letters and digits alone need no escaping, which matters because
// the password is put as it is into SQL, option files and PostgreSQL's colon-separated password
// file.
std::string RandomSecret() {
    std::string guid = platform::NewGuidString();
    return "Kv" + StringReplaceAll(guid.substr(1, 36), "-", "");
}

// For files that hold a password. The mode matters beyond privacy: PostgreSQL's client ignores a
// password file that the group or others can read.
void WritePrivateFile(const fs::path& path, const std::string& text) {
    WriteFileBytes(path, text);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

bool ProcessAlive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) {
        return false;
    }
    // A zombie (state Z) has ended already; only its parent's wait is missing.
    size_t paren = line.rfind(')');
    // The state follows the command name, which stands in parentheses and may itself contain some,
    // hence the search for the last one: in "42 (a) b) Z 1" it is the character two places on. A
    // line that cannot be read this way counts as alive.
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

// Gives 0 for a file that is missing, empty or does not begin with a number, which callers take as
// "not started". Later lines are ignored, as in PostgreSQL's postmaster.pid.
int ReadPidFile(const fs::path& path) {
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    return in ? pid : 0;
}

// Used while an error message is being built, so a missing file gives a short note instead of an
// exception. Long logs are cut to their last 4000 bytes, where the reason for a failure usually
// stands.
std::string FileTail(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return "(" + path.string() + " yok)";
    }
    std::string text = ReadFileBytes(path);
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

// Ports something already uses on this machine, from the kernel's socket tables.
std::set<int> PortsInUse() {
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            // The second field is the local address and port in hex: "0100007F:1F90" is port
            // 0x1F90, or 8080. A table that does not exist, as without IPv6, simply adds nothing.
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            size_t colon = local.rfind(':');
            if (colon != std::string::npos) {
                ports.insert(static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16)));
            }
        }
    }
    return ports;
}

// Asked once and kept. The answer decides whether the database servers are run under their own
// system accounts or as the current user.
bool RunningAsRoot() {
    static const bool root = Trim(RunShell("id -u").Output) == "0";
    return root;
}

// Tries `start` on new ports while the failure says the port was taken meanwhile.
template <typename Start> void StartOnFreePort(int& port, Start start) {
    // `start` returns an empty string on success and an error text otherwise. It must read the
    // port through the same variable that is passed here, because each attempt changes it.
    for (int attempt = 0;; ++attempt) {
        port = FreeLocalPort();
        std::string error = start();
        if (error.empty()) {
            return;
        }
        // Gives up after the fifth attempt, or at once when the text does not say "in use". The
        // error must therefore carry the server's own log text, or a port clash would not be
        // recognised.
        if (attempt == 4 || error.find("in use") == std::string::npos) {
            port = 0;
            throw std::runtime_error(error);
        }
    }
}

std::string Require(const TShellResult& result, const std::string& what) {
    if (result.ExitCode != 0) {
        throw std::runtime_error(what + " (çıkış kodu " + std::to_string(result.ExitCode) + "):\n" +
                                 result.Output);
    }
    return result.Output;
}

// Table kestrivo_items with SampleRows(), in SQL that PostgreSQL, MariaDB and Firebird all take.
std::string SampleTableSql() {
    // The names are put between quotes as they are, so a sample row with an apostrophe would break
    // the statement.
    std::string sql =
        "CREATE TABLE kestrivo_items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(100) NOT NULL);\n";
    for (const auto& [id, name] : SampleRows()) {
        sql += "INSERT INTO kestrivo_items VALUES (" + std::to_string(id) + ", '" + name + "');\n";
    }
    return sql;
}

} // namespace

namespace {

// Starts a process that waits for this test program to end, however it ends,
// then ends the process `pid` (SIGTERM, SIGKILL after ten seconds) and removes
// `folder` (when given). The servers detach themselves (pg_ctl and redis-server daemonise,
// the others are left by the shell that started them), so no signal of the
// system's reaches them when the program goes: this watcher does. Returns the
// watcher's process ID, for the caller to end it once it has stopped the
// server itself.
int WatchOver(int pid, const fs::path& folder) {
    // Read by this process itself: in a shell command /proc/self would name the process reading
    // it.
    static const std::string self = fs::read_symlink("/proc/self").string();
    const std::string target = std::to_string(pid);
    // kill -0 sends no signal and only tells whether the process exists. The script looks once a
    // second for the program, then signals the server and gives it up to ten seconds before
    // SIGKILL. The folder goes last, when the server no longer writes to it.
    const std::string script = "while kill -0 " + self + " 2>/dev/null; do sleep 1; done; kill " + target +
                               "; for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 " + target +
                               " 2>/dev/null || break; sleep 1; done; kill -9 " + target +
                               (folder.empty() ? std::string() : "; rm -rf " + QuotePath(folder));
    // The subshell runs in the background with its streams on /dev/null, so the output holds only
    // the ID that echo prints.
    return std::atoi(RunShell("(" + script + ") </dev/null >/dev/null 2>&1 & echo $!").Output.c_str());
}

// A watcher left behind after its server has stopped would later signal a process ID that the
// system may have given to another process. Setting the ID to zero makes a second call harmless.
void EndWatcher(int& watcher) {
    if (watcher > 0) {
        RunShell("kill " + std::to_string(watcher));
        watcher = 0;
    }
}

} // namespace

// Draws from 20000 to 44999 until a port is neither in the kernel's tables nor handed out before.
// Remembering the ports keeps two servers apart even when the first has not bound its port yet.
// Nothing reserves the port against other programs, which is why callers try again.
int FreeLocalPort() {
    static std::set<int> handedOut;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> range(20000, 44999);
    std::set<int> used = PortsInUse();
    for (;;) {
        int port = range(random);
        if (!used.count(port) && handedOut.insert(port).second) {
            return port;
        }
    }
}

// Starts a listener that never calls accept. The kernel still completes connections up to the
// backlog, so a client connects and then waits for an answer that does not come, which is what a
// test of time limits needs.
TMuteListener::TMuteListener() {
    FPort = FreeLocalPort();
    TTempDir dir;
    // The script makes this file after listen has succeeded, so once it exists a connection is
    // taken up and not refused.
    const fs::path ready = dir / "ready";
    const std::string script = "import socket,time\n"
                               "s=socket.socket()\n"
                               "s.bind(('127.0.0.1'," +
                               std::to_string(FPort) +
                               "))\n"
                               "s.listen(64)\n"
                               "open('" +
                               ready.string() +
                               "','w').close()\n"
                               "time.sleep(600)\n";
    WriteFileBytes(dir / "mute.py", script);
    TShellResult started = RunShell("python3 " + QuotePath(dir / "mute.py") + " >/dev/null 2>&1 & echo $!");
    FPid = std::atoi(started.Output.c_str());
    // Waits up to ten seconds, 200 times 50 ms.
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (FPid <= 0 || !fs::exists(ready)) {
        throw std::runtime_error("the mute listener did not start: " + started.Output);
    }
    FWatcherPid = WatchOver(FPid, fs::path()); // its folder is gone already
}

TMuteListener::~TMuteListener() {
    // The watcher goes first, so that it cannot signal the listener's ID after this program has
    // ended.
    EndWatcher(FWatcherPid);
    if (FPid > 0) {
        RunShell("kill " + std::to_string(FPid));
    }
}

// The same rows fill the SQL tables and the Redis keys, so tests can compare any server's content
// with one list. The Turkish letters make a wrong character set show up as changed text.
const std::vector<std::pair<int, std::string>>& SampleRows() {
    static const std::vector<std::pair<int, std::string>> rows{
        {1, "Çay ocağı"}, {2, "Şube İzmir"}, {3, "kestrivo"}};
    return rows;
}

// FDataDir is built from FRoot, so FRoot has to be initialised before it. The folder is only named
// here; the servers' constructors or their install tools create it.
TTestServer::TTestServer(std::string adminUser, const std::string& folderName)
    : FDataDir(FRoot.Path() / folderName), FAdminUser(std::move(adminUser)), FAdminPassword(RandomSecret()) {}

namespace {
void WaitForExit(int pid);
} // namespace

void TTestServer::Stop() {
    if (!IsRunning()) {
        return;
    }
    // The ID is kept through the wait and cleared only when the process has gone. The watcher ends
    // last, so if the program dies during the wait the server is still cleaned up.
    int pid = FPid;
    RequestStop();
    WaitForExit(pid);
    FPid = 0;
    EndWatcher(FWatcherPid);
}

// Needs FPid to be set already. An earlier watcher is ended first, since it would hold the ID of a
// former process.
void TTestServer::EndWithThisProgram() {
    EndWatcher(FWatcherPid);
    FWatcherPid = WatchOver(FPid, FRoot.Path());
}

void TTestServer::RequestStop() {
    RunShell("kill " + std::to_string(FPid));
}

// Destructors call this, and an exception leaving a destructor would end the whole test program.
void TTestServer::StopQuietly() noexcept {
    try {
        Stop();
    } catch (...) {
        // a destructor goes on; the folder is removed all the same
    }
}

// Each call overwrites the same file, so a statement has to be run before the next one is written.
// Passing it in a file spares it from shell quoting and length limits.
fs::path TTestServer::StatementFile(const std::string& statement) const {
    fs::path file = FRoot.Path() / "statement.sql";
    WriteFileBytes(file, statement);
    return file;
}

void TTestServer::CreateDatabase(const std::string& name) {
    // The first statement runs in the client's default database, as the new one does not exist
    // yet; the second runs inside the new one. The server must be running.
    Execute(CreateDatabaseStatement(name));
    Execute(SampleTableSql(), name);
}

namespace {

// Waits until the process has ended; SIGKILL after the grace period.
void WaitForExit(int pid) {
    using namespace std::chrono;
    // Gives the server 30 seconds to shut down in order, then sends SIGKILL and repeats it every
    // five seconds while the process still exists.
    auto deadline = steady_clock::now() + seconds(30);
    while (ProcessAlive(pid)) {
        if (steady_clock::now() > deadline) {
            RunShell("kill -9 " + std::to_string(pid));
            deadline = steady_clock::now() + seconds(5);
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

} // namespace

// ---- PostgreSQL

fs::path TPostgresServer::BinDir() {
    fs::path best;
    std::error_code ec;
    // With the error code a missing folder gives an empty loop, and the clearer exception below is
    // thrown.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        fs::path bin = entry.path() / "bin";
        // Versions are compared as numbers, since as text "9" would come after "15". `best` ends
        // in "bin", so its version is the name of the folder above.
        if (fs::exists(bin / "initdb") &&
            (best.empty() || std::stoi(entry.path().filename().string()) >
                                 std::stoi(best.parent_path().filename().string()))) {
            best = bin;
        }
    }
    if (best.empty()) {
        throw std::runtime_error("PostgreSQL kurulu değil (/usr/lib/postgresql/*/bin/initdb yok)");
    }
    return best;
}

// PostgreSQL's server programs refuse to run as root, so root hands them to the postgres account.
// The command must already be quoted for the shell.
std::string TPostgresServer::AsPostgres(const std::string& command) const {
    return RunningAsRoot() ? "runuser -u postgres -- " + command : command;
}

TPostgresServer::TPostgresServer() : TTestServer("kestrivo_admin", "data") {
    // The password reaches initdb in a file only postgres (or this user) reads.
    fs::path pwfile = FRoot.Path() / "initpw";
    WritePrivateFile(pwfile, FAdminPassword + "\n");
    if (RunningAsRoot()) {
        // The postgres account has to create the data folder inside the root folder and read the
        // password file, so it gets both.
        Require(RunShell("chown postgres " + QuotePath(FRoot.Path()) + " " + QuotePath(pwfile)),
                "PostgreSQL klasörü hazırlanamadı");
    }
    // With -A every kind of connection asks for the password, the local socket included. --no-sync
    // skips flushing to disk, which throwaway data does not need.
    Require(RunShell(AsPostgres(QuotePath(BinDir() / "initdb") + " -D " + QuotePath(FDataDir) + " -U " +
                                FAdminUser + " --pwfile=" + QuotePath(pwfile) +
                                " -A scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync")),
            "initdb başarısız");
    fs::remove(pwfile);
    // The fields are host, port, database, user and password. The port is a wildcard because each
    // start chooses another.
    WritePrivateFile(PasswordFile(), "127.0.0.1:*:*:" + FAdminUser + ":" + FAdminPassword + "\n");
}

TPostgresServer::~TPostgresServer() {
    // The server must have stopped before the files change owner below, or it could lose access to
    // its own data while shutting down.
    StopQuietly();
    if (RunningAsRoot()) {
        RunShell("chown -R root " + QuotePath(FRoot.Path()));
    }
}

void TPostgresServer::Start() {
    if (IsRunning()) {
        return;
    }
    StartOnFreePort(FPort, [&]() -> std::string {
        // The port lives in the configuration file (the last setting wins).
        std::ofstream conf(FDataDir / "postgresql.auto.conf", std::ios::trunc);
        // The socket goes into the server's own folder, so the system-wide socket folder need not
        // be writable and no other server is met there.
        conf << "port = " << FPort << "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '"
             << FRoot.Path().string() << "'\nfsync = off\n";
        // Closed before pg_ctl runs, so that the buffered settings are in the file when the server
        // reads it.
        conf.close();
        fs::path log = FRoot.Path() / "server.log";
        // With -w pg_ctl returns only when the server accepts connections, or fails after 60
        // seconds, so no polling is needed here.
        TShellResult r = RunShell(AsPostgres(QuotePath(BinDir() / "pg_ctl") + " -D " + QuotePath(FDataDir) +
                                             " -l " + QuotePath(log) + " -w -t 60 start"));
        if (r.ExitCode != 0) {
            // The log tail is what brings the words "in use" to StartOnFreePort when the port was
            // taken.
            return "PostgreSQL başlatılamadı:\n" + r.Output + FileTail(log);
        }
        FPid = ReadPidFile(FDataDir / "postmaster.pid");
        return std::string();
    });
    EndWithThisProgram();
}

void TPostgresServer::RequestStop() {
    // Fast mode disconnects open sessions and rolls them back; a mode that waits for clients could
    // hang on a connection a test left open.
    RunShell(AsPostgres(QuotePath(BinDir() / "pg_ctl") + " -D " + QuotePath(FDataDir) + " -m fast -w stop"));
}

std::string TPostgresServer::Execute(const std::string& statement, const std::string& database) {
    // Without ON_ERROR_STOP psql would go on after a failed statement and still exit with 0. -X
    // skips the user's own settings, and -A -t print bare values without headers, so tests can
    // compare the output directly.
    return Require(RunShell("PGPASSFILE=" + QuotePath(PasswordFile()) + " " + QuotePath(BinDir() / "psql") +
                            " -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(FPort) +
                            " -U " + FAdminUser + " -d " +
                            ShellQuote(database.empty() ? "postgres" : database) + " -f " +
                            QuotePath(StatementFile(statement))),
                   "psql başarısız");
}

std::string TPostgresServer::CreateDatabaseStatement(const std::string& name) const {
    // Template0 takes any encoding, while a copy of template1 has to keep that one's.
    return "CREATE DATABASE \"" + name + "\" ENCODING 'UTF8' TEMPLATE template0";
}

// ---- MariaDB

TMariaDbServer::TMariaDbServer() : TTestServer("kestrivo_admin", "data") {
    if (RunningAsRoot()) {
        // The server runs as mysql and has to create its data folder, socket and log in here.
        Require(RunShell("chown mysql " + QuotePath(FRoot.Path())), "MariaDB klasörü hazırlanamadı");
    }
    std::string user = RunningAsRoot() ? " --user=mysql" : "";
    // Root is let in by its system account over the socket, without a password. Start relies on
    // this to make the administrator account.
    Require(RunShell("mariadb-install-db --no-defaults" + user + " --datadir=" + QuotePath(FDataDir) +
                     " --skip-test-db --auth-root-authentication-method=socket"),
            "mariadb-install-db başarısız");
}

TMariaDbServer::~TMariaDbServer() {
    StopQuietly();
    if (RunningAsRoot()) {
        RunShell("chown -R root " + QuotePath(FRoot.Path()));
    }
}

void TMariaDbServer::Start() {
    if (IsRunning()) {
        return;
    }
    fs::path options = FRoot.Path() / "my.cnf";
    fs::path log = FRoot.Path() / "error.log";
    fs::path pidFile = FRoot.Path() / "mysqld.pid";
    StartOnFreePort(FPort, [&]() -> std::string {
        std::error_code ec;
        fs::remove(pidFile, ec);
        // A log kept from the last attempt could still say "in use" and lead to another try for a
        // different error.
        fs::remove(log, ec);
        WriteFileBytes(options, "[mariadbd]\nport = " + std::to_string(FPort) +
                                    "\nbind-address = 127.0.0.1\ndatadir = " + FDataDir.string() +
                                    "\nsocket = " + SocketPath().string() +
                                    "\npid-file = " + pidFile.string() + "\nlog-error = " + log.string() +
                                    "\nskip-log-bin\ninnodb-flush-log-at-trx-commit = 0\n" +
                                    (RunningAsRoot() ? "user = mysql\n" : ""));
        fs::path launched = FRoot.Path() / "launched.pid";
        // The shell leaves mariadbd in the background and writes its process ID to a file, so the
        // loop below can notice early that the server has died.
        RunShell("mariadbd --defaults-file=" + QuotePath(options) + " >/dev/null 2>&1 & echo $! >" +
                 QuotePath(launched));
        int pid = ReadPidFile(launched);
        // Ready when the admin tool gets an answer through the socket.
        for (int i = 0; pid > 0 && ProcessAlive(pid) && i < 600; ++i) {
            // A ping succeeds as soon as the server runs, even when access is denied, so it needs
            // no account. The loop allows at least a minute, 600 times 100 ms.
            if (RunShell("mariadb-admin --no-defaults --socket=" + QuotePath(SocketPath()) + " ping")
                    .ExitCode == 0) {
                FPid = pid;
                return std::string();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (pid > 0 && ProcessAlive(pid)) {
            // A server that is alive but never answered must go before the next attempt, which
            // uses the same data folder.
            RunShell("kill -9 " + std::to_string(pid));
        }
        return "MariaDB başlatılamadı:\n" + FileTail(log);
    });
    EndWithThisProgram();
    // The admin account logs in over TCP with a password; root keeps socket login only.
    Require(
        RunShell("mariadb --no-defaults --socket=" + QuotePath(SocketPath()) + " -u root < " + QuotePath([&] {
                     fs::path sql = FRoot.Path() / "admin.sql";
                     // The file keeps the password off the command line. IF NOT EXISTS lets a
                     // later start on the same data pass. MariaDB treats the two hosts as separate
                     // accounts, so each needs its own rights.
                     WritePrivateFile(sql, "CREATE USER IF NOT EXISTS '" + FAdminUser +
                                               "'@'127.0.0.1' IDENTIFIED BY '" + FAdminPassword +
                                               "';\nCREATE USER IF NOT EXISTS '" + FAdminUser +
                                               "'@'localhost' IDENTIFIED BY '" + FAdminPassword +
                                               "';\nGRANT ALL PRIVILEGES ON *.* TO '" + FAdminUser +
                                               "'@'127.0.0.1' WITH GRANT OPTION;\nGRANT ALL PRIVILEGES "
                                               "ON *.* TO '" +
                                               FAdminUser + "'@'localhost' WITH GRANT OPTION;\n");
                     return sql;
                 }())),
        "MariaDB yönetici hesabı açılamadı");
    // Written at every start because the port changes. TCP is forced so that clients do not choose
    // the socket.
    WritePrivateFile(ClientOptionsFile(), "[client]\nhost = 127.0.0.1\nport = " + std::to_string(FPort) +
                                              "\nuser = " + FAdminUser + "\npassword = " + FAdminPassword +
                                              "\nprotocol = TCP\n");
}

std::string TMariaDbServer::Execute(const std::string& statement, const std::string& database) {
    // The client accepts this option only as its first one. -N and -B print bare tab-separated
    // rows without headers.
    return Require(RunShell("mariadb --defaults-extra-file=" + QuotePath(ClientOptionsFile()) +
                            " --default-character-set=utf8mb4 -N -B " +
                            (database.empty() ? std::string() : ShellQuote(database)) + " < " +
                            QuotePath(StatementFile(statement))),
                   "mariadb başarısız");
}

std::string TMariaDbServer::CreateDatabaseStatement(const std::string& name) const {
    return "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4";
}

// ---- Redis

TRedisServer::TRedisServer() : TTestServer("default", "data") {
    // redis-server does not create the folder named by "dir" and would refuse to start without it.
    fs::create_directories(FDataDir);
}

TRedisServer::~TRedisServer() {
    StopQuietly();
}

void TRedisServer::Start() {
    if (IsRunning()) {
        return;
    }
    fs::path conf = FRoot.Path() / "redis.conf";
    fs::path log = FRoot.Path() / "redis.log";
    fs::path pidFile = FRoot.Path() / "redis.pid";
    StartOnFreePort(FPort, [&]() -> std::string {
        std::error_code ec;
        // An old file would give the loop below the ID of a former process.
        fs::remove(pidFile, ec);
        WritePrivateFile(conf, "port " + std::to_string(FPort) + "\nbind 127.0.0.1\ndaemonize yes\npidfile " +
                                   pidFile.string() + "\nlogfile " + log.string() + "\ndir " +
                                   FDataDir.string() +
                                   "\ndbfilename dump.rdb\n"
                                   // a snapshot for redis-cli --rdb starts at once, not after 5 s
                                   "repl-diskless-sync-delay 0\nrequirepass " +
                                   FAdminPassword + "\n");
        TShellResult r = RunShell("redis-server " + QuotePath(conf));
        // As a daemon redis-server returns before it is ready, so the loop waits for the pid file,
        // a living process and then a PONG, for about 15 seconds at least. A failed launch skips
        // the loop.
        for (int i = 0; r.ExitCode == 0 && i < 300; ++i) {
            FPid = ReadPidFile(pidFile);
            if (FPid > 0 && ProcessAlive(FPid)) {
                // redis-cli takes the password from this variable, which keeps it off the command
                // line.
                TScopedEnv auth("REDISCLI_AUTH", FAdminPassword);
                if (Trim(RunShell("redis-cli -h 127.0.0.1 -p " + std::to_string(FPort) + " PING").Output) ==
                    "PONG") {
                    return std::string();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The loop has already stored an ID, perhaps of a process that never answered, so it is
        // cleared before failure is reported.
        FPid = 0;
        return "Redis başlatılamadı:\n" + r.Output + FileTail(log);
    });
    EndWithThisProgram();
}

std::string TRedisServer::Execute(const std::string& statement, const std::string& database) {
    TScopedEnv auth("REDISCLI_AUTH", FAdminPassword);
    TShellResult r = RunShell("redis-cli -h 127.0.0.1 -p " + std::to_string(FPort) + " -n " +
                              ShellQuote(database.empty() ? "0" : database) + " < " +
                              QuotePath(StatementFile(statement + "\n")));
    // redis-cli exits 0 on a command error; the reply says it.
    if (r.ExitCode == 0 && (r.Output.rfind("ERR", 0) == 0 || r.Output.find("\nERR") != std::string::npos ||
                            r.Output.rfind("WRONGPASS", 0) == 0 || r.Output.rfind("NOAUTH", 0) == 0)) {
        // Turned into a failure here so that Require throws with the reply in its message.
        r.ExitCode = 1;
    }
    return Require(r, "redis-cli başarısız");
}

// Redis databases are numbered and exist already, so the name has to be an index such as "3" and
// only the rows are stored. The last command reads SET kestrivo:item:3 'kestrivo'; redis-cli takes
// off the quotes itself.
void TRedisServer::CreateDatabase(const std::string& name) {
    std::string commands;
    for (const auto& [id, text] : SampleRows()) {
        commands += (commands.empty() ? "" : "\n") + std::string("SET kestrivo:item:") + std::to_string(id) +
                    " " + ShellQuote(text);
    }
    Execute(commands, name);
}

// ---- Firebird

TFirebirdFiles::TFirebirdFiles() = default;

fs::path TFirebirdFiles::CreateDatabase(const std::string& name) {
    fs::path file = FRoot.Path() / (name + ".fdb");
    fs::path script = FRoot.Path() / "create.sql";
    WriteFileBytes(script, "CREATE DATABASE '" + file.string() + "' USER '" + AdminUser() +
                               "' DEFAULT CHARACTER SET UTF8;\n");
    // With -b isql stops at the first error and reports it in its exit code, which Require depends
    // on.
    Require(RunShell("isql-fb -q -b -i " + QuotePath(script)), "Firebird veritabanı oluşturulamadı");
    Execute(file, SampleTableSql() + "COMMIT;\n"); // isql commits the table itself (AUTODDL)
    return file;
}

// The path has no host part and no password is given: the client opens the file itself, so no
// server needs to run.
std::string TFirebirdFiles::Execute(const fs::path& database, const std::string& sql) {
    fs::path script = FRoot.Path() / "statement.sql";
    WriteFileBytes(script, sql);
    return Require(RunShell("isql-fb -q -b -ch UTF8 -user " + AdminUser() + " -i " + QuotePath(script) + " " +
                            QuotePath(database)),
                   "isql-fb başarısız");
}

namespace {
template <typename TServer> TServer& Shared() {
    // Every server type gets a static of its own from the template, so a program starts at most
    // one shared server of each type. If Start throws, the next call begins again.
    static std::unique_ptr<TServer> server = [] {
        auto started = std::make_unique<TServer>();
        started->Start();
        return started;
    }();
    return *server;
}
} // namespace

void WriteRecordingWrapper(const fs::path& folder, const std::string& name, const fs::path& real,
                           const fs::path& record, const std::vector<std::string>& watched) {
    // The running script's own command line is copied with zero bytes turned into line breaks, so
    // the record begins with the shell and the script's path, then the arguments. It is
    // overwritten at each run and shows only the last one.
    std::string script = "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/cmdline > " + QuotePath(record) + "\n";
    for (const std::string& variable : watched) {
        // Records the names of watched variables that are set, even to an empty value, but never
        // their values. The names go into the script unquoted, so they must be plain identifiers.
        script += "[ -n \"${" + variable + "+x}\" ] && echo " + variable + " >> " + QuotePath(record) + "\n";
    }
    // exec replaces the shell, so the real program keeps the process ID and its exit code reaches
    // the caller unchanged.
    script += "exec " + QuotePath(real) + " \"$@\"\n";
    WriteFileBytes(folder / name, script);
    fs::permissions(folder / name, fs::perms::owner_all);
}

TScopedTmpfs::TScopedTmpfs(const fs::path& folder, const std::string& options) : FFolder(folder) {
    fs::create_directories(folder);
    TShellResult r = RunShell("mount -t tmpfs -o " + options + " kestrivo-test " + QuotePath(folder));
    // A failed mount does not throw: the result and reason are kept, so a test can skip itself
    // where it lacks the rights.
    FMounted = r.ExitCode == 0;
    FReason = FMounted ? std::string() : "mounting a tmpfs needs root: " + r.Output;
}

TScopedTmpfs::~TScopedTmpfs() {
    // Unmounting discards the files written there and uncovers what the folder held before. It is
    // left out when nothing was mounted.
    if (FMounted) {
        RunShell("umount " + QuotePath(FFolder));
    }
}

bool RealServersHere() {
    return platform::HostServiceFamily() != platform::ServiceFamily::Windows;
}

TPostgresServer& SharedPostgres() {
    return Shared<TPostgresServer>();
}
TMariaDbServer& SharedMariaDb() {
    return Shared<TMariaDbServer>();
}
TRedisServer& SharedRedis() {
    return Shared<TRedisServer>();
}

} // namespace testing_support
