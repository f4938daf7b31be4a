/*
 * Asks Windows about services and running processes. The three service queries share QueryService,
 * which opens the manager and then the service, and passes the handle to a small function that
 * fills in the answer. Handles are opened for each question and closed before it returns, so no
 * handle outlives a call. Callers reach all this through the one probe that MachineProbe returns.
 */
#include "platform/SystemProbe.h"

#include "platform/win32/WinText.h"

#include <tlhelp32.h>

namespace platform {

namespace {

// A service handle (manager or service) closed when it goes out of scope.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h) : FHandle(h) {}
    ~ScHandle() {
        if (FHandle != nullptr) {
            CloseServiceHandle(FHandle);
        }
    }
    // A copy would close the same handle twice.
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE Get() const { return FHandle; }

private:
    SC_HANDLE FHandle;
};

// The configuration asked in two calls: once without a buffer for its size,
// then, when that size is not zero, with a buffer of that size.
bool QueryConfigText(SC_HANDLE service, LPWSTR QUERY_SERVICE_CONFIGW::*field, std::string& text) {
    // The field argument picks which string of the configuration is wanted, so display name and
    // binary path share this code. On failure the text is left untouched.
    DWORD needed = 0;
    // This call is expected to fail for lack of room; what matters is the size it reports.
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (needed == 0) {
        return false;
    }
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed)) {
        return false;
    }
    const wchar_t* value = config->*field;
    // The string lies inside the buffer, so it has to be converted before the buffer is freed.
    text = value != nullptr ? win::Narrow(value) : std::string();
    return true;
}

// Opens the manager and the service with the rights given, asks, and closes both.
template <typename Ask>
ServiceAnswer QueryService(const std::string& serviceName, DWORD managerRights, DWORD serviceRights,
                           Ask ask) {
    ServiceAnswer answer;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, managerRights));
    if (manager.Get() == nullptr) {
        answer.managerOpened = false;
        // Read at once, before another system call can replace the error.
        answer.managerError = static_cast<int32_t>(GetLastError());
        return answer;
    }
    // Declared after the manager, so it is closed first.
    ScHandle service(OpenServiceW(manager.Get(), win::Widen(serviceName).c_str(), serviceRights));
    if (service.Get() != nullptr) {
        // This becomes true only when the service opened and the question was answered too. A
        // service that opens but refuses the query is therefore reported as not opened.
        answer.serviceOpened = ask(service.Get(), answer);
    }
    return answer;
}

class WindowsProbe : public RegistryProbe {
public:
    ServiceAnswer ServiceStatus(const std::string& serviceName) override {
        return QueryService(serviceName, SC_MANAGER_ENUMERATE_SERVICE, SERVICE_QUERY_STATUS,
                            [](SC_HANDLE service, ServiceAnswer& answer) {
                                SERVICE_STATUS status{};
                                if (!QueryServiceStatus(service, &status)) {
                                    return false;
                                }
                                // Only the running state counts; a service that is starting,
                                // stopping or paused gives false, though the query itself
                                // succeeded.
                                answer.running = status.dwCurrentState == SERVICE_RUNNING;
                                return true;
                            });
    }

    ServiceAnswer ServiceDisplayName(const std::string& serviceName) override {
        return QueryService(serviceName, SC_MANAGER_ENUMERATE_SERVICE, SERVICE_QUERY_CONFIG,
                            [](SC_HANDLE service, ServiceAnswer& answer) {
                                return QueryConfigText(service, &QUERY_SERVICE_CONFIGW::lpDisplayName,
                                                       answer.text);
                            });
    }

    ServiceAnswer ServiceBinaryPath(const std::string& serviceName) override {
        return QueryService(serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG,
                            [](SC_HANDLE service, ServiceAnswer& answer) {
                                return QueryConfigText(service, &QUERY_SERVICE_CONFIGW::lpBinaryPathName,
                                                       answer.text);
                            });
    }

    // Nothing is returned when the snapshot cannot be taken, which callers can tell apart from an
    // empty list. Entries are file names without folders, and a program running twice appears
    // twice.
    std::optional<std::vector<std::string>> RunningExecutables() override {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        std::vector<std::string> executables;
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the structure's size is filled in beforehand.
        entry.dwSize = sizeof(entry);
        if (Process32FirstW(snapshot, &entry)) {
            do {
                executables.push_back(win::Narrow(entry.szExeFile));
            } while (Process32NextW(snapshot, &entry));
        }
        CloseHandle(snapshot);
        return executables;
    }
};

} // namespace

ServiceFamily HostServiceFamily() {
    return ServiceFamily::Windows;
}

ISystemProbe& MachineProbe() {
    // Built on the first call and shared by later ones; the caller gets a reference and must not
    // delete it.
    static WindowsProbe probe;
    return probe;
}

// There is no such probe on Windows, so callers must be ready for null.
std::unique_ptr<ISystemProbe> SystemctlProbe(const std::string&) {
    return nullptr;
}

} // namespace platform
