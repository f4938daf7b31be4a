/*
 * Starts a Ceph S3 gateway through a shell script, with fresh keys, and gives tests its endpoint
 * and an aws command line bound to it. The constructor picks a port, runs the script's start
 * command and reads the endpoint from its output. A background watcher then waits for this program
 * to end and runs the stop command, in case the destructor never does. Every script call names the
 * same folder, which is how the calls find the same cluster.
 */
#include "support/S3TestGateway.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

fs::path Script() {
    return fs::absolute(TestSourceFolder() / "support" / "rgw-test-server.sh");
}

std::string Folder(const TTempDir& root) {
    return ShellQuote((root.Path() / "rgw").string());
}

// Returns the value of the first "NAME=value" line, trimmed, or an empty string when no line has
// the name.
std::string EnvValue(const std::string& text, const std::string& name) {
    for (const std::string& line : SplitString(text, "\n")) {
        if (StartsWith(line, name + "=")) {
            return Trim(line.substr(name.size() + 1));
        }
    }
    return std::string();
}

} // namespace

bool S3GatewayHere() {
    // Worked out once per program. Off the supported platforms the first test is false and no
    // shell is started.
    static const bool here =
        RealServersHere() && RunShell("command -v radosgw && test \"$(id -u)\" = 0").ExitCode == 0;
    return here;
}

TS3TestGateway::TS3TestGateway() {
    const std::string guid = platform::NewGuidString();
    // Skips the leading brace and takes the 8-4-4 digit groups: 18 characters less two dashes
    // leave 16 digits, so the key has 24 characters.
    FAccessKey = "KESTRIVO" + AsciiUpperCase(StringReplaceAll(guid.substr(1, 18), "-", ""));
    FSecretKey = "Kv" + StringReplaceAll(guid.substr(1, 36), "-", "") + "s3";
    // The keys reach the script through its environment, never its command line.
    TScopedEnv access("RGW_ACCESS_KEY", FAccessKey);
    TScopedEnv secret("RGW_SECRET_KEY", FSecretKey);
    TShellResult started;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = FreeLocalPort();
        started = RunShell("bash " + ShellQuote(Script().string()) + " start " + Folder(FRoot) + " " +
                           std::to_string(port));
        // A free port can be taken before the gateway binds it, so only a failure that says "in
        // use" earns another try, three in all.
        if (started.ExitCode == 0 || started.Output.find("in use") == std::string::npos) {
            break;
        }
        RunShell("bash " + ShellQuote(Script().string()) + " stop " + Folder(FRoot));
    }
    if (started.ExitCode != 0) {
        // A constructor that throws gets no destructor call, so the half-started daemons must be
        // stopped here.
        RunShell("bash " + ShellQuote(Script().string()) + " stop " + Folder(FRoot));
        throw std::runtime_error("S3 test gateway did not start:\n" + started.Output);
    }
    FEndpoint = EnvValue(started.Output, "RGW_ENDPOINT");
    // However this program ends, the daemons end with it.
    const std::string self = fs::read_symlink("/proc/self").string();
    const std::string watch = "while kill -0 " + self + " 2>/dev/null; do sleep 1; done; bash " +
                              ShellQuote(Script().string()) + " stop " + Folder(FRoot);
    // The watcher's own streams go to /dev/null, so the captured output holds nothing but its
    // process ID from echo.
    FWatcherPid = std::atoi(RunShell("(" + watch + ") </dev/null >/dev/null 2>&1 & echo $!").Output.c_str());
}

TS3TestGateway::~TS3TestGateway() {
    if (FWatcherPid > 0) {
        RunShell("kill " + std::to_string(FWatcherPid));
    }
    RunShell("bash " + ShellQuote(Script().string()) + " stop " + Folder(FRoot));
}

void TS3TestGateway::KillGateway() {
    const TShellResult r =
        RunShell("bash " + ShellQuote(Script().string()) + " kill-gateway " + Folder(FRoot));
    if (r.ExitCode != 0) {
        throw std::runtime_error("S3 test gateway could not be killed:\n" + r.Output);
    }
}

void TS3TestGateway::StartGateway() {
    const TShellResult r =
        RunShell("bash " + ShellQuote(Script().string()) + " start-gateway " + Folder(FRoot));
    if (r.ExitCode != 0) {
        throw std::runtime_error("S3 test gateway did not start again:\n" + r.Output);
    }
}

TShellResult TS3TestGateway::Aws(const std::string& arguments) const {
    TScopedEnv access("AWS_ACCESS_KEY_ID", FAccessKey);
    TScopedEnv secret("AWS_SECRET_ACCESS_KEY", FSecretKey);
    TScopedEnv metadata("AWS_EC2_METADATA_DISABLED", std::string("true"));
    TScopedEnv region("AWS_DEFAULT_REGION", std::string("us-east-1"));
    // With both files set to /dev/null, the settings and keys of the user's own aws setup cannot
    // mix in.
    TScopedEnv config("AWS_CONFIG_FILE", std::string("/dev/null"));
    TScopedEnv credentials("AWS_SHARED_CREDENTIALS_FILE", std::string("/dev/null"));
    return RunShell("aws --endpoint-url " + ShellQuote(FEndpoint) + " " + arguments);
}

void TS3TestGateway::CreateBucket(const std::string& name) const {
    const TShellResult r = Aws("s3api create-bucket --bucket " + ShellQuote(name));
    if (r.ExitCode != 0) {
        throw std::runtime_error("bucket " + name + " not made:\n" + r.Output);
    }
}

TS3TestGateway& SharedS3Gateway() {
    // If the constructor throws, the static stays unset and the next call tries again.
    static std::unique_ptr<TS3TestGateway> gateway = std::make_unique<TS3TestGateway>();
    return *gateway;
}

} // namespace testing_support
