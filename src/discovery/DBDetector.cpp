/*
 * Finds database servers on this machine and lists them with service, folder, port and state. What
 * to look for lies in an engine table, one for Windows and one for Linux; the detection methods
 * walk it. ScanSystem empties the list, lets BeginScan gather server processes and service data,
 * then runs the engines in turn and finally drops the gathered data. For an engine, known services
 * are tried first and claim the processes running under them; AddServerProcesses then lists the
 * servers that no service claimed. FServicesUnavailable makes service questions answer "not
 * there", leaving processes and registry.
 */
#include "discovery/DBDetector.h"

#include "core/StrUtils.h"

#include <algorithm>
#include <exception>

namespace {

const char* const kCategory = "DBDetector";
const char* const kPortableMySQL = "MySQL Server (Portable)";

std::string StatusWord(bool running) {
    return running ? "Çalışıyor" : "Durdurulmuş";
}

// Fills one engine's entry. The order of candidates matters: DetectByPattern lists the first one
// that is present and stops. Likewise the first registry read that gives a non-empty text wins.
// Processes and VersionRead are not set here; the table functions add them where an engine has
// them.
TEngineProbe Engine(TDatabaseType type, const std::string& name, std::vector<std::string> candidates,
                    std::vector<TRegistryValueRef> installReads, bool fallback, int32_t port,
                    TPresenceRule presence = TPresenceRule::RunningOrDisplayName) {
    TEngineProbe e;
    e.DBType = type;
    e.StartMessage = name + " taraması başlatılıyor...";
    e.FoundMessage = name + " tespit edildi";
    e.Candidates = std::move(candidates);
    e.InstallPathReads = std::move(installReads);
    e.ServiceFolderFallback = fallback;
    e.Port = port;
    e.Presence = presence;
    return e;
}

// The display name made here, such as "MySQL Server (Portable)", is what AddServerProcesses shows
// when a process belongs to no service or its service has no description.
TProcessProbe Processes(std::vector<std::string> executables, const std::string& engine,
                        TPortSources ports = {}) {
    TProcessProbe p;
    p.Executables = std::move(executables);
    p.DisplayName = engine + " Server (Portable)";
    p.Ports = std::move(ports);
    return p;
}

TPortSources ConfigPort(std::vector<std::string> defaults, const std::string& key,
                        std::vector<std::string> sections = {}) {
    TPortSources p;
    p.DefaultConfigs = std::move(defaults);
    p.ConfigKey = key;
    p.ConfigSections = std::move(sections);
    return p;
}

// The service of a SQL Server instance.
std::string SQLServiceName(const TSQLServerProbe& sql, const std::string& instance) {
    // The default instance maps to the platform's own service, so "MSSQLSERVER" becomes
    // "mssql-server" with the Linux table; other names get the prefix, so "SQLEXPRESS" becomes
    // "MSSQL$SQLEXPRESS".
    return SameTextAscii(instance, sql.DefaultInstance) ? sql.DefaultService
                                                        : sql.NamedServicePrefix + instance;
}

bool ExecutableMatches(const std::string& name, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        // A trailing * makes the pattern a prefix: "ora_pmon_*" accepts "ora_pmon_FREE". Without
        // it the whole name must match, so "mysqld" does not accept "mysqld_safe". ASCII case is
        // ignored both ways, and the empty test guards back().
        if (!pattern.empty() && pattern.back() == '*'
                ? StartsWith(AsciiLowerCase(name), AsciiLowerCase(pattern.substr(0, pattern.size() - 1)))
                : SameTextAscii(name, pattern)) {
            return true;
        }
    }
    return false;
}

TSQLServerProbe SQLServerProbe(const std::string& defaultService, std::vector<std::string> alwaysExamined) {
    TSQLServerProbe s;
    s.InstanceNamesKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL";
    s.ServerKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
    s.InstalledInstancesValue = "InstalledInstances";
    s.SetupKeyPattern = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\%s\\Setup";
    s.DefaultInstance = "MSSQLSERVER";
    s.DefaultService = defaultService;
    s.NamedServicePrefix = "MSSQL$";
    s.AlwaysExamined = std::move(alwaysExamined);
    return s;
}

} // namespace

TEngineTable WindowsEngineTable() {
    TEngineTable t;
    t.Oracle = Engine(
        dtOracle, "Oracle", {"OracleServiceXE", "OracleServiceORCL"},
        {{"SOFTWARE\\ORACLE\\KEY_OraDB19Home1", "ORACLE_HOME"}, {"SOFTWARE\\ORACLE\\KEY_XE", "ORACLE_HOME"}},
        true, 1521, TPresenceRule::RunningOrRegistry);
    t.Oracle.VersionRead = TRegistryValueRef{"SOFTWARE\\ORACLE\\KEY_OraDB19Home1", "Version"};
    t.SQLServer = SQLServerProbe("MSSQLSERVER", {"MSSQLSERVER", "SQLEXPRESS"});
    t.MySQL = Engine(dtMySQL, "MySQL", {"MySQL", "MySQL80", "MySQL81", "MySQL57", "MySQL56", "mysqld"},
                     {{"SOFTWARE\\MySQL AB\\MySQL Server 8.0", "Location"},
                      {"SOFTWARE\\MySQL AB\\MySQL Server 5.7", "Location"}},
                     true, 3306);
    // Used by DetectMySQL after the service pass, for a server that runs without a service. The
    // Linux table leaves this list alone and fills Processes instead.
    t.MySQLProcesses = {"mysqld.exe"};
    t.PostgreSQL = Engine(dtPostgreSQL, "PostgreSQL",
                          {"postgresql", "postgresql-x64-16", "postgresql-x64-15", "postgresql-x64-14",
                           "postgresql-x64-13", "postgresql-x64-12"},
                          {{"SOFTWARE\\PostgreSQL\\Installations\\postgresql-x64-14", "Base Directory"},
                           {"SOFTWARE\\PostgreSQL\\Installations\\postgresql-x64-13", "Base Directory"}},
                          true, 5432);
    t.Redis = Engine(dtRedis, "Redis", {"Redis"}, {}, false, 6379, TPresenceRule::RunningOnly);
    t.DB2 = Engine(dtDB2, "IBM DB2", {"DB2"}, {{"SOFTWARE\\IBM\\DB2\\InstalledCopies", "DB2COPY1"}}, false,
                   50000, TPresenceRule::RunningOrRegistry);
    t.Firebird =
        Engine(dtFirebird, "Firebird",
               {"FirebirdServerDefaultInstance", "FirebirdGuardianDefaultInstance", "Firebird Server",
                "FirebirdServer"},
               {{"SOFTWARE\\Firebird Project\\Firebird Server\\Instances", "DefaultInstance"},
                {"SOFTWARE\\WOW6432Node\\Firebird Project\\Firebird Server\\Instances", "DefaultInstance"}},
               false, 3050);
    t.Interbase = Engine(dtInterbase, "Interbase",
                         {"InterBaseServer", "InterBaseGuardian", "Interbase Server", "gds_db"},
                         {{"SOFTWARE\\Borland\\InterBase\\CurrentVersion", "RootDirectory"},
                          {"SOFTWARE\\WOW6432Node\\Borland\\InterBase\\CurrentVersion", "RootDirectory"}},
                         false, 3050);
    // The colon counts as a delimiter too, so that a drive-relative path such as "D:mysqld.exe"
    // splits into "D:" and "mysqld.exe".
    t.PathDelimiters = "\\:";
    return t;
}

// systemd units of the distribution packages (Debian first) and of the
// vendors' own Linux packages. There is no registry, so no install-path reads;
// an installed but stopped unit exists, so Oracle and DB2 count as present by
// their description as the other engines do. The folder of the unit's
// executable is used where the unit starts the server itself; Debian's
// "postgresql" unit only starts the clusters' own units (its executable is
// /bin/true) and the Oracle unit is an init script, so those give no folder.
// Every engine's server programs are looked for among the processes too: a
// machine without systemd (containers, WSL) has no units at all.
TEngineTable LinuxEngineTable() {
    TEngineTable t;
    t.Oracle =
        Engine(dtOracle, "Oracle", {"oracle-free-23ai", "oracle-free-23c", "oracle-xe-21c", "oracle-xe-18c"},
               {}, false, 1521);
    t.Oracle.Processes = Processes({"tnslsnr", "ora_pmon_*"}, "Oracle");
    t.SQLServer = SQLServerProbe("mssql-server", {"MSSQLSERVER"});
    t.SQLServer.Processes =
        Processes({"sqlservr"}, "SQL", ConfigPort({"/var/opt/mssql/mssql.conf"}, "tcpport", {"network"}));
    t.MySQL = Engine(dtMySQL, "MySQL", {"mariadb", "mysql", "mysqld"}, {}, true, 3306);
    // These sources count only for servers whose listening sockets are not known: RunningServers
    // then tries the command line first and the configuration after it.
    TPortSources mysqlPorts =
        ConfigPort({"/etc/mysql/my.cnf", "/etc/my.cnf"}, "port", {"mysqld", "mariadbd", "server", "mariadb"});
    mysqlPorts.Options = {"-P", "--port"};
    mysqlPorts.ConfigOptions = {"--defaults-file=", "--defaults-extra-file="};
    t.MySQL.Processes = Processes({"mariadbd", "mysqld"}, "MySQL", mysqlPorts);
    t.PostgreSQL = Engine(
        dtPostgreSQL, "PostgreSQL",
        {"postgresql", "postgresql-17", "postgresql-16", "postgresql-15", "postgresql-14", "postgresql-13"},
        {}, false, 5432);
    TPortSources pgPorts = ConfigPort({}, "port");
    pgPorts.Options = {"-p", "--port", "port="};
    pgPorts.ConfigOptions = {"config_file="};
    pgPorts.DataDirOption = "-D";
    pgPorts.DataDirConfigs = {"postgresql.conf", "postgresql.auto.conf"};
    t.PostgreSQL.Processes = Processes({"postgres", "postmaster"}, "PostgreSQL", pgPorts);
    t.Redis = Engine(dtRedis, "Redis", {"redis-server", "redis", "valkey-server", "valkey"}, {}, false, 6379,
                     TPresenceRule::RunningOnly);
    TPortSources redisPorts = ConfigPort({"/etc/redis/redis.conf", "/etc/valkey/valkey.conf"}, "port");
    redisPorts.Options = {"--port"};
    redisPorts.AddressInTitle = true;
    redisPorts.ConfigSuffix = ".conf";
    t.Redis.Processes = Processes({"redis-server", "valkey-server"}, "Redis", redisPorts);
    t.DB2 = Engine(dtDB2, "IBM DB2", {"db2fmcd"}, {}, false, 50000);
    t.DB2.Processes = Processes({"db2sysc"}, "IBM DB2");
    t.Firebird = Engine(dtFirebird, "Firebird",
                        {"firebird3.0", "firebird4.0", "firebird5.0", "firebird", "firebird-superserver"}, {},
                        true, 3050);
    TPortSources firebirdPorts = ConfigPort(
        {"/etc/firebird/3.0/firebird.conf", "/etc/firebird/4.0/firebird.conf", "/opt/firebird/firebird.conf"},
        "RemoteServicePort");
    firebirdPorts.Options = {"-p"};
    t.Firebird.Processes = Processes({"firebird", "fbserver", "fbguard"}, "Firebird", firebirdPorts);
    // Firebird and Interbase share the default port 3050. AddDatabase compares the type as well,
    // so both can be listed.
    t.Interbase = Engine(dtInterbase, "Interbase", {"ibserver", "interbase"}, {}, true, 3050);
    t.Interbase.Processes = Processes({"ibserver", "ibguard"}, "Interbase");
    t.PathDelimiters = "/";
    return t;
}

TEngineTable MachineEngineTable() {
    return platform::HostServiceFamily() == platform::ServiceFamily::Windows ? WindowsEngineTable()
                                                                             : LinuxEngineTable();
}

TDBDetector::TDBDetector(TLogger* ALogger)
    : TDBDetector(ALogger, platform::MachineProbe(), MachineEngineTable()) {}

TDBDetector::TDBDetector(TLogger* ALogger, platform::ISystemProbe& AProbe, TEngineTable ATable)
    : FLogger(ALogger), FProbe(AProbe), FTable(std::move(ATable)) {}

void TDBDetector::Log(TLogLevel ALevel, const std::string& AMessage, const std::string& ADetails) {
    // Looked up at each call, so a detector made without a logger uses whatever GlobalLogger is
    // set at that moment; with neither, the message is dropped.
    TLogger* logger = FLogger != nullptr ? FLogger : GlobalLogger;
    if (logger != nullptr) {
        logger->Log(ALevel, kCategory, AMessage, ADetails);
    }
}

// Gathers what the engine methods later read, in an order that matters: the server processes come
// first, because the units they run in must be among the services the scan is told about. The
// engine methods expect this to have run, since RunningServers reads FServerProcesses and does not
// fetch it.
void TDBDetector::BeginScan() {
    std::vector<const TProcessProbe*> processProbes{&FTable.Oracle.Processes,   &FTable.SQLServer.Processes,
                                                    &FTable.MySQL.Processes,    &FTable.PostgreSQL.Processes,
                                                    &FTable.Redis.Processes,    &FTable.DB2.Processes,
                                                    &FTable.Firebird.Processes, &FTable.Interbase.Processes};
    std::vector<std::string> executables;
    for (const TProcessProbe* p : processProbes) {
        executables.insert(executables.end(), p->Executables.begin(), p->Executables.end());
    }
    FServerProcesses.clear();
    if (!executables.empty()) {
        FServerProcesses = FProbe.ServerProcesses(executables);
    }

    // Every service the probes may ask about, and the services the servers run in.
    std::vector<std::string> services;
    for (const TEngineProbe* e : {&FTable.Oracle, &FTable.MySQL, &FTable.PostgreSQL, &FTable.Redis,
                                  &FTable.DB2, &FTable.Firebird, &FTable.Interbase}) {
        services.insert(services.end(), e->Candidates.begin(), e->Candidates.end());
    }
    for (const std::string& name : FTable.SQLServer.AlwaysExamined) {
        services.push_back(SQLServiceName(FTable.SQLServer, name));
    }
    for (const platform::ServerProcess& p : FServerProcesses) {
        // Adds units the table does not know, such as postgresql@15-main, so that
        // AddServerProcesses can ask for their display names. Several processes of one unit add it
        // once.
        if (!p.unit.empty() && std::find(services.begin(), services.end(), p.unit) == services.end()) {
            services.push_back(p.unit);
        }
    }
    platform::ServiceScan scan = FProbe.BeginServiceScan(services);
    FServicesUnavailable = false;
    if (scan.state == platform::ServiceScan::State::Missing) {
        // From here on IsServiceRunning answers false and GetServiceDisplayName gives back the
        // name it was asked for, so no candidate counts as present by its service and the log is
        // not filled with one error per question.
        FServicesUnavailable = true;
        Log(llWarning, "Servis yöneticisi kullanılamıyor",
            "Sistem servisleri sorgulanamadı; sunucular çalışan süreçlerden aranıyor");
    } else if (scan.state == platform::ServiceScan::State::Failed) {
        FServicesUnavailable = true;
        Log(llError, "Servis yöneticisi açılamadı", "Hata Kodu: " + std::to_string(scan.error));
    }
}

void TDBDetector::ScanSystem() {
    Log(llInfo, "Sistem taraması başlatılıyor...", "Tüm veritabanı sistemleri taranacak");
    // Whatever happens, what the scan gathered is let go at its end.
    struct TScanEnd {
        TDBDetector& Detector;
        // Runs on every way out of ScanSystem, after the catch blocks below have logged, since
        // scanEnd is declared outside the try. The list of databases is not touched: it is the
        // result of the scan.
        ~TScanEnd() {
            Detector.FProbe.EndServiceScan();
            Detector.FServerProcesses.clear();
            Detector.FServicesUnavailable = false;
        }
    } scanEnd{*this};
    // A scan tells what runs now: a server gone since the last one is no longer listed.
    FDetectedDatabases.clear();
    // One try around all engines: an error ends the scan at that engine, and what earlier engines
    // found stays listed.
    try {
        BeginScan();
        DetectOracle();
        DetectSQLServer();
        DetectMySQL();
        DetectPostgreSQL();
        DetectRedis();
        DetectDB2();
        DetectFirebird();
        DetectInterbase();
        Log(llInfo, "Sistem taraması tamamlandı",
            "Toplam " + std::to_string(GetDatabaseCount()) + " veritabanı sistemi tespit edildi, " +
                std::to_string(GetRunningDatabaseCount()) + " tanesi çalışıyor");
    } catch (const std::exception& e) {
        Log(llError, "Sistem taraması sırasında hata oluştu", e.what());
    } catch (...) {
        Log(llError, "Sistem taraması sırasında hata oluştu", "Bilinmeyen hata");
    }
}

void TDBDetector::AddDatabase(const TDetectedDatabase& ADatabase) {
    for (const TDetectedDatabase& listed : FDetectedDatabases) {
        // Type, service and port together identify an entry, and the first one stays as it is.
        // PostgreSQL servers on 5432 and 5433 under one service are two entries; a second report
        // of 5432 is dropped, whatever its instance name or folder.
        if (listed.DBType == ADatabase.DBType && SameTextAscii(listed.ServiceName, ADatabase.ServiceName) &&
            listed.Port == ADatabase.Port) {
            return;
        }
    }
    FDetectedDatabases.push_back(ADatabase);
    Log(llInfo, "Veritabanı eklendi", ADatabase.ServiceName + " - " + ADatabase.DisplayName);
}

void TDBDetector::ClearDatabases() {
    FDetectedDatabases.clear();
    Log(llInfo, "Veritabanı listesi temizlendi");
}

// For example, servers on 5432 and 5433 under the service "postgresql" get "postgresql@5432" and
// "postgresql@5433"; one with a single port under its service has no instance name and keeps the
// plain "postgresql".
std::string SavedConnectionKey(const TDetectedDatabase& ADatabase) {
    // A SQL Server instance has its own service already; the others are
    // told apart by the instance name when a service runs several servers.
    if (ADatabase.InstanceName.empty() || ADatabase.DBType == dtMSSQL) {
        return ADatabase.ServiceName;
    }
    return ADatabase.ServiceName + "@" + ADatabase.InstanceName;
}

int32_t TDBDetector::GetRunningDatabaseCount() const {
    int32_t count = 0;
    for (const TDetectedDatabase& db : FDetectedDatabases) {
        if (db.IsRunning) {
            ++count;
        }
    }
    return count;
}

// Logs an error each time the manager could not be opened. A service that merely does not exist
// passes here; the callers test serviceOpened for that themselves.
bool TDBDetector::ServiceManagerOpened(const platform::ServiceAnswer& AAnswer) {
    if (!AAnswer.managerOpened) {
        Log(llError, "Servis yöneticisi açılamadı", "Hata Kodu: " + std::to_string(AAnswer.managerError));
        return false;
    }
    return true;
}

bool TDBDetector::IsServiceRunning(const std::string& AServiceName) {
    if (FServicesUnavailable) {
        return false;
    }
    platform::ServiceAnswer answer = FProbe.ServiceStatus(AServiceName);
    return ServiceManagerOpened(answer) && answer.serviceOpened && answer.running;
}

// Gives the name itself back when there is no description to be had. Callers rely on this: a
// result equal to the name they passed means that the service was not found or has no text of its
// own, and DetectByPattern and DetectSQLServer decide presence by it.
std::string TDBDetector::GetServiceDisplayName(const std::string& AServiceName) {
    if (FServicesUnavailable) {
        return AServiceName;
    }
    platform::ServiceAnswer answer = FProbe.ServiceDisplayName(AServiceName);
    if (!ServiceManagerOpened(answer) || !answer.serviceOpened) {
        return AServiceName;
    }
    return answer.text;
}

std::string TDBDetector::ReadRegistryString(const std::string& AKey, const std::string& AValue) {
    return FProbe.ReadMachineString(AKey, AValue, platform::RegistryView::Default).value_or(std::string());
}

std::string TDBDetector::GetServiceInstallPath(const std::string& AServiceName) {
    if (FServicesUnavailable) {
        return std::string();
    }
    // Connect rights only, and no log when the manager does not open.
    platform::ServiceAnswer answer = FProbe.ServiceBinaryPath(AServiceName);
    if (!answer.managerOpened || !answer.serviceOpened) {
        return std::string();
    }
    std::string path = answer.text;
    if (!path.empty() && path[0] == '"') {
        path.erase(0, 1);
        size_t quote = path.find('"');
        if (quote != std::string::npos) {
            path.resize(quote);
        }
    } else if (size_t blank = path.find(' '); blank != std::string::npos) {
        path.resize(blank);
    }
    return FolderPart(path);
}

std::string TDBDetector::FolderPart(const std::string& APath) const {
    size_t last = APath.find_last_of(FTable.PathDelimiters);
    // The delimiter stays at the end: "/usr/sbin/mysqld" gives "/usr/sbin/". A bare file name has
    // no folder and gives an empty string.
    return last == std::string::npos ? std::string() : APath.substr(0, last + 1);
}

std::string TDBDetector::FileNamePart(const std::string& APath) const {
    size_t last = APath.find_last_of(FTable.PathDelimiters);
    return last == std::string::npos ? APath : APath.substr(last + 1);
}

// An unavailable process list counts as "not running". Only the file name part of each executable
// is compared, ignoring ASCII case, so AExeName must come without a folder.
bool TDBDetector::IsProcessRunning(const std::string& AExeName) {
    auto executables = FProbe.RunningExecutables();
    if (!executables) {
        return false;
    }
    for (const std::string& exe : *executables) {
        if (SameTextAscii(FileNamePart(exe), AExeName)) {
            return true;
        }
    }
    return false;
}

std::string TDBDetector::GetProcessPath(const std::string& AExeName) {
    auto executables = FProbe.RunningExecutables();
    if (!executables) {
        return std::string();
    }
    for (const std::string& exe : *executables) {
        if (SameTextAscii(FileNamePart(exe), AExeName)) {
            return FolderPart(exe);
        }
    }
    return std::string();
}

// Detects an engine in two passes. The first takes the first candidate service that is present and
// adds one entry per port of the servers running in it; the second, AddServerProcesses, adds the
// servers left unclaimed. Processes are grouped into servers before the candidates are walked,
// because a candidate's ports come from them.
void TDBDetector::DetectByPattern(const TEngineProbe& AEngine) {
    Log(llInfo, AEngine.StartMessage);
    std::vector<TRunningServer> servers = RunningServers(AEngine.Processes, AEngine.Port);
    std::string registryPath;
    for (const TRegistryValueRef& read : AEngine.InstallPathReads) {
        registryPath = ReadRegistryString(read.Key, read.Value);
        if (!registryPath.empty()) {
            break;
        }
    }
    for (const std::string& candidate : AEngine.Candidates) {
        bool present = false;
        switch (AEngine.Presence) {
        case TPresenceRule::RunningOrDisplayName:
            // An installed but stopped service still counts, by having a description that differs
            // from its name. With the service manager unavailable both halves are false.
            present = IsServiceRunning(candidate) || GetServiceDisplayName(candidate) != candidate;
            break;
        case TPresenceRule::RunningOrRegistry:
            present = IsServiceRunning(candidate) || !registryPath.empty();
            break;
        case TPresenceRule::RunningOnly:
            present = IsServiceRunning(candidate);
            break;
        }
        if (!present) {
            continue;
        }
        TDetectedDatabase db;
        db.DBType = AEngine.DBType;
        db.ServiceName = candidate;
        db.DisplayName = GetServiceDisplayName(candidate);
        db.InstallPath = registryPath;
        if (db.InstallPath.empty() && AEngine.ServiceFolderFallback) {
            db.InstallPath = GetServiceInstallPath(candidate);
        }
        // Under RunningOnly the candidate got here because it runs, so the question is not put
        // again.
        db.IsRunning = AEngine.Presence == TPresenceRule::RunningOnly || IsServiceRunning(candidate);
        if (AEngine.VersionRead) {
            db.Version = ReadRegistryString(AEngine.VersionRead->Key, AEngine.VersionRead->Value);
        }
        // The ports of the servers running in this service (or in an instance
        // of it, such as postgresql@15-main); the engine's default without any.
        std::vector<int32_t> ports;
        for (TRunningServer& server : servers) {
            const std::string& unit = server.Main.unit;
            // Every server of the unit is claimed, so that AddServerProcesses does not list it a
            // second time. The '@' test keeps "postgresql" from claiming "postgresql-15", while
            // "postgresql@15-main" belongs to it.
            if (SameTextAscii(unit, candidate) ||
                (unit.size() > candidate.size() && unit[candidate.size()] == '@' &&
                 SameTextAscii(unit.substr(0, candidate.size()), candidate))) {
                server.Claimed = true;
                ports.insert(ports.end(), server.Ports.begin(), server.Ports.end());
            }
        }
        // Sorted first, since unique drops only neighbours: 5433, 5432, 5433 becomes 5432, 5433.
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
        if (ports.empty()) {
            ports.push_back(AEngine.Port);
        }
        for (int32_t port : ports) {
            db.Port = port;
            // Several servers under one service are told apart (and their
            // saved details kept apart) by their ports.
            db.InstanceName = ports.size() > 1 ? std::to_string(port) : std::string();
            AddDatabase(db);
            Log(llInfo, AEngine.FoundMessage,
                "Servis: " + db.ServiceName + ", Durum: " + StatusWord(db.IsRunning));
        }
        // Stops at the first candidate that is present. Servers found in other units stay
        // unclaimed, and the call below lists them.
        break;
    }
    AddServerProcesses(AEngine.DBType, AEngine.FoundMessage, servers, AEngine.Processes, std::string());
}

// Turns the process snapshot into servers, sorted by port. Processes matching the engine are
// grouped under their topmost matching ancestor and pool their listening ports. Every server
// returned has at least one port, since the default fills the gap; callers use Ports.front()
// without a test.
std::vector<TDBDetector::TRunningServer> TDBDetector::RunningServers(const TProcessProbe& AProbe,
                                                                     int32_t ADefaultPort) const {
    std::vector<const platform::ServerProcess*> members;
    for (const platform::ServerProcess& p : FServerProcesses) {
        if (ExecutableMatches(p.name, AProbe.Executables)) {
            members.push_back(&p);
        }
    }
    auto member = [&](int32_t pid) -> const platform::ServerProcess* {
        for (const platform::ServerProcess* m : members) {
            if (m->pid == pid) {
                return m;
            }
        }
        return nullptr;
    };
    // A server is a process whose parent is not one of the engine's own
    // processes; its children (PostgreSQL's backends, Firebird's server under
    // its guardian) add their sockets to it.
    std::vector<TRunningServer> servers;
    std::vector<std::vector<int32_t>> sockets;
    for (const platform::ServerProcess* m : members) {
        const platform::ServerProcess* root = m;
        // Climbs to the topmost matching process: with pids 100 (parent 1) and 101, 102 (parent
        // 100), all three lead to 100. The bound ends the climb should parent numbers form a loop,
        // and a process that names itself as parent stops it at once.
        for (int depth = 0; depth < 64; ++depth) {
            const platform::ServerProcess* parent = member(root->parentPid);
            if (parent == nullptr || parent == root) {
                break;
            }
            root = parent;
        }
        size_t i = 0;
        while (i < servers.size() && servers[i].Main.pid != root->pid) {
            ++i;
        }
        // servers and sockets grow together, so index i means the same server in both until the
        // sort at the end; sockets is not used after that.
        if (i == servers.size()) {
            servers.push_back({*root, {}, false, false});
            sockets.emplace_back();
        }
        sockets[i].insert(sockets[i].end(), m->listeningPorts.begin(), m->listeningPorts.end());
    }
    for (size_t i = 0; i < servers.size(); ++i) {
        std::vector<int32_t>& ports = sockets[i];
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
        TRunningServer& server = servers[i];
        server.FromSockets = !ports.empty();
        if (ports.empty()) {
            // Without a visible socket the port is looked for in the arguments, then in the
            // configuration, and the default is taken last; 0 stands for "not found" in both
            // answers.
            int32_t port = PortFromCommandLine(server.Main.arguments, AProbe.Ports);
            if (port == 0) {
                port = PortFromConfiguration(server.Main.arguments, AProbe.Ports);
            }
            ports.push_back(port != 0 ? port : ADefaultPort);
        }
        server.Ports = ports;
    }
    // By port; where two claim the same port, the one whose sockets said so first.
    std::stable_sort(servers.begin(), servers.end(), [](const TRunningServer& a, const TRunningServer& b) {
        return a.Ports.front() != b.Ports.front() ? a.Ports.front() < b.Ports.front()
                                                  : a.FromSockets && !b.FromSockets;
    });
    return servers;
}

// Lists the servers no service claimed, always as running, since they come from the process
// snapshot. An empty AInstanceName lets the port serve as instance name; SQL Server passes its
// default instance instead.
void TDBDetector::AddServerProcesses(TDatabaseType AType, const std::string& AFoundMessage,
                                     const std::vector<TRunningServer>& AServers, const TProcessProbe& AProbe,
                                     const std::string& AInstanceName) {
    std::vector<int32_t> served; // one server per port
    // Ports of claimed servers are collected in a loop of their own, because an unclaimed server
    // may come before a claimed one in the port order.
    for (const TRunningServer& server : AServers) {
        if (server.Claimed) {
            served.insert(served.end(), server.Ports.begin(), server.Ports.end());
        }
    }
    for (const TRunningServer& server : AServers) {
        if (server.Claimed) {
            continue;
        }
        for (int32_t port : server.Ports) {
            if (std::find(served.begin(), served.end(), port) != served.end()) {
                continue;
            }
            served.push_back(port);
            TDetectedDatabase db;
            db.DBType = AType;
            const std::string& unit = server.Main.unit;
            // A process outside any unit goes by its program name. Its empty display name is then
            // replaced by the table's text, as is a unit name that GetServiceDisplayName merely
            // gave back.
            db.ServiceName = unit.empty() ? server.Main.name : unit;
            db.DisplayName = unit.empty() ? unit : GetServiceDisplayName(unit);
            if (db.DisplayName.empty() || db.DisplayName == unit) {
                db.DisplayName = AProbe.DisplayName;
            }
            db.InstallPath = FolderPart(server.Main.executable);
            db.Port = port;
            db.IsRunning = true;
            // Servers of one program differ by their ports only; the port names
            // the instance, so each has its own saved details.
            db.InstanceName = AInstanceName.empty() ? std::to_string(port) : AInstanceName;
            AddDatabase(db);
            Log(llInfo, AFoundMessage + " (Process)",
                "Process: " + server.Main.name + ", Yol: " + db.InstallPath +
                    ", Port: " + std::to_string(port));
        }
    }
}

void TDBDetector::DetectMySQL() {
    DetectByPattern(FTable.MySQL);
    // A last look for a MySQL program running without a service. Any MySQL entry already listed
    // ends it, so this adds at most one entry, with the table's default port because no socket is
    // known here.
    for (const std::string& process : FTable.MySQLProcesses) {
        if (!IsProcessRunning(process)) {
            continue;
        }
        for (const TDetectedDatabase& listed : FDetectedDatabases) {
            if (listed.DBType == dtMySQL) {
                return;
            }
        }
        TDetectedDatabase db;
        db.DBType = dtMySQL;
        db.ServiceName = process;
        db.DisplayName = kPortableMySQL;
        db.InstallPath = GetProcessPath(process);
        db.Port = FTable.MySQL.Port;
        db.IsRunning = true;
        AddDatabase(db);
        Log(llInfo, "MySQL tespit edildi (Process)", "Process: " + process + ", Yol: " + db.InstallPath);
        return;
    }
}

bool TDBDetector::IsCandidateListed(const TInstanceCandidates& ACandidates, const std::string& AService) {
    for (const std::string& listed : ACandidates.Services) {
        if (SameTextAscii(listed, AService)) {
            return true;
        }
    }
    return false;
}

// Keeps Services, Names and IDs at the same length and index; DetectSQLServer reads them side by
// side. Duplicates are judged by service, so the first report of an instance wins, and blank names
// are dropped, so each stored name has some text.
void TDBDetector::AddInstanceCandidate(TInstanceCandidates& ACandidates, const std::string& AName,
                                       const std::string& AID) {
    if (Trim(AName).empty()) {
        return;
    }
    std::string service = SQLServiceName(FTable.SQLServer, AName);
    if (!IsCandidateListed(ACandidates, service)) {
        ACandidates.Services.push_back(service);
        ACandidates.Names.push_back(AName);
        ACandidates.IDs.push_back(AID);
    }
}

// Collects instance names from the registry and the table, checks the service of each and lists
// those present. Unlike DetectByPattern it does not stop at the first hit, because every instance
// is a server of its own.
void TDBDetector::DetectSQLServer() {
    const TSQLServerProbe& sql = FTable.SQLServer;
    Log(llInfo, "SQL Server taraması başlatılıyor...");
    TInstanceCandidates candidates;
    try {
        const auto view = platform::RegistryView::Force64;
        // The names key gives each instance with an ID; the single value is read only when that
        // key gives no answer, and then there is no ID.
        if (auto names = FProbe.MachineValueNames(sql.InstanceNamesKey, view)) {
            for (const std::string& name : *names) {
                std::string id =
                    FProbe.ReadMachineString(sql.InstanceNamesKey, name, view).value_or(std::string());
                AddInstanceCandidate(candidates, name, id);
            }
        } else if (auto installed =
                       FProbe.ReadMachineString(sql.ServerKey, sql.InstalledInstancesValue, view)) {
            AddInstanceCandidate(candidates, *installed, std::string());
        }
    } catch (const std::exception& e) {
        Log(llWarning, "SQL Server instance registry okunamadı", e.what());
    }
    // Added after the registry names, so an instance known from there keeps its ID; the same one
    // without an ID is refused as a duplicate.
    for (const std::string& name : sql.AlwaysExamined) {
        AddInstanceCandidate(candidates, name, std::string());
    }

    std::vector<TRunningServer> servers = RunningServers(sql.Processes, sql.Port);
    auto setupKey = [&](const std::string& fill) {
        return StringReplaceAll(sql.SetupKeyPattern, "%s", fill);
    };
    for (size_t i = 0; i < candidates.Services.size(); ++i) {
        const std::string& service = candidates.Services[i];
        bool running = IsServiceRunning(service);
        std::string display = GetServiceDisplayName(service);
        if (!running && display == service) {
            continue;
        }
        TDetectedDatabase db;
        db.DBType = dtMSSQL;
        db.ServiceName = service;
        db.DisplayName = display;
        db.IsRunning = running;
        db.Port = sql.Port;
        for (TRunningServer& server : servers) {
            // One server per instance. The claim keeps it out of the final pass, and front() is
            // its lowest port because RunningServers sorted them. Without a match the table's
            // default port stays.
            if (!server.Claimed && SameTextAscii(server.Main.unit, service)) {
                server.Claimed = true;
                db.Port = server.Ports.front();
                break;
            }
        }
        db.InstanceName = candidates.Names[i];
        if (db.InstanceName.empty()) {
            size_t dollar = service.find('$');
            db.InstanceName = dollar != std::string::npos ? service.substr(dollar + 1) : sql.DefaultInstance;
        }
        std::string path;
        const std::string& id = candidates.IDs[i];
        // The setup key named after the ID is tried first, for example "MSSQL16.SQLEXPRESS";
        // without an ID, or when that key gives no path, the instance name takes its place below.
        if (!id.empty()) {
            path = ReadRegistryString(setupKey(id), "SQLPath");
            if (path.empty()) {
                path = ReadRegistryString(setupKey(id), "SQLBinRoot");
            }
            db.Version = ReadRegistryString(setupKey(id), "Version");
        }
        if (path.empty()) {
            path = ReadRegistryString(setupKey(db.InstanceName), "SQLPath");
            if (path.empty()) {
                path = ReadRegistryString(setupKey(db.InstanceName), "SQLBinRoot");
            }
        }
        if (db.Version.empty()) {
            db.Version = ReadRegistryString(setupKey(db.InstanceName), "Version");
        }
        // The comparison ignores case, so a name such as "mssqlserver" is listed in the table's
        // spelling.
        if (SameTextAscii(db.InstanceName, sql.DefaultInstance)) {
            db.InstanceName = sql.DefaultInstance;
        }
        if (path.empty() && sql.ServiceFolderFallback) {
            path = GetServiceInstallPath(service);
        }
        db.InstallPath = path;
        AddDatabase(db);
        Log(llInfo, "SQL Server tespit edildi",
            "Instance: " + db.InstanceName + ", Durum: " + StatusWord(running));
    }
    // Servers claimed above are skipped here; what is left, such as sqlservr in a container
    // without systemd, is listed under the default instance name.
    AddServerProcesses(dtMSSQL, "SQL Server tespit edildi", servers, sql.Processes, sql.DefaultInstance);
}
