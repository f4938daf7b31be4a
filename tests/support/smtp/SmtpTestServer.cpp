/*
 * Runs the Python mail server as a child process whose folder is this object's temporary one. The
 * constructor returns once the server has written its port there, so a test can connect at once;
 * the events are later read from the same folder.
 */
#include "support/smtp/SmtpTestServer.h"

#include "core/StrUtils.h"
#include "platform/SystemInfo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace testing_support {

namespace {

fs::path ScriptPath() {
    if (auto dir = platform::GetEnv("KESTRIVO_TEST_SOURCE_DIR")) {
        return PathFromUtf8(*dir) / "mail" / "smtp_server.py";
    }
    // Three steps up from tests/support/smtp/SmtpTestServer.cpp lead to tests.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "mail" / "smtp_server.py";
}

} // namespace

TSmtpServer::TSmtpServer(const std::vector<std::string>& options) {
    std::vector<std::string> args{"/usr/bin/python3", PathToUtf8(ScriptPath()), "--dir", FDir.Utf8()};
    args.insert(args.end(), options.begin(), options.end());
    // These pointers reach into the strings of args, which must therefore stay unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The server's own chatter goes to a file beside its events.
    std::string errors = PathToUtf8(FDir / "stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start the SMTP server");
    }
    fs::path portFile = FDir / "port";
    for (int i = 0; i < 1000 && !fs::exists(portFile); ++i) {
        int status = 0;
        // WNOHANG returns at once, with 0 while the server lives, so an early exit is reported
        // with its error text instead of using up the wait of 1000 × 20 ms, 20 seconds.
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            throw std::runtime_error("the SMTP server stopped at start: " + ReadFileBytes(errors));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPort = std::stoi(ReadFileBytes(portFile));
}

// Waiting reaps the child and ensures it has ended before its folder is removed. Clearing FPid
// makes a second call, such as the destructor's, do nothing.
void TSmtpServer::Stop() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }
}

} // namespace testing_support
