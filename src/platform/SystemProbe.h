#pragma once
// What the database scan asks of the machine: the state, display name and
// executable path of a service, text values and value names under the
// machine's registry hive, and the executables of the running processes.
// Windows answers from its service control manager, registry and process
// snapshot; Linux from systemd (when it is the running init system), no
// machine registry (every read answers "missing") and /proc.

#include "platform/Registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One answer about a service. Every query opens its own service-manager
// handle and closes it again; nothing is cached.
struct ServiceAnswer {
    bool managerOpened = true;  // false: the service manager could not be opened
    int32_t managerError = 0;   // the system's error code when it could not
    bool serviceOpened = false; // the service exists and answered the query
    bool running = false;       // ServiceStatus: in the running state (not starting, not stopping)
    std::string text;           // ServiceDisplayName / ServiceBinaryPath: the configured text
};

// A running process that may be a database server, as the system shows it.
struct ServerProcess {
    int32_t pid = 0;
    int32_t parentPid = 0;
    std::string executable;             // full path, or only the short name when the path is not readable
    std::string name;                   // the name that matched (file name, short name or title)
    std::vector<std::string> arguments; // its command line as the process shows it
    std::string unit;                   // the systemd service it runs in, without ".service"; empty when none
    std::vector<int32_t> listeningPorts; // TCP ports it listens on, ascending; empty when none or unreadable
};

// How the service questions of one scan will be answered.
struct ServiceScan {
    enum class State {
        PerQuestion, // every question asks the manager itself (Windows)
        Batched,     // all named services were asked at once; questions are answered from that
        Missing,     // there is no service manager on this machine (Linux without systemd)
        Failed,      // the manager did not answer; `error` says why
    };
    State state = State::PerQuestion;
    int32_t error = 0;
};

class ISystemProbe {
public:
    virtual ~ISystemProbe() = default;

    // The service's current state; the manager is opened with the right to
    // enumerate services, the service with the right to query its status.
    virtual ServiceAnswer ServiceStatus(const std::string& serviceName) = 0;
    // The service's display name from its configuration; the manager is opened
    // with the right to enumerate services.
    virtual ServiceAnswer ServiceDisplayName(const std::string& serviceName) = 0;
    // The service's executable path as configured, arguments included; the
    // manager is opened with connect rights only.
    virtual ServiceAnswer ServiceBinaryPath(const std::string& serviceName) = 0;

    // One text value of a key under the machine hive, opened read-only:
    // nullopt when the key or the value is missing; ERegistryError when the
    // value holds no text.
    virtual std::optional<std::string> ReadMachineString(const std::string& key, const std::string& value,
                                                         RegistryView view) = 0;
    // The value names of a key under the machine hive in enumeration order;
    // nullopt when the key does not open.
    virtual std::optional<std::vector<std::string>> MachineValueNames(const std::string& key,
                                                                      RegistryView view) = 0;

    // The executable of every running process as the system lists it (a full
    // path, or only the file name), in snapshot order; nullopt when no
    // snapshot can be taken.
    virtual std::optional<std::vector<std::string>> RunningExecutables() = 0;

    // The running processes whose executable file name, short name or title
    // (first word of the command line) equals one of `names` (ASCII case
    // ignored; a name ending in '*' matches by its beginning), with their
    // command line, service and listening ports. Empty where the system offers
    // none of that (Windows keeps to RunningExecutables).
    virtual std::vector<ServerProcess> ServerProcesses(const std::vector<std::string>& names) {
        (void)names;
        return {};
    }

    // Starts a scan that will ask about these services: where the manager can
    // answer for many services at once it is asked once, here, and the service
    // questions until EndServiceScan are answered from that answer.
    virtual ServiceScan BeginServiceScan(const std::vector<std::string>& serviceNames) {
        (void)serviceNames;
        return {};
    }
    virtual void EndServiceScan() {}
};

// The machine-hive half, the same on every platform: plain reads through RegistryKey.
class RegistryProbe : public ISystemProbe {
public:
    std::optional<std::string> ReadMachineString(const std::string& key, const std::string& value,
                                                 RegistryView view) override;
    std::optional<std::vector<std::string>> MachineValueNames(const std::string& key,
                                                              RegistryView view) override;
};

// What `systemctl show --property=LoadState,ActiveState,Description,ExecStart`
// says about one unit.
struct SystemdUnitState {
    bool loaded = false;  // LoadState=loaded: the unit exists
    bool running = false; // ActiveState active or reloading
    std::string description;
    std::string execPath; // the path of the first ExecStart command, quoted when it holds a blank
};
SystemdUnitState ParseSystemctlShow(const std::string& output);
// The same for several units asked in one call: one state per unit, in the
// order of the answer (blocks separated by an empty line).
std::vector<SystemdUnitState> ParseSystemctlShowAll(const std::string& output);

// Which naming the services of this machine follow.
enum class ServiceFamily { Windows, Systemd };
ServiceFamily HostServiceFamily();

// The probe of this machine.
ISystemProbe& MachineProbe();

// A probe of this machine that asks the given systemctl program as though
// systemd ran the machine (to measure and test the systemd path anywhere);
// null where services are not systemd's.
std::unique_ptr<ISystemProbe> SystemctlProbe(const std::string& systemctlPath);

} // namespace platform
