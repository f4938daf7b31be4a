#pragma once
// The headless command run as the real program: a copy of kestrivo-cli in a
// temporary folder, which the copy takes as its base folder (Config, Logs),
// with its own key folder, runtime folder (the single-instance guard) and
// registry, and tasks stored the way the window stores them.

#include "core/CommonTypes.h"
#include "platform/Process.h"
#include "support/TestSupport.h"
#include "support/ToolStandIn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct TCliRun {
    uint32_t Code = 0;
    std::string Out; // line breaks as "\n" on every platform
    std::string Err;
};

struct TStoredTask {
    TStoredTask(std::string name, TDatabaseType type, std::vector<std::string> databases = {"app"},
                std::string schedule = "", TDateTime nextRun = 0, bool enabled = true,
                std::string password = "")
        : Name(std::move(name)), Type(type), Databases(std::move(databases)), Schedule(std::move(schedule)),
          NextRun(nextRun), Enabled(enabled), Password(std::move(password)) {}
    std::string Name;
    TDatabaseType Type;
    std::vector<std::string> Databases;
    std::string Schedule; // empty: schedule off
    TDateTime NextRun;    // stored as it is
    bool Enabled;
    std::string Password;
};

std::vector<std::string> Lines(const std::string& text);

class TCliFixture : public ::testing::Test {
protected:
    TCliFixture();

    // The program with these arguments; AEnvironment is added to its own.
    TCliRun Cli(const std::vector<std::string>& args, const platform::EnvironmentAdditions& environment = {});
    // The same with AInput on standard input (the runner gives children the
    // null device, so the POSIX shell redirects it); see CanFeedInput.
    TCliRun CliWithInput(const std::vector<std::string>& args, const std::string& input);
    // False in the Windows build, which has no POSIX shell.
    bool CanFeedInput() const;

    std::filesystem::path ConfigFile() const { return FBase / "Config" / "config.json"; }
    std::filesystem::path LogFile() const { return FBase / "Logs" / "Kestrivo.log"; }
    std::string Target(const std::string& name) const;

    // Stores the tasks as the window would: through the configuration store.
    void StoreTasks(const std::vector<TStoredTask>& rows);
    // The stored tasks, read back through the store (passwords decrypted).
    std::vector<TBackupTask> LoadTasks();
    // Files written into a task's target folder (and its subfolders).
    std::vector<std::filesystem::path> FilesIn(const std::string& taskName) const;
    // Makes the task's target folder impossible: a file stands where it would be.
    void BlockTarget(const std::string& taskName);

    TTempDir FBase;
    // Oracle and DB2 tasks run against stand-in tools; a test's own
    // stand-in (sqlcmd) goes before them on PATH.
    TStandIn FTools{{"expdp", "sqlplus", "db2", "db2ckbkp"}};
    TScopedKeyFolder FKeys;
    TScopedEnv FDataHome;
    TScopedEnv FRuntimeDir;
    TScopedEnv FConfigHome;
    std::filesystem::path FProgram;

private:
    TCliRun RunLine(const std::vector<std::string>& argv, const platform::EnvironmentAdditions& environment);
};

} // namespace testing_support
