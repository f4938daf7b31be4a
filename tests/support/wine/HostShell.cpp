// The shell of the Windows tests under wine: the Linux machine's /bin/sh, so
// they reach the same servers and tools (openssl, python3, sshd) the Linux
// tests use. Wine starts a Linux program handed to CreateProcessW, but neither
// waits for it nor sees its exit code: the command writes its output and exit
// code into files, and the exit code file appears last.
#include "support/TestServers.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
}

} // namespace

std::string HostPath(const fs::path& path) {
    // Wine's own export; a Windows program outside wine has none.
    using TUnixName = char*(CDECL*)(LPCWSTR);
    static const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) {
        throw std::runtime_error("not under wine: no Linux file names");
    }
    char* name = unixName(fs::absolute(path).wstring().c_str());
    if (!name) {
        throw std::runtime_error("wine has no Unix name for " + PathToUtf8(path));
    }
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

TShellResult RunShell(const std::string& command) {
    const std::string name = "kestrivo-shell-" + platform::NewGuidString().substr(1, 36);
    const fs::path out = fs::temp_directory_path() / (name + ".out");
    const fs::path rc = fs::temp_directory_path() / (name + ".rc");
    const fs::path script = fs::temp_directory_path() / (name + ".sh");
    WriteFileBytes(script,
                   "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin; export PATH\n( " +
                       command + "\n) >" + ShellQuote(HostPath(out)) + " 2>&1 </dev/null; echo $? >" +
                       ShellQuote(HostPath(rc) + ".part") + "; mv " + ShellQuote(HostPath(rc) + ".part") +
                       " " + ShellQuote(HostPath(rc)) + "\n");
    std::wstring line = L"Z:\\bin\\sh \"" + Wide(HostPath(script)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("wine did not start /bin/sh: error " + std::to_string(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    TShellResult result;
    std::error_code ec;
    // Bounded: the slowest command the tests run (a server's start) takes a minute or two.
    for (int i = 0; i < 60000 && !fs::exists(rc, ec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fs::exists(out, ec)) {
        result.Output = ReadFileBytes(out);
    }
    if (fs::exists(rc, ec)) {
        result.ExitCode = std::atoi(ReadFileBytes(rc).c_str());
    } else {
        result.Output += "\n(no exit code after ten minutes)";
    }
    fs::remove(out, ec);
    fs::remove(rc, ec);
    fs::remove(script, ec);
    return result;
}

} // namespace testing_support
