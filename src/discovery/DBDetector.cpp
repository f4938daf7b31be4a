#include "discovery/DBDetector.h"

#include "core/StrUtils.h"

#include <exception>

namespace {

const char* const kCategory = "DBDetector";
const char* const kPortableMySQL = "MySQL Server (Portable)";

std::string StatusWord(bool running) {
    return running ? "Çalışıyor" : "Durdurulmuş";
}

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
TEngineTable LinuxEngineTable() {
    TEngineTable t;
    t.Oracle =
        Engine(dtOracle, "Oracle", {"oracle-free-23ai", "oracle-free-23c", "oracle-xe-21c", "oracle-xe-18c"},
               {}, false, 1521);
    t.SQLServer = SQLServerProbe("mssql-server", {"MSSQLSERVER"});
    t.MySQL = Engine(dtMySQL, "MySQL", {"mariadb", "mysql", "mysqld"}, {}, true, 3306);
    t.MySQLProcesses = {"mysqld", "mariadbd"};
    t.PostgreSQL = Engine(
        dtPostgreSQL, "PostgreSQL",
        {"postgresql", "postgresql-17", "postgresql-16", "postgresql-15", "postgresql-14", "postgresql-13"},
        {}, false, 5432);
    t.Redis = Engine(dtRedis, "Redis", {"redis-server", "redis", "valkey-server", "valkey"}, {}, false, 6379,
                     TPresenceRule::RunningOnly);
    t.DB2 = Engine(dtDB2, "IBM DB2", {"db2fmcd"}, {}, false, 50000);
    t.Firebird = Engine(dtFirebird, "Firebird",
                        {"firebird3.0", "firebird4.0", "firebird5.0", "firebird", "firebird-superserver"}, {},
                        true, 3050);
    t.Interbase = Engine(dtInterbase, "Interbase", {"ibserver", "interbase"}, {}, true, 3050);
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
    TLogger* logger = FLogger != nullptr ? FLogger : GlobalLogger;
    if (logger != nullptr) {
        logger->Log(ALevel, kCategory, AMessage, ADetails);
    }
}

void TDBDetector::ScanSystem() {
    Log(llInfo, "Sistem taraması başlatılıyor...", "Tüm veritabanı sistemleri taranacak");
    try {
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
        if (listed.DBType == ADatabase.DBType && SameTextAscii(listed.ServiceName, ADatabase.ServiceName)) {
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

int32_t TDBDetector::GetRunningDatabaseCount() const {
    int32_t count = 0;
    for (const TDetectedDatabase& db : FDetectedDatabases) {
        if (db.IsRunning) {
            ++count;
        }
    }
    return count;
}

bool TDBDetector::ServiceManagerOpened(const platform::ServiceAnswer& AAnswer) {
    if (!AAnswer.managerOpened) {
        Log(llError, "Servis yöneticisi açılamadı", "Hata Kodu: " + std::to_string(AAnswer.managerError));
        return false;
    }
    return true;
}

bool TDBDetector::IsServiceRunning(const std::string& AServiceName) {
    platform::ServiceAnswer answer = FProbe.ServiceStatus(AServiceName);
    return ServiceManagerOpened(answer) && answer.serviceOpened && answer.running;
}

std::string TDBDetector::GetServiceDisplayName(const std::string& AServiceName) {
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
    return last == std::string::npos ? std::string() : APath.substr(0, last + 1);
}

std::string TDBDetector::FileNamePart(const std::string& APath) const {
    size_t last = APath.find_last_of(FTable.PathDelimiters);
    return last == std::string::npos ? APath : APath.substr(last + 1);
}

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

void TDBDetector::DetectByPattern(const TEngineProbe& AEngine) {
    Log(llInfo, AEngine.StartMessage);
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
        db.Port = AEngine.Port;
        db.IsRunning = AEngine.Presence == TPresenceRule::RunningOnly || IsServiceRunning(candidate);
        if (AEngine.VersionRead) {
            db.Version = ReadRegistryString(AEngine.VersionRead->Key, AEngine.VersionRead->Value);
        }
        AddDatabase(db);
        Log(llInfo, AEngine.FoundMessage,
            "Servis: " + db.ServiceName + ", Durum: " + StatusWord(db.IsRunning));
        return;
    }
}

void TDBDetector::DetectMySQL() {
    DetectByPattern(FTable.MySQL);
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

void TDBDetector::AddInstanceCandidate(TInstanceCandidates& ACandidates, const std::string& AName,
                                       const std::string& AID) {
    if (Trim(AName).empty()) {
        return;
    }
    const TSQLServerProbe& sql = FTable.SQLServer;
    std::string service =
        SameTextAscii(AName, sql.DefaultInstance) ? sql.DefaultService : sql.NamedServicePrefix + AName;
    if (!IsCandidateListed(ACandidates, service)) {
        ACandidates.Services.push_back(service);
        ACandidates.Names.push_back(AName);
        ACandidates.IDs.push_back(AID);
    }
}

void TDBDetector::DetectSQLServer() {
    const TSQLServerProbe& sql = FTable.SQLServer;
    Log(llInfo, "SQL Server taraması başlatılıyor...");
    TInstanceCandidates candidates;
    try {
        const auto view = platform::RegistryView::Force64;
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
    for (const std::string& name : sql.AlwaysExamined) {
        AddInstanceCandidate(candidates, name, std::string());
    }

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
        db.InstanceName = candidates.Names[i];
        if (db.InstanceName.empty()) {
            size_t dollar = service.find('$');
            db.InstanceName = dollar != std::string::npos ? service.substr(dollar + 1) : sql.DefaultInstance;
        }
        std::string path;
        const std::string& id = candidates.IDs[i];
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
}
