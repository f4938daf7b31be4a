// The detector against a machine described in data, and once against the real
// machine (Windows under wine: service manager, registry, process snapshot;
// Linux: systemd or its absence, /proc).
#include "discovery/DBDetector.h"

#include "core/StrUtils.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/SystemProbe.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <variant>

using platform::RegistryView;

namespace {

// A machine described by its services, registry values and processes.
class TFakeProbe : public platform::ISystemProbe {
public:
    // One installed service as the probe reports it. BinaryPath is the raw command line, quotes
    // and arguments included, because cutting it down to a folder is the detector's task.
    struct Service {
        std::string Name;
        bool Running = false;
        std::string DisplayName;
        std::string BinaryPath;
    };
    using Value = std::variant<std::string, uint32_t>;
    // A value holds text or a 32-bit number; storing a number where the detector expects text is
    // how a case provokes a type error. An empty OnlyIn makes the key visible in whichever view is
    // asked for.
    struct Key {
        std::string Path;
        std::optional<RegistryView> OnlyIn; // visible in one view only
        std::vector<std::pair<std::string, Value>> Values;
    };

    // Makes the three per-service queries answer that the manager could not be opened, even for
    // services that were added. Registry and process answers are unaffected.
    bool ManagerFails = false;
    std::vector<Service> Services;
    std::vector<Key> Keys;
    // An empty list means a snapshot was taken and showed nothing; nullopt means no snapshot could
    // be taken. The default is the empty list.
    std::optional<std::vector<std::string>> Processes = std::vector<std::string>{};
    std::vector<platform::ServerProcess> Servers;
    platform::ServiceScan Scan; // what BeginServiceScan answers
    // Names passed to ServiceStatus, in call order and across scans. Queries for display name and
    // binary path are not recorded, so positions in this list count state queries alone.
    std::vector<std::string> StatusQueries;
    std::vector<std::string> BatchAsked;

    void AddService(const std::string& name, bool running, const std::string& display,
                    const std::string& binary = std::string()) {
        Services.push_back({name, running, display, binary});
    }
    // Adds a value to the key with this path, creating the key on first use. The view is fixed by
    // the call that creates the key; for a later value under the same path onlyIn plays no part.
    void SetValue(const std::string& key, const std::string& name, Value value,
                  std::optional<RegistryView> onlyIn = std::nullopt) {
        for (Key& k : Keys) {
            if (SameTextAscii(k.Path, key)) {
                k.Values.emplace_back(name, std::move(value));
                return;
            }
        }
        Keys.push_back({key, onlyIn, {{name, std::move(value)}}});
    }

    // Records the name before looking at anything else, so a query counts even when the manager
    // fails. The answer has three outcomes: manager not opened, manager opened but service
    // unknown, or service opened with its state filled in.
    platform::ServiceAnswer ServiceStatus(const std::string& name) override {
        StatusQueries.push_back(name);
        platform::ServiceAnswer a = Manager();
        if (const Service* s = Find(name); s != nullptr && a.managerOpened) {
            a.serviceOpened = true;
            a.running = s->Running;
        }
        return a;
    }
    platform::ServiceAnswer ServiceDisplayName(const std::string& name) override {
        platform::ServiceAnswer a = Manager();
        if (const Service* s = Find(name); s != nullptr && a.managerOpened) {
            a.serviceOpened = true;
            a.text = s->DisplayName;
        }
        return a;
    }
    platform::ServiceAnswer ServiceBinaryPath(const std::string& name) override {
        platform::ServiceAnswer a = Manager();
        if (const Service* s = Find(name); s != nullptr && a.managerOpened) {
            a.serviceOpened = true;
            a.text = s->BinaryPath;
        }
        return a;
    }
    // An unknown key and an unknown value both give nullopt, so the detector cannot tell them
    // apart. A value of the wrong type throws the platform's own exception instead, which lets the
    // cases follow how far such an error travels through a scan.
    std::optional<std::string> ReadMachineString(const std::string& key, const std::string& value,
                                                 RegistryView view) override {
        const Key* k = FindKey(key, view);
        if (k == nullptr) {
            return std::nullopt;
        }
        for (const auto& [name, data] : k->Values) {
            if (SameTextAscii(name, value)) {
                if (const std::string* text = std::get_if<std::string>(&data)) {
                    return *text;
                }
                // The stored name goes into the exception and from there into the log, which is
                // why the expected lines quote 'InstalledInstances', 'BROKEN' and 'Location'.
                throw platform::ERegistryError::InvalidType(name);
            }
        }
        return std::nullopt;
    }
    // Lists names whatever their type. A numeric value is therefore enumerated without complaint
    // and throws only when its content is read through ReadMachineString.
    std::optional<std::vector<std::string>> MachineValueNames(const std::string& key,
                                                              RegistryView view) override {
        const Key* k = FindKey(key, view);
        if (k == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const auto& v : k->Values) {
            names.push_back(v.first);
        }
        return names;
    }
    std::optional<std::vector<std::string>> RunningExecutables() override { return Processes; }
    // The requested names are ignored, so a test lists exactly the processes it wants the detector
    // to see.
    std::vector<platform::ServerProcess> ServerProcesses(const std::vector<std::string>&) override {
        return Servers;
    }
    // Keeps the names of the latest batch, replacing those of an earlier one, and hands back the
    // prepared state without starting anything.
    platform::ServiceScan BeginServiceScan(const std::vector<std::string>& names) override {
        BatchAsked = names;
        return Scan;
    }

private:
    // The common start of the service answers. With ManagerFails set it carries error 5, the code
    // that kManager expects to find in the log.
    platform::ServiceAnswer Manager() const {
        platform::ServiceAnswer a;
        if (ManagerFails) {
            a.managerOpened = false;
            a.managerError = 5;
        }
        return a;
    }
    // Returns the first match, ignoring ASCII case as service names do on Windows. The pointer
    // leads into Services, so it holds only until that list changes.
    const Service* Find(const std::string& name) const {
        for (const Service& s : Services) {
            if (SameTextAscii(s.Name, name)) {
                return &s;
            }
        }
        return nullptr;
    }
    // A key bound to another view is passed over rather than ending the search, so a later key
    // with the same path can still match.
    const Key* FindKey(const std::string& path, RegistryView view) const {
        for (const Key& k : Keys) {
            if (SameTextAscii(k.Path, path) && (!k.OnlyIn || view == *k.OnlyIn)) {
                return &k;
            }
        }
        return nullptr;
    }
};

// The detector's log lines as "LEVEL|message|details".
class TLogCapture {
public:
    // Registers a callback that keeps only entries of the "DBDetector" category, so lines from
    // other parts of the program cannot disturb an exact comparison. The callback captures this
    // object's address, so the object has to stay where it was built.
    explicit TLogCapture(TLogger& logger) : FLogger(logger) {
        FCallback = TLogCallback::FromFunction(this, [this](const TLogEntry& e) {
            if (e.Category == "DBDetector") {
                Lines.push_back(LogLevelToString(e.Level) + "|" + e.Message + "|" + e.Details);
            }
        });
        FLogger.RegisterCallback(FCallback);
    }
    // Unregisters before Lines is destroyed, since a destructor's body runs ahead of the members'
    // own destruction. The logger is held by reference and must outlive the capture, hence it is
    // declared first in the tests.
    ~TLogCapture() { FLogger.UnregisterCallback(FCallback); }
    std::vector<std::string> Lines;

private:
    TLogger& FLogger;
    TLogCallback FCallback;
};

// Expected lines in the form TLogCapture builds. The levels read BİLGİ for information, UYARI for
// a warning and HATA for an error, and an entry without details still ends in a bar. The engine
// lines below stand in the order in which a scan visits the engines.
const std::string kStart = "BİLGİ|Sistem taraması başlatılıyor...|Tüm veritabanı sistemleri taranacak";
const std::string kOracle = "BİLGİ|Oracle taraması başlatılıyor...|";
const std::string kSQL = "BİLGİ|SQL Server taraması başlatılıyor...|";
const std::string kMySQL = "BİLGİ|MySQL taraması başlatılıyor...|";
const std::string kPostgres = "BİLGİ|PostgreSQL taraması başlatılıyor...|";
const std::string kRedis = "BİLGİ|Redis taraması başlatılıyor...|";
const std::string kDB2 = "BİLGİ|IBM DB2 taraması başlatılıyor...|";
const std::string kFirebird = "BİLGİ|Firebird taraması başlatılıyor...|";
const std::string kInterbase = "BİLGİ|Interbase taraması başlatılıyor...|";
const std::string kManager = "HATA|Servis yöneticisi açılamadı|Hata Kodu: 5";

std::string Summary(int total, int running) {
    return "BİLGİ|Sistem taraması tamamlandı|Toplam " + std::to_string(total) +
           " veritabanı sistemi tespit edildi, " + std::to_string(running) + " tanesi çalışıyor";
}
// Logged by AddDatabase itself, so it also appears when a test adds an entry by hand. A scan then
// logs one of the "tespit edildi" lines below it.
std::string Added(const std::string& service, const std::string& display) {
    return "BİLGİ|Veritabanı eklendi|" + service + " - " + display;
}
std::string Found(const std::string& engine, const std::string& service, bool running) {
    return "BİLGİ|" + engine + " tespit edildi|Servis: " + service +
           ", Durum: " + (running ? "Çalışıyor" : "Durdurulmuş");
}
// SQL Server is reported by instance rather than by service: the service MSSQL$SQLEXPRESS appears
// here as SQLEXPRESS.
std::string FoundSQL(const std::string& instance, bool running) {
    return "BİLGİ|SQL Server tespit edildi|Instance: " + instance +
           ", Durum: " + (running ? "Çalışıyor" : "Durdurulmuş");
}

// Builds an expected entry. Arguments left out are not ignored in the comparison: a blank path,
// version or instance means the detector must leave that field blank as well.
TDetectedDatabase Entry(TDatabaseType type, const std::string& service, const std::string& display,
                        bool running, int32_t port, const std::string& path = std::string(),
                        const std::string& version = std::string(),
                        const std::string& instance = std::string()) {
    TDetectedDatabase d;
    d.DBType = type;
    d.ServiceName = service;
    d.DisplayName = display;
    d.IsRunning = running;
    d.Port = port;
    d.InstallPath = path;
    d.Version = version;
    d.InstanceName = instance;
    return d;
}

// Puts the compared fields into one string so that a failed comparison prints something readable.
// A running Redis without a path ends in "[Redis] [Redis Server] v[] p[] 6379 run i[]"; the
// brackets make blank fields and stray spaces visible.
std::string Describe(const TDetectedDatabase& d) {
    return std::to_string(static_cast<int>(d.DBType)) + " [" + d.ServiceName + "] [" + d.DisplayName +
           "] v[" + d.Version + "] p[" + d.InstallPath + "] " + std::to_string(d.Port) +
           (d.IsRunning ? " run" : " stop") + " i[" + d.InstanceName + "]";
}

// Keeps the order of the list, so comparing two results also checks the order in which the
// detector lists its entries.
std::vector<std::string> DescribeAll(const std::vector<TDetectedDatabase>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) {
        out.push_back(Describe(d));
    }
    return out;
}

// Under this key a value's name is the instance name and its text is the instance's ID. The ID,
// for example MSSQL16.SQLEXPRESS, names the subkey of kSqlServerKey that holds the Setup values.
const char* const kInstanceNames = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL";
const char* const kSqlServerKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";

// One machine and what a single scan of it must yield. Setup fills a fresh probe inside the test,
// so cases cannot influence each other.
struct TMachineCase {
    std::string Name;
    std::function<void(TFakeProbe&)> Setup;
    std::vector<TDetectedDatabase> Entries;
    std::vector<std::string> Log; // every line of one scan
};

std::vector<TMachineCase> MachineCases() {
    std::vector<TMachineCase> cases;
    // The baseline: a scan that finds nothing still logs its start, one line for each of the eight
    // engines and the summary, ten lines in total.
    cases.push_back(
        {"NothingInstalled",
         [](TFakeProbe&) {},
         {},
         {kStart, kOracle, kSQL, kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(0, 0)}});
    // A display name equal to the service name counts as no display name, and a stopped service
    // without one is not listed. The next case differs in the display name and is listed.
    cases.push_back(
        {"StoppedMySQLWithoutDisplayNameIsNotListed",
         [](TFakeProbe& p) { p.AddService("MySQL80", false, "MySQL80"); },
         {},
         {kStart, kOracle, kSQL, kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(0, 0)}});
    // Without quotes the command line is cut at the first blank, which leaves "C:\Program"; the
    // folder of that is "C:\". The expected path records this result and not the real installation
    // folder.
    cases.push_back(
        {"StoppedMySQLWithDisplayNameIsListedWithUnquotedPathCutAtBlank",
         [](TFakeProbe& p) {
             p.AddService(
                 "MySQL80", false, "MySQL Server 8.0",
                 "C:\\Program Files\\MySQL\\MySQL Server 8.0\\bin\\mysqld.exe --defaults-file=x MySQL80");
         },
         {Entry(dtMySQL, "MySQL80", "MySQL Server 8.0", false, 3306, "C:\\")},
         {kStart, kOracle, kSQL, kMySQL, Added("MySQL80", "MySQL Server 8.0"),
          Found("MySQL", "MySQL80", false), kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(1, 0)}});
    // Redis follows a stricter rule than MySQL above: when stopped it stays out of the list even
    // with a display name of its own and a binary path.
    cases.push_back(
        {"StoppedRedisIsNeverListed",
         [](TFakeProbe& p) { p.AddService("Redis", false, "Redis Server", "C:\\Redis\\redis-server.exe"); },
         {},
         {kStart, kOracle, kSQL, kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(0, 0)}});
    // The service has a binary path, yet the entry is expected without one: for Redis the detector
    // does not report a path from the service.
    cases.push_back(
        {"RunningRedisHasNoPath",
         [](TFakeProbe& p) { p.AddService("Redis", true, "Redis Server", "C:\\Redis\\redis-server.exe"); },
         {Entry(dtRedis, "Redis", "Redis Server", true, 6379)},
         {kStart, kOracle, kSQL, kMySQL, kPostgres, kRedis, Added("Redis", "Redis Server"),
          Found("Redis", "Redis", true), kDB2, kFirebird, kInterbase, Summary(1, 1)}});
    // The entry is put together from two keys: KEY_XE supplies the home and KEY_OraDB19Home1 the
    // version. No service exists on this machine, so the entry is shown as stopped and its display
    // name falls back to the service name.
    cases.push_back({"OracleHomeWithoutService",
                     [](TFakeProbe& p) {
                         p.SetValue("SOFTWARE\\ORACLE\\KEY_XE", "ORACLE_HOME",
                                    std::string("C:\\app\\oracle\\xe"));
                         p.SetValue("SOFTWARE\\ORACLE\\KEY_OraDB19Home1", "Version", std::string("19.0.0"));
                     },
                     {Entry(dtOracle, "OracleServiceXE", "OracleServiceXE", false, 1521,
                            "C:\\app\\oracle\\xe", "19.0.0")},
                     {kStart, kOracle, Added("OracleServiceXE", "OracleServiceXE"),
                      Found("Oracle", "OracleServiceXE", false), kSQL, kMySQL, kPostgres, kRedis, kDB2,
                      kFirebird, kInterbase, Summary(1, 0)}});
    // Two instances named by the registry, each with its path from a different source. The default
    // instance is written in lower case but must come out as MSSQLSERVER, both as service and as
    // instance.
    cases.push_back(
        {"InstanceRegistryNamesDefaultsAndLowerCaseDefault",
         [](TFakeProbe& p) {
             p.SetValue(kInstanceNames, "mssqlserver", std::string("MSSQL16.MSSQLSERVER"),
                        RegistryView::Force64);
             p.SetValue(kInstanceNames, "SQLEXPRESS", std::string("MSSQL16.SQLEXPRESS"),
                        RegistryView::Force64);
             // The subkey is found through the ID stored under the instance name. SQLPath is taken
             // over as written, without a closing backslash. SQLEXPRESS has no Setup key here, so
             // its path is the folder of the quoted file in its service and its version stays
             // blank.
             p.SetValue("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\Setup", "SQLPath",
                        std::string("C:\\SQL\\MSSQL16.MSSQLSERVER\\MSSQL"));
             p.SetValue("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\Setup", "Version",
                        std::string("16.0.1000.6"));
             p.AddService("MSSQLSERVER", true, "SQL Server (MSSQLSERVER)");
             p.AddService(
                 "MSSQL$SQLEXPRESS", false, "SQL Server (SQLEXPRESS)",
                 "\"C:\\Program Files\\Microsoft SQL Server\\MSSQL16.SQLEXPRESS\\MSSQL\\Binn\\sqlservr.exe\" "
                 "-sSQLEXPRESS");
         },
         {Entry(dtMSSQL, "MSSQLSERVER", "SQL Server (MSSQLSERVER)", true, 1433,
                "C:\\SQL\\MSSQL16.MSSQLSERVER\\MSSQL", "16.0.1000.6", "MSSQLSERVER"),
          Entry(dtMSSQL, "MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)", false, 1433,
                "C:\\Program Files\\Microsoft SQL Server\\MSSQL16.SQLEXPRESS\\MSSQL\\Binn\\", "",
                "SQLEXPRESS")},
         {kStart, kOracle, kSQL, Added("MSSQLSERVER", "SQL Server (MSSQLSERVER)"),
          FoundSQL("MSSQLSERVER", true), Added("MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)"),
          FoundSQL("SQLEXPRESS", false), kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase,
          Summary(2, 1)}});
    // No Instance Names key exists, so this instance is examined only because the engine table
    // names it. With no ID to go by, the Setup key is looked up under the instance name itself,
    // and SQLBinRoot gives the path where there is no SQLPath.
    cases.push_back({"ExpressOnlyThroughBuiltInCandidate",
                     [](TFakeProbe& p) {
                         p.AddService("MSSQL$SQLEXPRESS", true, "SQL Server (SQLEXPRESS)");
                         p.SetValue("SOFTWARE\\Microsoft\\Microsoft SQL Server\\SQLEXPRESS\\Setup",
                                    "SQLBinRoot", std::string("C:\\SQL\\Binn"));
                         p.SetValue("SOFTWARE\\Microsoft\\Microsoft SQL Server\\SQLEXPRESS\\Setup", "Version",
                                    std::string("15.0.2000.5"));
                     },
                     {Entry(dtMSSQL, "MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)", true, 1433,
                            "C:\\SQL\\Binn", "15.0.2000.5", "SQLEXPRESS")},
                     {kStart, kOracle, kSQL, Added("MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)"),
                      FoundSQL("SQLEXPRESS", true), kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase,
                      Summary(1, 1)}});
    // The quotes end the file name, so the blank in "Program Files" does no harm, and the
    // arguments after it, including the quoted data folder, are left out. The folder keeps its
    // closing backslash.
    cases.push_back(
        {"QuotedPathWithArgumentsGivesFolderOfQuotedFile",
         [](TFakeProbe& p) {
             p.AddService("postgresql-x64-16", true, "postgresql-x64-16 - PostgreSQL Server 16",
                          "\"C:\\Program Files\\PostgreSQL\\16\\bin\\pg_ctl.exe\" runservice -N "
                          "\"postgresql-x64-16\" -D \"C:\\Program Files\\PostgreSQL\\16\\data\" -w");
         },
         {Entry(dtPostgreSQL, "postgresql-x64-16", "postgresql-x64-16 - PostgreSQL Server 16", true, 5432,
                "C:\\Program Files\\PostgreSQL\\16\\bin\\")},
         {kStart, kOracle, kSQL, kMySQL, kPostgres,
          Added("postgresql-x64-16", "postgresql-x64-16 - PostgreSQL Server 16"),
          Found("PostgreSQL", "postgresql-x64-16", true), kRedis, kDB2, kFirebird, kInterbase,
          Summary(1, 1)}});
    // Both the service and a running mysqld.exe are present. The service entry comes first and the
    // process must not add a second one; the display name equals the service name, which is no
    // obstacle for a running service.
    cases.push_back({"MysqldWithMySQLServiceGivesNoProcessEntry",
                     [](TFakeProbe& p) {
                         p.AddService("MySQL", true, "MySQL");
                         p.Processes = std::vector<std::string>{"System", "C:\\mysql\\bin\\mysqld.exe"};
                     },
                     {Entry(dtMySQL, "MySQL", "MySQL", true, 3306)},
                     {kStart, kOracle, kSQL, kMySQL, Added("MySQL", "MySQL"), Found("MySQL", "MySQL", true),
                      kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(1, 1)}});
    // The process name is compared without regard to ASCII case, but the entry carries the table's
    // spelling: MYSQLD.EXE on the machine is listed as mysqld.exe. A full path in the snapshot
    // supplies the folder.
    cases.push_back(
        {"MysqldWithoutServiceWithFullPath",
         [](TFakeProbe& p) {
             p.Processes = std::vector<std::string>{"System", "C:\\mysql\\bin\\MYSQLD.EXE"};
         },
         {Entry(dtMySQL, "mysqld.exe", "MySQL Server (Portable)", true, 3306, "C:\\mysql\\bin\\")},
         {kStart, kOracle, kSQL, kMySQL, Added("mysqld.exe", "MySQL Server (Portable)"),
          "BİLGİ|MySQL tespit edildi (Process)|Process: mysqld.exe, Yol: C:\\mysql\\bin\\", kPostgres, kRedis,
          kDB2, kFirebird, kInterbase, Summary(1, 1)}});
    // A snapshot may hold bare names. The server is still listed, with a blank path, and the log
    // line ends right after "Yol: ".
    cases.push_back({"MysqldWithoutServiceBareName",
                     [](TFakeProbe& p) { p.Processes = std::vector<std::string>{"mysqld.exe"}; },
                     {Entry(dtMySQL, "mysqld.exe", "MySQL Server (Portable)", true, 3306)},
                     {kStart, kOracle, kSQL, kMySQL, Added("mysqld.exe", "MySQL Server (Portable)"),
                      "BİLGİ|MySQL tespit edildi (Process)|Process: mysqld.exe, Yol: ", kPostgres, kRedis,
                      kDB2, kFirebird, kInterbase, Summary(1, 1)}});
    // An unavailable snapshot is not an error to the detector: the log is the same as for a
    // machine with nothing installed.
    cases.push_back(
        {"NoProcessSnapshot",
         [](TFakeProbe& p) { p.Processes = std::nullopt; },
         {},
         {kStart, kOracle, kSQL, kMySQL, kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(0, 0)}});
    // The number under InstalledInstances makes the read throw. The SQL Server probe catches this
    // itself, logs a warning and goes on to the instances named in the engine table, so
    // MSSQLSERVER is still found.
    cases.push_back(
        {"NonTextInstalledInstancesWarnsAndDefaultsAreExamined",
         [](TFakeProbe& p) {
             p.SetValue(kSqlServerKey, "InstalledInstances", uint32_t{1}, RegistryView::Force64);
             p.AddService("MSSQLSERVER", true, "SQL Server (MSSQLSERVER)", "C:\\SQL\\sqlservr.exe");
         },
         {Entry(dtMSSQL, "MSSQLSERVER", "SQL Server (MSSQLSERVER)", true, 1433, "C:\\SQL\\", "",
                "MSSQLSERVER")},
         {kStart, kOracle, kSQL,
          "UYARI|SQL Server instance registry okunamadı|'InstalledInstances' değeri için geçersiz veri türü",
          Added("MSSQLSERVER", "SQL Server (MSSQLSERVER)"), FoundSQL("MSSQLSERVER", true), kMySQL, kPostgres,
          kRedis, kDB2, kFirebird, kInterbase, Summary(1, 1)}});
    // Here the exception comes from a value inside the Instance Names key: the name BROKEN is
    // enumerated, and reading its content throws. The outcome is again one warning, after which
    // the built-in instances are examined.
    cases.push_back(
        {"NonTextValueInsideEnumerationWarns",
         [](TFakeProbe& p) {
             p.SetValue(kInstanceNames, "BROKEN", uint32_t{7}, RegistryView::Force64);
             p.AddService("MSSQL$SQLEXPRESS", false, "SQL Server (SQLEXPRESS)");
         },
         {Entry(dtMSSQL, "MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)", false, 1433, "", "", "SQLEXPRESS")},
         {kStart, kOracle, kSQL,
          "UYARI|SQL Server instance registry okunamadı|'BROKEN' değeri için geçersiz veri türü",
          Added("MSSQL$SQLEXPRESS", "SQL Server (SQLEXPRESS)"), FoundSQL("SQLEXPRESS", false), kMySQL,
          kPostgres, kRedis, kDB2, kFirebird, kInterbase, Summary(1, 0)}});
    // Outside the instance enumeration a value of the wrong type ends the whole scan. Oracle was
    // visited before the failure and stays listed, the running PostgreSQL service is not reached,
    // and the error line takes the place of the summary.
    cases.push_back(
        {"NonTextValueElsewhereCutsTheScanShort",
         [](TFakeProbe& p) {
             p.AddService("OracleServiceXE", true, "OracleServiceXE");
             p.SetValue("SOFTWARE\\MySQL AB\\MySQL Server 8.0", "Location", uint32_t{3});
             p.AddService("postgresql", true, "PostgreSQL");
         },
         {Entry(dtOracle, "OracleServiceXE", "OracleServiceXE", true, 1521)},
         {kStart, kOracle, Added("OracleServiceXE", "OracleServiceXE"),
          Found("Oracle", "OracleServiceXE", true), kSQL, kMySQL,
          "HATA|Sistem taraması sırasında hata oluştu|'Location' değeri için geçersiz veri türü"}});
    // Entries can still come from the registry (Oracle home, DB2 copy) and from the process list
    // (mysqld.exe). The MySQL service that was added stays invisible, because its state cannot be
    // asked for. Oracle and DB2 are shown as stopped for the same reason.
    cases.push_back(
        {"ManagerCannotBeOpened",
         [](TFakeProbe& p) {
             p.ManagerFails = true;
             p.AddService("MySQL", true, "MySQL");
             p.SetValue("SOFTWARE\\ORACLE\\KEY_OraDB19Home1", "ORACLE_HOME", std::string("D:\\ora"));
             p.SetValue("SOFTWARE\\IBM\\DB2\\InstalledCopies", "DB2COPY1", std::string("C:\\IBM\\SQLLIB"));
             p.Processes = std::vector<std::string>{"mysqld.exe"};
         },
         {Entry(dtOracle, "OracleServiceXE", "OracleServiceXE", false, 1521, "D:\\ora"),
          Entry(dtMySQL, "mysqld.exe", "MySQL Server (Portable)", true, 3306),
          Entry(dtDB2, "DB2", "DB2", false, 50000, "C:\\IBM\\SQLLIB")},
         [] {
             // Built in a lambda that is called on the spot, because every failed service query
             // logs a line of its own and long runs of kManager are easier to count with insert
             // than in a written list. The number of lines pins down how many queries a probe
             // makes.
             std::vector<std::string> l{kStart, kOracle};
             // Oracle: present through its home; display name and state asked again.
             l.insert(l.end(), {kManager, kManager, kManager, Added("OracleServiceXE", "OracleServiceXE"),
                                Found("Oracle", "OracleServiceXE", false), kSQL});
             l.insert(l.end(), 4, kManager); // MSSQLSERVER and SQLEXPRESS: state and display name
             l.push_back(kMySQL);
             l.insert(l.end(), 12, kManager); // six candidates, state and display name each
             // The line for the process follows the failed service queries, since the process
             // check is the last resort after the MySQL candidates.
             l.insert(l.end(), {Added("mysqld.exe", "MySQL Server (Portable)"),
                                "BİLGİ|MySQL tespit edildi (Process)|Process: mysqld.exe, Yol: ", kPostgres});
             l.insert(l.end(), 12, kManager);
             // Redis accounts for one failed query. DB2 accounts for three before its entry is
             // added on the strength of the InstalledCopies value.
             l.insert(l.end(), {kRedis, kManager, kDB2, kManager, kManager, kManager, Added("DB2", "DB2"),
                                Found("IBM DB2", "DB2", false), kFirebird});
             l.insert(l.end(), 8, kManager);
             l.push_back(kInterbase);
             l.insert(l.end(), 8, kManager);
             // Three entries, of which one runs: the mysqld.exe process. Oracle and DB2 count as
             // found but not as running.
             l.push_back(Summary(3, 1));
             return l;
         }()});
    return cases;
}

// Adds nothing to the base class; a type of its own is needed so that the cases can be attached to
// this suite by name.
class DBDetectorMachine : public ::testing::TestWithParam<TMachineCase> {};

// Runs one case: the machine is set up before the detector sees it, and both results of the scan
// are compared in full. An additional entry, a changed order or one surplus log line fails the
// case.
TEST_P(DBDetectorMachine, EntriesAndLog) {
    testing_support::TScopedGlobalLogger logger;
    TLogCapture capture(logger.Logger());
    TFakeProbe probe;
    GetParam().Setup(probe);
    // Probe and engine table are passed in, so the Windows cases do not depend on the system the
    // tests run on.
    TDBDetector detector(&logger.Logger(), probe, WindowsEngineTable());
    detector.ScanSystem();
    EXPECT_EQ(DescribeAll(detector.GetDetectedDatabases()), DescribeAll(GetParam().Entries));
    EXPECT_EQ(capture.Lines, GetParam().Log);
}

// Uses the case's Name as the test's name in the output. GoogleTest requires such names to be
// unique and made up of letters, digits and underscores, which a new case must respect.
INSTANTIATE_TEST_SUITE_P(Windows, DBDetectorMachine, ::testing::ValuesIn(MachineCases()),
                         [](const auto& info) { return info.param.Name; });

// The engine table has SQLEXPRESS and MSSQLSERVER built in. When the registry names them too, in
// whatever case, they must be examined once and in the registry's order.
TEST(DBDetector, DefaultInstancesNamedInRegistryAddNoCandidates) {
    TFakeProbe probe;
    probe.SetValue(kInstanceNames, "SQLEXPRESS", std::string("MSSQL15.SQLEXPRESS"), RegistryView::Force64);
    probe.SetValue(kInstanceNames, "MSSQLServer", std::string("MSSQL15.MSSQLSERVER"), RegistryView::Force64);
    probe.SetValue(kInstanceNames, "SALES", std::string("MSSQL15.SALES"), RegistryView::Force64);
    TDBDetector detector(nullptr, probe, WindowsEngineTable());
    detector.ScanSystem();
    // The first two state queries belong to Oracle, which a scan visits before SQL Server. The
    // three after them, at positions 2 to 4, are the instances from the registry; MSSQLServer is
    // asked for as MSSQLSERVER.
    std::vector<std::string> sqlQueries(probe.StatusQueries.begin() + 2, probe.StatusQueries.begin() + 5);
    EXPECT_EQ(sqlQueries, (std::vector<std::string>{"MSSQL$SQLEXPRESS", "MSSQLSERVER", "MSSQL$SALES"}));
    EXPECT_EQ(probe.StatusQueries[5], "MySQL"); // the SQL Server probe asked nothing more
}

TEST(DBDetector, InstanceRegistryIsReadOnlyInThe64BitView) {
    TFakeProbe probe;
    // Visible in the default view only: the enumeration must not see it.
    probe.SetValue(kInstanceNames, "SALES", std::string("MSSQL15.SALES"), RegistryView::Default);
    // The service exists and runs, so it would be listed if anybody asked for it. SALES is not a
    // built-in instance, which leaves the registry enumeration as the only way to it, and a count
    // of 0 proves that the key was not seen.
    probe.AddService("MSSQL$SALES", true, "SQL Server (SALES)");
    TDBDetector detector(nullptr, probe, WindowsEngineTable());
    detector.ScanSystem();
    EXPECT_EQ(detector.GetDatabaseCount(), 0);
}

// A rescan lists what runs now: a stopped server shows stopped, a server
// gone is no longer listed, a new one is.
TEST(DBDetector, ARescanReplacesWhatItNoLongerSees) {
    testing_support::TScopedGlobalLogger logger;
    TFakeProbe probe;
    probe.AddService("MySQL80", true, "MySQL Server 8.0");
    probe.AddService("Redis", true, "Redis");
    TDBDetector detector(&logger.Logger(), probe, WindowsEngineTable());
    detector.ScanSystem();
    ASSERT_EQ(detector.GetDatabaseCount(), 2);

    // Stopped but still listed, because its display name differs from its service name. Position 0
    // is MySQL80 and position 1 is Redis, in the order in which they were added above.
    probe.Services[0].Running = false;                // stopped between the scans
    probe.Services.erase(probe.Services.begin() + 1); // uninstalled
    probe.AddService("postgresql", true, "PostgreSQL Server");
    // Created after the first scan, so that Lines holds the second scan alone.
    TLogCapture capture(logger.Logger());
    detector.ScanSystem();

    EXPECT_EQ(DescribeAll(detector.GetDetectedDatabases()),
              DescribeAll({Entry(dtMySQL, "MySQL80", "MySQL Server 8.0", false, 3306),
                           Entry(dtPostgreSQL, "postgresql", "PostgreSQL Server", true, 5432)}));
    EXPECT_EQ(detector.GetRunningDatabaseCount(), 1);
    EXPECT_EQ(capture.Lines.back(), Summary(2, 1));
}

TEST(DBDetector, AddDatabaseRejectsSameTypeAndServiceIgnoringAsciiCase) {
    testing_support::TScopedGlobalLogger logger;
    TFakeProbe probe;
    TDBDetector detector(&logger.Logger(), probe, WindowsEngineTable());
    TLogCapture capture(logger.Logger());
    detector.AddDatabase(Entry(dtMySQL, "MySQL", "A", true, 3306));
    detector.AddDatabase(Entry(dtMySQL, "mysql", "B", false, 3306));   // duplicate, silent
    detector.AddDatabase(Entry(dtPostgreSQL, "mysql", "C", false, 0)); // other type: listed
    detector.AddDatabase(Entry(dtMySQL, "MYSQLİ", "D", false, 3306));  // Turkish İ is not folded
    EXPECT_EQ(detector.GetDatabaseCount(), 3);
    EXPECT_EQ(detector.GetRunningDatabaseCount(), 1);
    // Emptying the list is logged as well. Together with the three accepted entries this makes
    // four lines, which shows that the rejected duplicate left none.
    detector.ClearDatabases();
    EXPECT_EQ(detector.GetDatabaseCount(), 0);
    EXPECT_EQ(capture.Lines,
              (std::vector<std::string>{Added("MySQL", "A"), Added("mysql", "C"), Added("MYSQLİ", "D"),
                                        "BİLGİ|Veritabanı listesi temizlendi|"}));
}

TEST(DBDetector, WithoutLoggerTheProcessWideLoggerReceivesTheLines) {
    // Replaces the process-wide logger for the length of the test; the line captured below can
    // reach it only by that way, since the detector is given no logger.
    testing_support::TScopedGlobalLogger logger;
    TLogCapture capture(logger.Logger());
    TFakeProbe probe;
    TDBDetector detector(nullptr, probe, WindowsEngineTable());
    // Logs its line even though the list is already empty, which makes it the shortest way to get
    // one known line out of a detector.
    detector.ClearDatabases();
    EXPECT_EQ(capture.Lines, (std::vector<std::string>{"BİLGİ|Veritabanı listesi temizlendi|"}));
}

// A Debian machine with the distribution's MariaDB, PostgreSQL, Redis and Firebird packages.
TEST(DBDetector, LinuxTableFindsDebianPackages) {
    // mariadb and mysql are two names of one service and must give one entry. SQL Server on Linux
    // has a single instance, listed as MSSQLSERVER. PostgreSQL's unit runs /bin/true, which says
    // nothing about the installation, and its entry is expected without a path.
    TFakeProbe probe;
    probe.AddService("mariadb", true, "MariaDB 10.11.11 database server", "/usr/sbin/mariadbd");
    probe.AddService("mysql", true, "MariaDB 10.11.11 database server", "/usr/sbin/mariadbd"); // alias
    probe.AddService("postgresql", true, "PostgreSQL RDBMS", "/bin/true");
    probe.AddService("redis-server", true, "Advanced key-value store", "/usr/bin/redis-server");
    probe.AddService("firebird3.0", false, "Firebird Database Server ( SuperServer )", "/usr/sbin/firebird");
    probe.AddService("mssql-server", false, "Microsoft SQL Server Database Engine",
                     "/opt/mssql/bin/sqlservr");
    // The running mariadbd matches the service found above and therefore must not appear again as
    // a portable server.
    probe.Processes = std::vector<std::string>{"/usr/lib/systemd/systemd", "mariadbd"};
    TDBDetector detector(nullptr, probe, LinuxEngineTable());
    detector.ScanSystem();
    EXPECT_EQ(
        DescribeAll(detector.GetDetectedDatabases()),
        DescribeAll({Entry(dtMSSQL, "mssql-server", "Microsoft SQL Server Database Engine", false, 1433,
                           "/opt/mssql/bin/", "", "MSSQLSERVER"),
                     Entry(dtMySQL, "mariadb", "MariaDB 10.11.11 database server", true, 3306, "/usr/sbin/"),
                     Entry(dtPostgreSQL, "postgresql", "PostgreSQL RDBMS", true, 5432),
                     Entry(dtRedis, "redis-server", "Advanced key-value store", true, 6379),
                     Entry(dtFirebird, "firebird3.0", "Firebird Database Server ( SuperServer )", false, 3050,
                           "/usr/sbin/")}));
}

// Describes one server process. The ports are those of its listening sockets, and an empty unit
// means that the process belongs to no service.
platform::ServerProcess Server(int32_t pid, int32_t parent, const std::string& exe,
                               std::vector<int32_t> ports, std::vector<std::string> args = {},
                               const std::string& unit = std::string()) {
    platform::ServerProcess p;
    p.pid = pid;
    p.parentPid = parent;
    p.executable = exe;
    // The part after the last slash. For a bare name such as "mariadbd" rfind returns npos, adding
    // 1 wraps round to 0, and the whole name is kept.
    p.name = exe.substr(exe.rfind('/') + 1);
    // Without explicit arguments the command line consists of the executable alone, so it offers
    // no port to read.
    p.arguments = args.empty() ? std::vector<std::string>{exe} : std::move(args);
    p.unit = unit;
    p.listeningPorts = std::move(ports);
    return p;
}

// Without systemd: the servers come from the processes, one entry per port,
// and the log says once that there is no service manager.
TEST(DBDetector, LinuxWithoutServiceManagerFindsServersByProcess) {
    testing_support::TScopedGlobalLogger logger;
    TLogCapture capture(logger.Logger());
    TFakeProbe probe;
    // The scan learns at its start that there is no manager, and from then on the detector relies
    // on the processes.
    probe.Scan.state = platform::ServiceScan::State::Missing;
    probe.AddService("mariadb", true, "MariaDB"); // never asked: there is no manager
    const std::string pg = "/usr/lib/postgresql/15/bin/postgres";
    // Children are folded into their parents: 101 has no port and adds nothing, 201 repeats port
    // 5432 of its parent 200, and 401 lends its port 3051 to the guard 400, which is the one
    // listed. Process 300 has no listening socket on record, so 6380 is read from its command
    // line. Process 500 listens on two ports and gives two entries.
    probe.Servers = {
        Server(100, 1, pg, {5433}),
        Server(101, 100, pg, {}, {"postgres: checkpointer "}),
        Server(200, 1, pg, {5432}),
        Server(201, 200, pg, {5432}), // a child holding the same socket
        Server(300, 1, "/usr/bin/redis-server", {}, {"/usr/bin/redis-server 127.0.0.1:6380"}),
        Server(400, 1, "/usr/sbin/fbguard", {}),
        Server(401, 400, "/usr/sbin/firebird", {3051}),
        Server(500, 1, "mariadbd", {3307, 3308}), // a path this user may not read: short name only
    };
    TDBDetector detector(&logger.Logger(), probe, LinuxEngineTable());
    detector.ScanSystem();
    const std::string pgDir = "/usr/lib/postgresql/15/bin/";
    // Entries are grouped by engine and ordered by port within an engine: 5432 comes before 5433
    // although the process with 5433 is listed first above. The instance name holds the port,
    // which keeps several servers with one name apart.
    EXPECT_EQ(
        DescribeAll(detector.GetDetectedDatabases()),
        DescribeAll(
            {Entry(dtMySQL, "mariadbd", "MySQL Server (Portable)", true, 3307, "", "", "3307"),
             Entry(dtMySQL, "mariadbd", "MySQL Server (Portable)", true, 3308, "", "", "3308"),
             Entry(dtPostgreSQL, "postgres", "PostgreSQL Server (Portable)", true, 5432, pgDir, "", "5432"),
             Entry(dtPostgreSQL, "postgres", "PostgreSQL Server (Portable)", true, 5433, pgDir, "", "5433"),
             Entry(dtRedis, "redis-server", "Redis Server (Portable)", true, 6380, "/usr/bin/", "", "6380"),
             Entry(dtFirebird, "fbguard", "Firebird Server (Portable)", true, 3051, "/usr/sbin/", "",
                   "3051")}));
    // Each server has a key of its own for its saved details.
    std::vector<std::string> keys;
    // The key joins service name and port, for example postgres@5432. The name alone would make
    // the two PostgreSQL servers share one set of saved details.
    for (const TDetectedDatabase& found : detector.GetDetectedDatabases()) {
        keys.push_back(SavedConnectionKey(found));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"mariadbd@3307", "mariadbd@3308", "postgres@5432",
                                              "postgres@5433", "redis-server@6380", "fbguard@3051"}));
    // Position 0 is the start line, so the warning has to come before the first engine is visited.
    EXPECT_EQ(capture.Lines[1], "UYARI|Servis yöneticisi kullanılamıyor|Sistem servisleri sorgulanamadı; "
                                "sunucular çalışan süreçlerden aranıyor");
    EXPECT_TRUE(probe.StatusQueries.empty());
    // Counts warnings and errors together; rfind with position 0 tests for a prefix. The one
    // expected is the warning just checked, so the unanswered services cause no further lines.
    EXPECT_EQ(std::count_if(
                  capture.Lines.begin(), capture.Lines.end(),
                  [](const std::string& l) { return l.rfind("HATA|", 0) == 0 || l.rfind("UYARI|", 0) == 0; }),
              1);
    // In this kind of scan the process line also names the port, which the Windows cases above do
    // not show.
    EXPECT_NE(std::find(capture.Lines.begin(), capture.Lines.end(),
                        "BİLGİ|PostgreSQL tespit edildi (Process)|Process: postgres, Yol: " + pgDir +
                            ", Port: 5433"),
              capture.Lines.end());
}

// Two servers on one port: the one whose listening socket says so is listed,
// not one whose port was only guessed (the engine's default, or a stale
// port on its command line), whichever the system names first.
TEST(DBDetector, TheSocketsPortWinsOverAGuessedOne) {
    TFakeProbe probe;
    probe.Scan.state = platform::ServiceScan::State::Missing;
    // Two pairs compete for a port. Process 300 shows no port and falls back to the Redis default
    // 6379, which 310 really holds; 320 names 6380 on its command line, while 330 listens there.
    // The guessed one stands first in both pairs, so taking whichever comes first would list the
    // wrong server.
    probe.Servers = {
        Server(300, 1, "/opt/eski/redis-server", {}),
        Server(310, 1, "/usr/bin/redis-server", {6379}),
        Server(320, 1, "/opt/eski/redis-server", {}, {"/opt/eski/redis-server *:6380"}),
        Server(330, 1, "/usr/local/bin/redis-server", {6380}),
    };
    TDBDetector detector(nullptr, probe, LinuxEngineTable());
    detector.ScanSystem();
    EXPECT_EQ(DescribeAll(detector.GetDetectedDatabases()),
              DescribeAll({Entry(dtRedis, "redis-server", "Redis Server (Portable)", true, 6379, "/usr/bin/",
                                 "", "6379"),
                           Entry(dtRedis, "redis-server", "Redis Server (Portable)", true, 6380,
                                 "/usr/local/bin/", "", "6380")}));
}

// With systemd: a unit that exists gives the entries, with the ports of the
// servers running in it or in its instances; a server outside any known unit
// is listed by its process; all services are asked in one batch.
TEST(DBDetector, LinuxWithSystemdUnitsCarryTheirServersPorts) {
    TFakeProbe probe;
    // The services are put to the manager in one batch, whose names the probe keeps in BatchAsked.
    probe.Scan.state = platform::ServiceScan::State::Batched;
    probe.AddService("postgresql", true, "PostgreSQL RDBMS", "/bin/true");
    probe.AddService("postgresql@15-main", true, "PostgreSQL Cluster 15-main");
    probe.AddService("redis-server", true, "Advanced key-value store", "/usr/bin/redis-server");
    probe.AddService("mariadb", false, "MariaDB 10.11 database server", "/usr/sbin/mariadbd");
    probe.AddService("kestrivo-pg", true, "Kestrivo's own cluster");
    const std::string pg = "/usr/lib/postgresql/15/bin/postgres";
    // Instances of a template count for the base unit: the servers in postgresql@15-main and
    // postgresql@15-second are both listed under postgresql, one entry per port. Process 300 has
    // no unit and is listed as portable. The unit kestrivo-pg is not among the engine's
    // candidates, yet it gives its server a service and display name.
    probe.Servers = {
        Server(100, 1, pg, {5432}, {}, "postgresql@15-main"),
        Server(200, 1, pg, {5433}, {}, "postgresql@15-second"),
        Server(300, 1, pg, {5500}), // started by hand
        Server(350, 1, pg, {5600}, {}, "kestrivo-pg"),
        Server(400, 1, "/usr/bin/redis-server", {6390}, {}, "redis-server"),
    };
    TDBDetector detector(nullptr, probe, LinuxEngineTable());
    detector.ScanSystem();
    // Redis shows 6390, the port of its socket, and not the default 6379. The stopped MariaDB has
    // no process to take a port from and keeps 3306. The path of kestrivo-pg comes from its
    // process, as no binary path was given for the unit.
    EXPECT_EQ(
        DescribeAll(detector.GetDetectedDatabases()),
        DescribeAll({Entry(dtMySQL, "mariadb", "MariaDB 10.11 database server", false, 3306, "/usr/sbin/"),
                     Entry(dtPostgreSQL, "postgresql", "PostgreSQL RDBMS", true, 5432, "", "", "5432"),
                     Entry(dtPostgreSQL, "postgresql", "PostgreSQL RDBMS", true, 5433, "", "", "5433"),
                     Entry(dtPostgreSQL, "postgres", "PostgreSQL Server (Portable)", true, 5500,
                           "/usr/lib/postgresql/15/bin/", "", "5500"),
                     Entry(dtPostgreSQL, "kestrivo-pg", "Kestrivo's own cluster", true, 5600,
                           "/usr/lib/postgresql/15/bin/", "", "5600"),
                     Entry(dtRedis, "redis-server", "Advanced key-value store", true, 6390)}));
    // The batch named every candidate and the services the servers run in.
    for (const char* unit : {"mssql-server", "mariadb", "postgresql", "redis-server", "firebird3.0",
                             "postgresql@15-main", "kestrivo-pg"}) {
        // Checks membership only, so the order of the batch and further candidates in it are left
        // open.
        EXPECT_NE(std::find(probe.BatchAsked.begin(), probe.BatchAsked.end(), unit), probe.BatchAsked.end())
            << unit;
    }
}

// The real machine. The test program itself is a running process that the
// MySQL process check can find by name.
TEST(DBDetectorMachine, FindsThisProgramAsProcess) {
    std::string exe = PathToUtf8(platform::ExecutablePath().filename());
    // Starts from this machine's own table and changes the MySQL part alone; the other engines are
    // scanned as usual, and their results are not looked at.
    TEngineTable table = MachineEngineTable();
    // The first name matches no process and must be passed over. The second is this program's name
    // in upper case, so a match shows that case is ignored on the real machine too.
    table.MySQLProcesses = {"kestrivo-no-such-process", AsciiUpperCase(exe)};
    // A service that does not exist, because a MySQL service found first would keep the process
    // check from adding an entry.
    table.MySQL.Candidates = {"KestrivoNoSuchService"};
    table.MySQL.Processes = {}; // a MySQL server running here must not answer first
    TDBDetector detector(nullptr, platform::MachineProbe(), table);
    detector.ScanSystem();
    auto list = detector.GetDetectedDatabases();
    auto it = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.DBType == dtMySQL; });
    // Has to stop the test on failure, as the lines below dereference the iterator.
    ASSERT_NE(it, list.end());
    // The name as spelled in the table, not as the system reports it; the same rule as in the
    // MYSQLD.EXE case.
    EXPECT_EQ(it->ServiceName, AsciiUpperCase(exe));
    EXPECT_EQ(it->DisplayName, "MySQL Server (Portable)");
    EXPECT_TRUE(it->IsRunning);
    // A full path gives its folder (of this or another copy of the program);
    // a system that lists bare names gives none.
    if (!it->InstallPath.empty()) {
        // The program's name is appended directly, so this also checks that the folder ends in a
        // separator.
        EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(it->InstallPath + exe))) << it->InstallPath;
    }
}

// Keys written under the machine hive and a service registered for one test,
// removed again whatever the test's outcome.
class TMachineFixtures {
public:
    // Runs when the test returns early as well, because the fixture is a local object. The result
    // of deleting a service is ignored: a service whose creation failed is on the list too.
    ~TMachineFixtures() {
        for (const std::string& service : FServices) {
            std::system(("sc delete \"" + service + "\" >NUL 2>&1").c_str());
        }
        // Goes backwards because SetValue records a parent before its children.
        // SOFTWARE\ORACLE\KEY_XE has to go before SOFTWARE\ORACLE, since a key that still holds
        // other keys is not removed.
        for (auto it = FKeys.rbegin(); it != FKeys.rend(); ++it) {
            try {
                platform::RegistryKey::DeleteKey(platform::RegistryHive::LocalMachine, *it);
            } catch (const platform::ERegistryError&) {
                // a key that was there before and holds other keys stays
            }
        }
    }
    // Creates each missing level of the path, so that all can be removed.
    void SetValue(const std::string& key, const std::string& name, const std::string& data) {
        std::string path;
        // Walks down the path level by level: SOFTWARE, then SOFTWARE\ORACLE, then
        // SOFTWARE\ORACLE\KEY_XE. Creating the last one in a single step would leave the levels in
        // between off the removal list.
        for (const std::string& part : SplitString(key, "\\")) {
            path += (path.empty() ? "" : "\\") + part;
            // Opening for reading does not create the key, so an empty result means that this
            // level is new. Only new levels are recorded; keys that the machine had before are not
            // put up for deletion.
            if (!platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, path,
                                             platform::RegistryAccess::Read, RegistryView::Force64)) {
                FKeys.push_back(path);
            }
            // Opening for writing creates the level. A failed assertion leaves just this method,
            // not the test that called it, which is why the test asks HasFatalFailure afterwards.
            ASSERT_NE(platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, path,
                                                  platform::RegistryAccess::Write, RegistryView::Force64),
                      nullptr);
        }
        // Written in the 64-bit view, the one in which the detector enumerates the SQL Server
        // instances.
        platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, key,
                                    platform::RegistryAccess::Write, RegistryView::Force64)
            ->WriteString(name, data);
    }
    // Registers a service through the sc tool without starting it. Quotes inside the binary path
    // are written as \" so that they survive the outer quotes, and sc needs the blank after
    // "binpath=" and "displayname=".
    void CreateService(const std::string& name, const std::string& binaryPath, const std::string& display) {
        std::string command = "sc create \"" + name + "\" binpath= \"" +
                              StringReplaceAll(binaryPath, "\"", "\\\"") + "\" displayname= \"" + display +
                              "\" >NUL 2>&1";
        // Recorded before the command runs, so the destructor tries to remove the service even if
        // sc reports an error.
        FServices.push_back(name);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

private:
    // Holds parents ahead of their children; the destructor depends on this order.
    std::vector<std::string> FKeys;
    std::vector<std::string> FServices;
};

// Windows' own service manager, registry and process snapshot (under wine):
// a registered SQL Server instance, an Oracle home, and wine's own services
// standing in for a running and a stopped server.
TEST(DBDetectorMachine, ScansServiceManagerAndMachineRegistry) {
    if (platform::HostServiceFamily() != platform::ServiceFamily::Windows) {
        // No machine hive here: nothing can be written, every read is missing.
        EXPECT_EQ(platform::RegistryKey::Open(platform::RegistryHive::LocalMachine,
                                              "SOFTWARE\\ORACLE\\KEY_XE", platform::RegistryAccess::Write),
                  nullptr);
        EXPECT_EQ(platform::MachineProbe().ReadMachineString("SOFTWARE\\ORACLE\\KEY_XE", "ORACLE_HOME",
                                                             RegistryView::Default),
                  std::nullopt);
        return;
    }
    TMachineFixtures fixtures;
    fixtures.SetValue("SOFTWARE\\ORACLE\\KEY_XE", "ORACLE_HOME", "C:\\oracle\\kestrivo");
    fixtures.SetValue(kInstanceNames, "KESTRIVO", "MSSQL16.KESTRIVO");
    fixtures.SetValue("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL16.KESTRIVO\\Setup", "Version",
                      "16.0.4135.4");
    fixtures.CreateService("MSSQL$KESTRIVO", "\"C:\\Program Files\\Kestrivo Test\\sqlservr.exe\" -sKESTRIVO",
                           "SQL Server (KESTRIVO)");
    // The assertions inside the fixture's methods do not end this test by themselves. Going on
    // without the keys or the service would only produce confusing differences further down.
    if (HasFatalFailure()) {
        return;
    }

    TEngineTable table = WindowsEngineTable();
    // Leaves KESTRIVO, which the registry names, as the one instance to examine, so a SQL Server
    // installed on the machine under a built-in name does not show up in the result.
    table.SQLServer.AlwaysExamined.clear();
    // A running service is needed here because a stopped Redis is not listed.
    table.Redis.Candidates = {"PlugPlay"};                     // running
    // The first candidate does not exist and must be passed over. The spooler is stopped but has a
    // display name of its own, so it is listed, and its folder comes from an unquoted path that
    // contains no blank.
    table.PostgreSQL.Candidates = {"KestrivoNone", "Spooler"}; // stopped; path without quotes
    table.MySQL.Candidates = {"KestrivoNone"};
    // Turns the process check off, so a MySQL server that happens to run cannot add an entry.
    table.MySQLProcesses = {};
    testing_support::TScopedGlobalLogger logger;
    TDBDetector detector(&logger.Logger(), platform::MachineProbe(), table);
    detector.ScanSystem();
    // The SQL Server entry takes its version from the registry and its path from the service. The
    // quotes keep the blanks in the folder's name intact, unlike in the unquoted MySQL case
    // further up.
    EXPECT_EQ(DescribeAll(detector.GetDetectedDatabases()),
              DescribeAll(
                  {Entry(dtOracle, "OracleServiceXE", "OracleServiceXE", false, 1521, "C:\\oracle\\kestrivo"),
                   Entry(dtMSSQL, "MSSQL$KESTRIVO", "SQL Server (KESTRIVO)", false, 1433,
                         "C:\\Program Files\\Kestrivo Test\\", "16.0.4135.4", "KESTRIVO"),
                   Entry(dtPostgreSQL, "Spooler", "Print Spooler", false, 5432, "C:\\windows\\system32\\"),
                   Entry(dtRedis, "PlugPlay", "Plug and Play Service", true, 6379)}));
}

// Without a service manager the log says so once, and the scan goes on with
// what registry and processes tell.
TEST(DBDetectorMachine, LinuxWithoutSystemdWarnsOnce) {
    // The question for a service that does not exist serves only to see whether the manager can be
    // opened. Where it can, the warning under test would not be logged.
    if (platform::HostServiceFamily() != platform::ServiceFamily::Systemd ||
        platform::MachineProbe().ServiceStatus("KestrivoNone").managerOpened) {
        GTEST_SKIP() << "a service manager answers here";
    }
    testing_support::TScopedGlobalLogger logger;
    TLogCapture capture(logger.Logger());
    // Only the logger is given; probe and engine table are left to the constructor's defaults.
    TDBDetector detector(&logger.Logger());
    detector.ScanSystem();
    // Must stop the test on failure, because a line is then read by position.
    ASSERT_GE(capture.Lines.size(), 3u);
    EXPECT_EQ(capture.Lines[1], "UYARI|Servis yöneticisi kullanılamıyor|Sistem servisleri sorgulanamadı; "
                                "sunucular çalışan süreçlerden aranıyor");
    EXPECT_EQ(
        std::count_if(capture.Lines.begin(), capture.Lines.end(),
                      [](const std::string& l) { return l.find("Servis yöneticisi") != std::string::npos; }),
        1);
    // The last line has to be the summary. A scan cut short by an error would end in a different
    // line, so this shows that the scan ran through without a manager.
    EXPECT_EQ(capture.Lines.back().rfind("BİLGİ|Sistem taraması tamamlandı|", 0), 0u) << capture.Lines.back();
}

// Real servers from the distribution's packages, started once for this
// program on non-default ports (Linux; the Windows build has none of them).
class DBDetectorServers : public ::testing::Test {
protected:
    // Starts the four servers once for the whole suite instead of once per test. On Windows the
    // pointers stay empty, and SetUp skips each test before it could use them.
    static void SetUpTestSuite() {
        if (platform::HostServiceFamily() != platform::ServiceFamily::Systemd) {
            return;
        }
        FPostgres = std::make_unique<testing_support::TPostgresServer>();
        FPostgres->Start();
        FPostgres2 = std::make_unique<testing_support::TPostgresServer>();
        FPostgres2->Start();
        FMariaDb = std::make_unique<testing_support::TMariaDbServer>();
        FMariaDb->Start();
        FRedis = std::make_unique<testing_support::TRedisServer>();
        FRedis->Start();
    }
    // Stops the servers in the reverse order of their start. Resetting an empty pointer does
    // nothing, so this also suits a system on which none was started.
    static void TearDownTestSuite() {
        FRedis.reset();
        FMariaDb.reset();
        FPostgres2.reset();
        FPostgres.reset();
    }
    // Runs before each test and guards the pointers: a test body dereferences them without asking
    // again.
    void SetUp() override {
        if (platform::HostServiceFamily() != platform::ServiceFamily::Systemd) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
        // A server that did not start failed the suite's set-up with its own text.
        ASSERT_TRUE(FPostgres && FPostgres->IsRunning() && FPostgres2 && FPostgres2->IsRunning() &&
                    FMariaDb && FMariaDb->IsRunning() && FRedis && FRedis->IsRunning());
    }

    // The entries of a fresh scan of this machine with this type and port.
    static std::vector<TDetectedDatabase> Scanned(TDatabaseType type, int32_t port) {
        // A new detector for each call, so nothing from an earlier scan can be in the result.
        TDBDetector detector(nullptr);
        detector.ScanSystem();
        std::vector<TDetectedDatabase> found;
        for (const TDetectedDatabase& d : detector.GetDetectedDatabases()) {
            if (d.DBType == type && d.Port == port) {
                found.push_back(d);
            }
        }
        return found;
    }

    // Shared by the tests of the suite. A test that stops a server has to start it again, or SetUp
    // fails for those that follow.
    static std::unique_ptr<testing_support::TPostgresServer> FPostgres;
    static std::unique_ptr<testing_support::TPostgresServer> FPostgres2;
    static std::unique_ptr<testing_support::TMariaDbServer> FMariaDb;
    static std::unique_ptr<testing_support::TRedisServer> FRedis;
};

// Static members declared in a class without inline need one definition outside it.
std::unique_ptr<testing_support::TPostgresServer> DBDetectorServers::FPostgres;
std::unique_ptr<testing_support::TPostgresServer> DBDetectorServers::FPostgres2;
std::unique_ptr<testing_support::TMariaDbServer> DBDetectorServers::FMariaDb;
std::unique_ptr<testing_support::TRedisServer> DBDetectorServers::FRedis;

TEST_F(DBDetectorServers, EachServerOnceRunningWithItsRealPort) {
    TDBDetector detector(nullptr);
    detector.ScanSystem();
    auto list = detector.GetDetectedDatabases();
    // Refers to the servers through their common base class, since the check needs nothing but the
    // port. Two PostgreSQL servers are included to show that servers of one engine are kept apart.
    struct {
        TDatabaseType Type;
        const testing_support::TTestServer& Server;
    } servers[] = {
        {dtPostgreSQL, *FPostgres}, {dtPostgreSQL, *FPostgres2}, {dtMySQL, *FMariaDb}, {dtRedis, *FRedis}};
    for (const auto& s : servers) {
        int count = 0;
        for (const TDetectedDatabase& d : list) {
            // Other servers may run on this machine, so entries are picked by type and real port,
            // and the rest of the list is ignored.
            if (d.DBType == s.Type && d.Port == s.Server.Port()) {
                ++count;
                EXPECT_TRUE(d.IsRunning) << Describe(d);
                EXPECT_FALSE(d.ServiceName.empty()) << Describe(d);
            }
        }
        // Zero would mean a server was overlooked, two that it was listed twice, for example for a
        // parent and its child process. The full list is printed to tell these apart.
        EXPECT_EQ(count, 1) << "type " << DatabaseTypeToString(s.Type) << " port " << s.Server.Port() << "\n"
                            << ::testing::PrintToString(DescribeAll(list));
    }
}

TEST_F(DBDetectorServers, StoppedServerIsNotListedAsRunning) {
    // Read before the stop, because the server gets a new port when it is started again.
    int32_t port = FPostgres2->Port();
    FPostgres2->Stop();
    std::vector<TDetectedDatabase> found = Scanned(dtPostgreSQL, port);
    FPostgres2->Start(); // for the tests after this one, on a new port
    // An empty result passes as well: the stopped server may be gone from the list or be shown as
    // stopped, but not as running.
    for (const TDetectedDatabase& d : found) {
        EXPECT_FALSE(d.IsRunning) << Describe(d);
    }
    // The restarted server must be found on its new port. This also confirms that the scan can
    // find such a server at all, without which the loop above would prove little.
    EXPECT_EQ(Scanned(dtPostgreSQL, FPostgres2->Port()).size(), 1u);
}

// The fixture's own promises, which the backup tests build on: content goes
// in through the admin account and comes back out.
TEST_F(DBDetectorServers, ServersHoldTheContentTheyAreGiven) {
    // Builds the expected output from the same sample rows that the servers are filled with, one
    // line per row with a bar between the columns, as PostgreSQL's result is compared.
    std::string rows;
    for (const auto& [id, name] : testing_support::SampleRows()) {
        rows += std::to_string(id) + "|" + name + "\n";
    }
    FPostgres->CreateDatabase("kestrivo_pg");
    EXPECT_EQ(FPostgres->Execute("SELECT id, name FROM kestrivo_items ORDER BY id", "kestrivo_pg"), rows);
    FMariaDb->CreateDatabase("kestrivo_my");
    // The MariaDB output separates columns by tabs, so the bars are replaced before the
    // comparison.
    EXPECT_EQ(FMariaDb->Execute("SELECT id, name FROM kestrivo_items ORDER BY id", "kestrivo_my"),
              StringReplaceAll(rows, "|", "\t"));
    // Redis numbers its databases instead of naming them; the sample content goes into number 3
    // and is read back from there.
    FRedis->CreateDatabase("3");
    EXPECT_EQ(FRedis->Execute("GET kestrivo:item:1", "3"), testing_support::SampleRows()[0].second + "\n");
    // A failing statement has to surface as an exception; otherwise a backup test could take an
    // error for an empty result.
    EXPECT_THROW(FPostgres->Execute("SELECT * FROM no_such_table"), std::runtime_error);

    // Firebird is used here through database files, so this part needs none of the suite's
    // servers.
    testing_support::TFirebirdFiles firebird;
    std::filesystem::path file = firebird.CreateDatabase("kestrivo_fb");
    std::string out = firebird.Execute(file, "SELECT name FROM kestrivo_items WHERE id = 2;");
    // Looks for the value inside the output instead of comparing the whole, as the Firebird tool
    // prints more than the bare value.
    EXPECT_NE(out.find(testing_support::SampleRows()[1].second), std::string::npos) << out;
    // Runs a real backup with gbak next to the database file. The single quotes keep the shell
    // from splitting a path that contains blanks, and the tool's output is shown if its exit code
    // is not 0.
    testing_support::TShellResult backup =
        testing_support::RunShell("gbak -b -user SYSDBA '" + file.string() + "' '" + file.string() + ".fbk'");
    EXPECT_EQ(backup.ExitCode, 0) << backup.Output;
}

} // namespace
