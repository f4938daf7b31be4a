#pragma once
// A stand-in for Microsoft's sqlcmd for the tests that run the client: a shell
// script on Linux, the sqlcmd_standin helper program where it was built (the
// Windows build, under wine). It records its arguments, SQLCMDPASSWORD and
// working folder, may write the backup file named in its statement, writes
// a chosen text into the file after -o and to its standard error, and exits
// with a chosen code.

#include "support/TestSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct TRecordedRun {
    std::vector<std::string> Args;
    std::optional<std::string> Password;
    std::string Cwd;
    std::string OutputMode; // permission bits of the -o file as the client found it (octal; Linux only)
};

// A stand-in client in a folder of its own, put first on PATH, recording into
// a file of that folder.
class TStandIn {
public:
    TStandIn();

    std::string Program() const;
    const std::filesystem::path& Folder() const { return FDir.Path(); }
    void SetExitCode(int code);
    // The bytes the client writes into the file named after -o.
    void SetOutput(const std::string& bytes);
    // A line the client writes to its standard error.
    void SetErrorText(const std::string& text);
    std::vector<TRecordedRun> Runs() const;

private:
    TTempDir FDir;
    std::filesystem::path FBin;
    std::filesystem::path FRecordFile;
    std::filesystem::path FOutputFile;
    std::filesystem::path FProgram;
    TScopedEnv FRecordEnv;
    TScopedEnv FPathEnv;
    TScopedEnv FExitEnv;
    TScopedEnv FCreateEnv;
    TScopedEnv FOutputEnv;
    TScopedEnv FErrorEnv;
};

// The client found through PATH needs the fixed places to be empty.
bool FixedClientInstalled();

} // namespace testing_support
