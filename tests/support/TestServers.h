#pragma once
// Real database servers for the tests, from the distribution's packages:
// PostgreSQL, MariaDB and Redis started on 127.0.0.1 on free ports, each in a
// temporary folder of its own, and Firebird database files used locally
// (embedded engine, as gbak and isql-fb use them without a server). Start them
// once per test program (a suite's SetUpTestSuite or a static); the destructor
// stops the server and removes its folder, so a failing test leaves nothing
// running. A server that cannot start throws std::runtime_error carrying the
// server's own error text. Linux only (the tools are run through /bin/sh).

#include "support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct TShellResult {
    int ExitCode = -1;
    std::string Output; // standard output and standard error together
};

// Runs a command line through /bin/sh. Secrets never go on the command line:
// pass them in files or through the environment (TScopedEnv). Under wine it
// is the Linux machine's /bin/sh too (support/wine/HostShell.cpp).
TShellResult RunShell(const std::string& command);

// The text single-quoted as one word for RunShell's /bin/sh.
std::string ShellQuote(const std::string& text);

// The file name RunShell's programs know the path by: the same on Linux, the
// Unix file name wine maps it to under wine.
std::string HostPath(const std::filesystem::path& path);

// A TCP port on 127.0.0.1 that nothing listens on and that no earlier call
// of this program handed out.
int FreeLocalPort();

// The rows CreateDatabase puts into table kestrivo_items (id, name), in id order.
const std::vector<std::pair<int, std::string>>& SampleRows();

class TTestServer {
public:
    virtual ~TTestServer() = default;
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    // Starts the server on a new free port (the data is kept between a Stop and
    // the next Start). Throws with the server's own error text when it fails.
    virtual void Start() = 0;
    // Stops the server and waits until its process has gone; nothing when stopped.
    void Stop();
    bool IsRunning() const { return FPid > 0; }

    int Port() const { return FPort; }
    int Pid() const { return FPid; } // the main server process, 0 when stopped
    const std::filesystem::path& DataDir() const { return FDataDir; }
    const std::string& AdminUser() const { return FAdminUser; }
    const std::string& AdminPassword() const { return FAdminPassword; }

    // Runs one statement (SQL, or a Redis command line) as the admin user in
    // the given database (the server's default when empty) and returns the
    // client's output: one line per row, columns separated by '|' (PostgreSQL)
    // or a tab (MariaDB). Throws with the client's text when it fails.
    virtual std::string Execute(const std::string& statement, const std::string& database = {}) = 0;
    // Creates the database with table kestrivo_items holding SampleRows()
    // (Redis: database number `name`, keys kestrivo:item:<id> = name).
    virtual void CreateDatabase(const std::string& name);

protected:
    TTestServer(std::string adminUser, const std::string& folderName);
    // Asks the server to end (default: SIGTERM to its process).
    virtual void RequestStop();
    // Stop() for destructors: never throws.
    void StopQuietly() noexcept;
    // Called by Start once FPid runs: the server is ended, and its folder
    // removed, once this test program is gone however it went (kill -9
    // included), so no server outlives its test program.
    void EndWithThisProgram();
    // The statement that creates an empty database.
    virtual std::string CreateDatabaseStatement(const std::string& name) const = 0;
    // The statement written to a file of this server's folder, for the clients' input.
    std::filesystem::path StatementFile(const std::string& statement) const;

    TTempDir FRoot;                 // everything of this server lives below it
    std::filesystem::path FDataDir; // the server's data folder
    std::string FAdminUser;
    std::string FAdminPassword; // random, never on a command line
    int FPort = 0;
    int FPid = 0;
    int FWatcherPid = 0; // the process that watches over this program for the server
};

// PostgreSQL (initdb + pg_ctl), run as the system user "postgres": the
// server refuses root. The port is set in the cluster's postgresql.conf, not
// on the command line, and it listens on 127.0.0.1 only.
class TPostgresServer : public TTestServer {
public:
    TPostgresServer();
    ~TPostgresServer() override;
    void Start() override;
    std::string Execute(const std::string& statement, const std::string& database = {}) override;
    // The folder of initdb, pg_ctl, psql, pg_dump of the installed version.
    static std::filesystem::path BinDir();
    // A file for PGPASSFILE holding the admin's password (mode 0600).
    std::filesystem::path PasswordFile() const { return FRoot.Path() / "pgpass"; }

private:
    void RequestStop() override;
    std::string CreateDatabaseStatement(const std::string& name) const override;
    std::string AsPostgres(const std::string& command) const;
};

// MariaDB (mariadb-install-db + mariadbd), run as the system user "mysql",
// options in its own option file (passed with --defaults-file).
class TMariaDbServer : public TTestServer {
public:
    TMariaDbServer();
    ~TMariaDbServer() override;
    void Start() override;
    std::string Execute(const std::string& statement, const std::string& database = {}) override;
    // An option file with host, port, user and password for the mariadb
    // clients (--defaults-extra-file), mode 0600.
    std::filesystem::path ClientOptionsFile() const { return FRoot.Path() / "client.cnf"; }
    std::filesystem::path SocketPath() const { return FRoot.Path() / "mysqld.sock"; }

private:
    std::string CreateDatabaseStatement(const std::string& name) const override;
};

// Redis, password from its configuration file; runs as the caller.
class TRedisServer : public TTestServer {
public:
    TRedisServer();
    ~TRedisServer() override;
    void Start() override;
    // `statement` is one redis-cli command line (for example "DBSIZE");
    // the password reaches redis-cli through REDISCLI_AUTH.
    std::string Execute(const std::string& statement, const std::string& database = {}) override;
    void CreateDatabase(const std::string& name) override;

private:
    std::string CreateDatabaseStatement(const std::string&) const override { return {}; }
};

// Firebird database files in a temporary folder, opened by the embedded
// engine as gbak and isql-fb do with a local path (no server, no password
// check for the local user).
class TFirebirdFiles {
public:
    TFirebirdFiles();
    const std::filesystem::path& Folder() const { return FRoot.Path(); }
    std::string AdminUser() const { return "SYSDBA"; }
    // Creates <folder>/<name>.fdb with table kestrivo_items holding SampleRows().
    std::filesystem::path CreateDatabase(const std::string& name);
    // Runs SQL through isql-fb against the file and returns its output.
    std::string Execute(const std::filesystem::path& database, const std::string& sql);

private:
    TTempDir FRoot;
};

// Writes the program `name` into `folder`: it records its arguments (one a
// line, as /proc shows the running program's command line) and then the names
// of those `watched` environment variables that are set, into `record`, and
// goes on as the program `real` with the same arguments and environment.
// Put first on PATH, it shows what the running tool was given.
void WriteRecordingWrapper(const std::filesystem::path& folder, const std::string& name,
                           const std::filesystem::path& real, const std::filesystem::path& record,
                           const std::vector<std::string>& watched);

// A tmpfs mounted on `folder` (made when missing) with the mount options
// given ("ro", "size=8k"), unmounted at the end. Mounting needs root:
// Mounted() says whether it worked, Reason() why not.
class TScopedTmpfs {
public:
    TScopedTmpfs(const std::filesystem::path& folder, const std::string& options);
    ~TScopedTmpfs();
    TScopedTmpfs(const TScopedTmpfs&) = delete;
    TScopedTmpfs& operator=(const TScopedTmpfs&) = delete;
    bool Mounted() const { return FMounted; }
    const std::string& Reason() const { return FReason; }

private:
    std::filesystem::path FFolder;
    bool FMounted = false;
    std::string FReason;
};

// A server that takes connections and never answers (a hung database): a
// socket listening on 127.0.0.1 that never accepts, so the system completes
// every client's connection and no byte ever comes back. Held by a small
// child process that ends with the object (or after ten minutes, whatever
// happens to the test). Linux only.
class TMuteListener {
public:
    TMuteListener();
    ~TMuteListener();
    TMuteListener(const TMuteListener&) = delete;
    TMuteListener& operator=(const TMuteListener&) = delete;
    int Port() const { return FPort; }

private:
    int FPort = 0;
    int FPid = 0;
    int FWatcherPid = 0;
};

// True where the servers can run (Linux); the Windows build has none of them.
bool RealServersHere();

// One server of each kind for the whole test program, started on first use
// and stopped when the program ends; test files that share a program use
// these instead of starting their own.
TPostgresServer& SharedPostgres();
TMariaDbServer& SharedMariaDb();
TRedisServer& SharedRedis();

} // namespace testing_support
