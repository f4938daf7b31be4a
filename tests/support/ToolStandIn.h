#pragma once
// Stand-ins for the database tools the backups start (sqlcmd by default;
// expdp, sqlplus, db2, db2cmd, db2ckbkp): the tool_standin helper program
// copied under each tool's name into a folder put first on PATH. They record
// their arguments, SQLCMDPASSWORD, the files their arguments name (content
// and mode) and their working folder; they do what the program reads of the
// real tool (see tests/backup/helpers/tool_standin.cpp), answer by the rules
// a test gives, and exit with a chosen code.

#include "support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A file a run's argument named, as the tool found it.
struct TRecordedFile {
    std::string Path;
    std::string Mode; // permission bits, octal (meaningful on Linux)
    std::string Content;
};

struct TRecordedRun {
    std::string Tool; // "sqlcmd", "expdp", ... (db2cmd records the db2 it runs)
    std::vector<std::string> Args;
    std::optional<std::string> Password;
    std::string Cwd;
    std::string OutputMode; // permission bits of the -o file as the client found it (octal; Linux only)
    std::vector<TRecordedFile> Files;
};

// Stand-in tools in a folder of their own, put first on PATH, recording into
// a file of that folder.
class TStandIn {
public:
    explicit TStandIn(const std::vector<std::string>& ATools = {"sqlcmd"});

    // The first tool's full path.
    std::string Program() const;
    const std::filesystem::path& Folder() const { return FDir.Path(); }
    void SetExitCode(int code);
    // The bytes sqlcmd writes into the file named after -o.
    void SetOutput(const std::string& bytes);
    // A line the tool writes to its standard error.
    void SetErrorText(const std::string& text);
    // When ATool's arguments or the files they name hold AText, the tool
    // writes AOut and AErr and exits with ACode instead of its own work.
    // Rules are tried in the order added.
    void Reply(const std::string& ATool, const std::string& AText, int ACode, const std::string& AOut,
               const std::string& AErr = {});
    // Sets (or removes) one of the stand-ins' KESTRIVO_STANDIN_* variables for the object's life.
    void Set(const std::string& AName, const std::optional<std::string>& AValue);
    std::vector<TRecordedRun> Runs() const;
    // The runs of one tool.
    std::vector<TRecordedRun> Runs(const std::string& ATool) const;

private:
    TTempDir FDir;
    std::filesystem::path FBin;
    std::filesystem::path FRecordFile;
    std::filesystem::path FOutputFile;
    std::filesystem::path FRepliesFile;
    std::filesystem::path FProgram;
    TScopedEnv FRecordEnv;
    TScopedEnv FPathEnv;
    TScopedEnv FExitEnv;
    TScopedEnv FCreateEnv;
    TScopedEnv FOutputEnv;
    TScopedEnv FErrorEnv;
    TScopedEnv FRepliesEnv;
    std::vector<std::unique_ptr<TScopedEnv>> FOtherEnv;
};

// The client found through PATH needs the fixed places to be empty.
bool FixedClientInstalled();

} // namespace testing_support
