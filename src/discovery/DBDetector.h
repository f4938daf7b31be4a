#pragma once
// The scan of the local machine for installed database servers: services,
// registry values and running processes, eight engines, one entry per server.

#include "core/CommonTypes.h"
#include "discovery/ServerPorts.h"
#include "logging/Logger.h"
#include "platform/SystemProbe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TDetectedDatabase {
    TDatabaseType DBType = dtOracle;
    std::string ServiceName;
    std::string DisplayName;
    std::string Version;
    std::string InstallPath;
    int32_t Port = 0;
    bool IsRunning = false;
    std::string InstanceName;

    bool operator==(const TDetectedDatabase&) const = default;
};

// The name a server's saved connection details are stored under: the
// service name, with "@<instance>" where one service (or program) serves
// several servers. Records stored before were keyed by the service name
// alone; callers read those when the server has none of its own.
std::string SavedConnectionKey(const TDetectedDatabase& ADatabase);

// When a candidate service of an engine counts as present.
enum class TPresenceRule {
    RunningOrDisplayName, // running, or its display name differs from its name (it exists)
    RunningOrRegistry,    // running, or the install-path registry read found something
    RunningOnly,          // running; the entry is then marked running without asking again
};

struct TRegistryValueRef {
    std::string Key; // under the machine hive
    std::string Value;
};

// The running servers of an engine, where the system lists processes with
// their command lines and sockets (Linux). Each listening port of a server is
// one entry.
struct TProcessProbe {
    std::vector<std::string> Executables; // names of its server programs; '*' at the end matches any rest
    std::string DisplayName;              // of an entry found only as a process
    TPortSources Ports;                   // where the port is read when the sockets cannot be
};

// One engine probed by the shared pattern: first present candidate wins.
struct TEngineProbe {
    TDatabaseType DBType = dtOracle;
    std::string StartMessage;
    std::vector<std::string> Candidates;
    std::vector<TRegistryValueRef> InstallPathReads; // read in order until one is not empty
    bool ServiceFolderFallback = false;              // folder of the service's executable when they are empty
    int32_t Port = 0;
    std::optional<TRegistryValueRef> VersionRead;
    std::string FoundMessage;
    TPresenceRule Presence = TPresenceRule::RunningOrDisplayName;
    TProcessProbe Processes;
};

// SQL Server: every instance named in the registry, plus the ones always examined.
struct TSQLServerProbe {
    std::string InstanceNamesKey;        // value name = instance name, value text = instance ID (64-bit view)
    std::string ServerKey;               // read when InstanceNamesKey does not open (64-bit view)
    std::string InstalledInstancesValue; // one text under ServerKey
    std::string SetupKeyPattern;         // "%s" stands for the instance ID or name
    std::string DefaultInstance;         // the default instance's name
    std::string DefaultService;          // its service
    std::string NamedServicePrefix;      // followed by the instance name for the others
    std::vector<std::string> AlwaysExamined; // instance names added after the registry's
    bool ServiceFolderFallback = true;
    int32_t Port = 1433;
    TProcessProbe Processes;
};

// The names the scan looks for on one kind of machine. Data, not code: the
// probes' algorithm is the same everywhere.
struct TEngineTable {
    TEngineProbe Oracle;
    TSQLServerProbe SQLServer;
    TEngineProbe MySQL;
    std::vector<std::string> MySQLProcesses; // executables of a MySQL server running without a service
    TEngineProbe PostgreSQL;
    TEngineProbe Redis;
    TEngineProbe DB2;
    TEngineProbe Firebird;
    TEngineProbe Interbase;
    std::string PathDelimiters; // characters that end a folder in an executable path
};

// The service names, registry values and process names of Windows.
TEngineTable WindowsEngineTable();
// The systemd unit and process names of the usual Linux packages.
TEngineTable LinuxEngineTable();
// The table for the machine the program runs on.
TEngineTable MachineEngineTable();

class TDBDetector {
public:
    // Scans this machine. The logger is not owned; without one the
    // process-wide logger (if any) receives the lines.
    explicit TDBDetector(TLogger* ALogger);
    // Scans through the given probe with the given names.
    TDBDetector(TLogger* ALogger, platform::ISystemProbe& AProbe, TEngineTable ATable);

    TDBDetector(const TDBDetector&) = delete;
    TDBDetector& operator=(const TDBDetector&) = delete;

    // Runs the eight probes and logs a summary; never raises.
    void ScanSystem();
    // Appends the entry unless one of the same type, service name (ASCII
    // case ignored) and port is listed.
    void AddDatabase(const TDetectedDatabase& ADatabase);
    void ClearDatabases();
    std::vector<TDetectedDatabase> GetDetectedDatabases() const { return FDetectedDatabases; }
    int32_t GetDatabaseCount() const { return static_cast<int32_t>(FDetectedDatabases.size()); }
    int32_t GetRunningDatabaseCount() const;

private:
    void Log(TLogLevel ALevel, const std::string& AMessage, const std::string& ADetails = std::string());
    // False, after logging, when the answer says the service manager could not be opened.
    bool ServiceManagerOpened(const platform::ServiceAnswer& AAnswer);

    bool IsServiceRunning(const std::string& AServiceName);
    std::string GetServiceDisplayName(const std::string& AServiceName);
    std::string ReadRegistryString(const std::string& AKey, const std::string& AValue);
    std::string GetServiceInstallPath(const std::string& AServiceName);
    bool IsProcessRunning(const std::string& AExeName);
    std::string GetProcessPath(const std::string& AExeName);

    void DetectOracle() { DetectByPattern(FTable.Oracle); }
    void DetectSQLServer();
    void DetectMySQL();
    void DetectPostgreSQL() { DetectByPattern(FTable.PostgreSQL); }
    void DetectRedis() { DetectByPattern(FTable.Redis); }
    void DetectDB2() { DetectByPattern(FTable.DB2); }
    void DetectFirebird() { DetectByPattern(FTable.Firebird); }
    void DetectInterbase() { DetectByPattern(FTable.Interbase); }
    void DetectByPattern(const TEngineProbe& AEngine);

    // A running server: its main process and the ports it serves.
    struct TRunningServer {
        platform::ServerProcess Main;
        std::vector<int32_t> Ports;
        bool FromSockets = false; // the ports are the sockets it listens on
        bool Claimed = false;     // already given by its service's entry
    };
    std::vector<TRunningServer> RunningServers(const TProcessProbe& AProbe, int32_t ADefaultPort) const;
    // Entries for the servers no service entry claimed.
    void AddServerProcesses(TDatabaseType AType, const std::string& AFoundMessage,
                            const std::vector<TRunningServer>& AServers, const TProcessProbe& AProbe,
                            const std::string& AInstanceName);
    // The services and server processes a scan asks about, gathered before the probes run.
    void BeginScan();

    struct TInstanceCandidates {
        std::vector<std::string> Services;
        std::vector<std::string> Names;
        std::vector<std::string> IDs;
    };
    void AddInstanceCandidate(TInstanceCandidates& ACandidates, const std::string& AName,
                              const std::string& AID);
    static bool IsCandidateListed(const TInstanceCandidates& ACandidates, const std::string& AService);

    std::string FolderPart(const std::string& APath) const;
    std::string FileNamePart(const std::string& APath) const;

    TLogger* FLogger;
    platform::ISystemProbe& FProbe;
    TEngineTable FTable;
    std::vector<TDetectedDatabase> FDetectedDatabases;
    // For the length of one scan.
    std::vector<platform::ServerProcess> FServerProcesses;
    bool FServicesUnavailable = false; // said once in the log; service questions answer "not there"
};
