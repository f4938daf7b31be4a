// The shell of the tests on Linux: /bin/sh itself.
#include "support/TestServers.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::string QuotePath(const fs::path& path) {
    return ShellQuote(path.string());
}

} // namespace

TShellResult RunShell(const std::string& command) {
    // Files of their own, so that stopping servers at the program's end needs no other static object.
    std::string name = "kestrivo-shell-" + platform::NewGuidString().substr(1, 36);
    fs::path out = fs::temp_directory_path() / (name + ".out");
    fs::path rc = fs::temp_directory_path() / (name + ".rc");
    std::string line =
        "( " + command + " ) >" + QuotePath(out) + " 2>&1 </dev/null; echo $? >" + QuotePath(rc);
    std::system(line.c_str());
    TShellResult result;
    std::error_code ec;
    if (fs::exists(out, ec)) {
        result.Output = ReadFileBytes(out);
        fs::remove(out, ec);
    }
    if (fs::exists(rc, ec)) {
        result.ExitCode = std::atoi(ReadFileBytes(rc).c_str());
        fs::remove(rc, ec);
    }
    return result;
}

std::string HostPath(const fs::path& path) {
    return PathToUtf8(path);
}

} // namespace testing_support
