#pragma once
// A stand-in for Microsoft's sqlcmd, for tests of the SQL Server path: a shell
// script on Linux, the sqlcmd_standin helper program on Windows (under wine,
// so its arguments come from the real C runtime's splitting). It records its
// arguments, SQLCMDPASSWORD and working folder, writes the backup file named
// in its statement and exits with a chosen code. Programs this process starts
// find it too: it goes first on PATH through the environment.

#include "core/StrUtils.h"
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
};

// A stand-in client in a folder of its own, put first on PATH, recording into
// a file of that folder, for the object's lifetime.
class TStandIn {
public:
    TStandIn();

    std::string Program() const { return PathToUtf8(FProgram); }
    const std::filesystem::path& Folder() const { return FDir.Path(); }
    void SetExitCode(int code);
    std::vector<TRecordedRun> Runs() const;

private:
    TTempDir FDir;
    std::filesystem::path FBin;
    std::filesystem::path FRecordFile;
    std::filesystem::path FProgram;
    TScopedEnv FRecordEnv;
    TScopedEnv FPathEnv;
    TScopedEnv FExitEnv;
    TScopedEnv FCreateEnv;
};

// The client found through PATH needs the fixed places to be empty.
bool FixedClientInstalled();

} // namespace testing_support
