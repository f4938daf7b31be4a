// The SMTP test server of the Windows tests under wine: the same
// tests/mail/smtp_server.py on the Linux side, started through the tests'
// shell (support/wine/HostShell.cpp). Its folder and the files named in its
// options are given by their Unix names; it ends with this test program.
#include "support/smtp/SmtpTestServer.h"

#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace testing_support {

namespace {

std::string ScriptPath() {
    // KESTRIVO_TEST_SOURCE_DIR is the Linux build's own path to tests/.
    if (auto dir = platform::GetEnv("KESTRIVO_TEST_SOURCE_DIR")) {
        return *dir + "/mail/smtp_server.py";
    }
    return HostPath(fs::path(__FILE__).parent_path().parent_path().parent_path() / "mail" / "smtp_server.py");
}

// This program's process on the Linux side: wine opens /proc/self in the
// process itself.
std::string ThisProcessOnHost() {
    std::ifstream stat("Z:\\proc\\self\\stat");
    std::string pid;
    stat >> pid;
    return pid;
}

// An option naming a file this program sees as "C:\..." gets its Unix name.
std::string HostArgument(const std::string& option) {
    if (option.size() > 2 && option[1] == ':' && (option[2] == '\\' || option[2] == '/')) {
        return HostPath(PathFromUtf8(option));
    }
    return option;
}

} // namespace

TSmtpServer::TSmtpServer(const std::vector<std::string>& options) {
    std::string command = "python3 " + ShellQuote(ScriptPath()) + " --dir " +
                          ShellQuote(HostPath(FDir.Path())) + " --watch-pid " + ThisProcessOnHost();
    for (const std::string& option : options) {
        command += " " + ShellQuote(HostArgument(option));
    }
    // The server's own chatter goes to a file beside its events.
    const TShellResult started = RunShell(command + " </dev/null >/dev/null 2>" +
                                          ShellQuote(HostPath(FDir / "stderr.txt")) + " & echo $!");
    FPid = std::atoi(started.Output.c_str());
    if (started.ExitCode != 0 || FPid <= 0) {
        throw std::runtime_error("cannot start the SMTP server: " + started.Output);
    }
    const fs::path portFile = FDir / "port";
    for (int i = 0; i < 1000 && !fs::exists(portFile); ++i) {
        // Asking the shell takes a while under wine: only now and then.
        if (i % 25 == 24 && RunShell("kill -0 " + std::to_string(FPid)).ExitCode != 0) {
            FPid = -1;
            throw std::runtime_error("the SMTP server stopped at start: " +
                                     ReadFileBytes(FDir / "stderr.txt"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPort = std::stoi(ReadFileBytes(portFile));
}

void TSmtpServer::Stop() {
    if (FPid > 0) {
        // The server ends on SIGTERM; waited for, so its folder can go.
        RunShell("kill " + std::to_string(FPid) + "; while kill -0 " + std::to_string(FPid) +
                 " 2>/dev/null; do sleep 0.05; done");
        FPid = -1;
    }
}

} // namespace testing_support
