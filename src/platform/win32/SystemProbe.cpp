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
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE Get() const { return FHandle; }

private:
    SC_HANDLE FHandle;
};

// The configuration asked in two calls: once without a buffer for its size,
// then, when that size is not zero, with a buffer of that size.
template <typename Pick> bool QueryConfigText(SC_HANDLE service, Pick pick, std::string& text) {
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (needed == 0) {
        return false;
    }
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed)) {
        return false;
    }
    const wchar_t* value = pick(*config);
    text = value != nullptr ? win::Narrow(value) : std::string();
    return true;
}

class WindowsProbe : public RegistryProbe {
public:
    ServiceAnswer ServiceStatus(const std::string& serviceName) override {
        ServiceAnswer answer;
        ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        if (manager.Get() == nullptr) {
            answer.managerOpened = false;
            answer.managerError = static_cast<int32_t>(GetLastError());
            return answer;
        }
        ScHandle service(OpenServiceW(manager.Get(), win::Widen(serviceName).c_str(), SERVICE_QUERY_STATUS));
        if (service.Get() == nullptr) {
            return answer;
        }
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service.Get(), &status)) {
            answer.serviceOpened = true;
            answer.running = status.dwCurrentState == SERVICE_RUNNING;
        }
        return answer;
    }

    ServiceAnswer ServiceDisplayName(const std::string& serviceName) override {
        ServiceAnswer answer;
        ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        if (manager.Get() == nullptr) {
            answer.managerOpened = false;
            answer.managerError = static_cast<int32_t>(GetLastError());
            return answer;
        }
        ScHandle service(OpenServiceW(manager.Get(), win::Widen(serviceName).c_str(), SERVICE_QUERY_CONFIG));
        if (service.Get() != nullptr) {
            answer.serviceOpened = QueryConfigText(
                service.Get(), [](const QUERY_SERVICE_CONFIGW& c) { return c.lpDisplayName; }, answer.text);
        }
        return answer;
    }

    ServiceAnswer ServiceBinaryPath(const std::string& serviceName) override {
        ServiceAnswer answer;
        ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (manager.Get() == nullptr) {
            answer.managerOpened = false;
            answer.managerError = static_cast<int32_t>(GetLastError());
            return answer;
        }
        ScHandle service(OpenServiceW(manager.Get(), win::Widen(serviceName).c_str(), SERVICE_QUERY_CONFIG));
        if (service.Get() != nullptr) {
            answer.serviceOpened = QueryConfigText(
                service.Get(), [](const QUERY_SERVICE_CONFIGW& c) { return c.lpBinaryPathName; },
                answer.text);
        }
        return answer;
    }

    std::optional<std::vector<std::string>> RunningExecutables() override {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        std::vector<std::string> executables;
        PROCESSENTRY32W entry{};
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
    static WindowsProbe probe;
    return probe;
}

} // namespace platform
