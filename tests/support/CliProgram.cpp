/*
 * Runs the command-line program as a child process in a folder of its own, and prepares and
 * inspects the files it works on. The constructor redirects the environment and copies the program
 * in; a test then stores tasks, starts the program and reads back tasks or backup files. Every
 * start goes through RunLine. Test and program share state only through files, so tasks must be
 * saved before the program starts.
 */
#include "support/CliProgram.h"

#include "backup/SqlServerBackup.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/SystemInfo.h"
#include "security/AuthManager.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

// A final line break adds no empty entry: "a\n\nb\n" gives "a", "" and "b", and empty text gives
// nothing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The variables are set in this process and inherited by the program. Their values come from FKeys
// and FBase, so those two must be declared before them in the class.
TCliFixture::TCliFixture()
    : FDataHome("XDG_DATA_HOME", FKeys.Dir().Utf8()),
      FRuntimeDir("XDG_RUNTIME_DIR", PathToUtf8(FBase / "run")),
      FConfigHome("XDG_CONFIG_HOME", PathToUtf8(FBase / "xdg-config")) {
    fs::create_directories(FBase / "run");
    fs::create_directories(FBase / "Config");
    // The program carries the same extension as the running test, ".exe" or none.
    fs::path ext = platform::ExecutablePath().extension();
    fs::path built = TestProgramFolder().parent_path() / "src" / "cli" / ("kestrivo-cli" + ext.string());
    FProgram = FBase / ("kestrivo-cli" + ext.string());
    // The copy lies beside the Config folder that StoreTasks fills. copy_file throws if the
    // program has not been built.
    fs::copy_file(built, FProgram);
}

TCliRun TCliFixture::RunLine(const std::vector<std::string>& argv,
                             const platform::EnvironmentAdditions& environment) {
    std::string line;
    for (const std::string& arg : argv) {
        line += (line.empty() ? "" : " ") + QuoteCommandArgument(arg);
    }
    // Windows writes text lines with CR LF.
    TCliRun run;
    std::string out;
    platform::CapturedRun captured;
    // Under wine a start now and then fails in CreateProcess itself ("Internal
    // error") when many follow each other; the program never ran, so it is
    // started again. Any other failure is the test's.
    for (int attempt = 1;; ++attempt) {
        try {
            // Drops whatever a failed attempt delivered, so that output is not counted twice.
            out.clear();
            captured = platform::RunHiddenProcessCaptured(
                line, environment, [&out](const char* AData, size_t ASize) { out.append(AData, ASize); },
                1 << 20);
            break;
        } catch (const std::runtime_error& e) {
            // Three attempts at most, with two pauses of 200 ms. An error whose text starts
            // differently is passed on at once.
            if (attempt == 3 || std::string(e.what()).rfind("Komut çalıştırılamadı", 0) != 0) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    run.Code = captured.exitCode;
    run.Out = StringReplaceAll(out, "\r\n", "\n");
    run.Err = StringReplaceAll(captured.errorText, "\r\n", "\n");
    return run;
}

TCliRun TCliFixture::Cli(const std::vector<std::string>& args,
                         const platform::EnvironmentAdditions& environment) {
    std::vector<std::string> argv = {PathToUtf8(FProgram)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunLine(argv, environment);
}

// CliWithInput relies on /bin/sh, so tests must ask this first and skip where the program is an
// ".exe".
bool TCliFixture::CanFeedInput() const {
    return FProgram.extension() != ".exe";
}

TCliRun TCliFixture::CliWithInput(const std::vector<std::string>& args, const std::string& input) {
    const fs::path inputFile = FBase / "input.txt";
    WriteFileBytes(inputFile, input);
    // The shell takes the word after the script as $0, here the program, and the rest as "$@".
    // exec replaces the shell, so the exit code is the program's own. The input path comes from
    // the environment and needs no quoting inside the script.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$KESTRIVO_TEST_INPUT\"",
                                     PathToUtf8(FProgram)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunLine(argv, {{"KESTRIVO_TEST_INPUT", PathToUtf8(inputFile)}});
}

std::string TCliFixture::Target(const std::string& name) const {
    return PathToUtf8(FBase / "Yedek" / name);
}

// Expects a configuration without tasks, because rows and stored tasks are matched by index below.
// The ASSERT leaves only this function, not the calling test.
void TCliFixture::StoreTasks(const std::vector<TStoredTask>& rows) {
    TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
    TConfigManager config(PathToUtf8(ConfigFile()), auth);
    for (const TStoredTask& row : rows) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(row.Name);
        task->SetDatabaseType(row.Type);
        TConnectionInfo ci;
        ci.Host = "127.0.0.1";
        ci.ServiceName = ci.Host;
        ci.Port = 5432;
        // A row without a password gets no user name either.
        ci.Username = row.Password.empty() ? "" : "sa";
        ci.Password = row.Password;
        task->SetConnectionInfo(ci);
        for (const std::string& db : row.Databases) {
            task->DatabaseList().Add(db);
        }
        task->SetBackupPath(Target(row.Name));
        task->SetScheduleEnabled(!row.Schedule.empty());
        task->SetScheduleExpression(row.Schedule);
        task->SetEnabled(row.Enabled);
        ASSERT_TRUE(config.AddTask(std::move(task)));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Set on the stored objects, as the tasks were moved away above; Save then writes the
        // times.
        config.Tasks()[i]->SetNextBackupTime(rows[i].NextRun);
    }
    config.Save();
}

// Builds new managers to see what is on disk, and returns copies because the originals go away
// with config.
std::vector<TBackupTask> TCliFixture::LoadTasks() {
    TAuthManager auth(PathToUtf8(FBase / "Config" / "auth.json"));
    TConfigManager config(PathToUtf8(ConfigFile()), auth);
    std::vector<TBackupTask> tasks;
    for (const auto& task : config.Tasks()) {
        tasks.push_back(*task);
    }
    return tasks;
}

// Puts a plain file where the task's backup folder belongs, so that the folder cannot be created.
void TCliFixture::BlockTarget(const std::string& taskName) {
    std::filesystem::create_directories(FBase / "Yedek");
    WriteFileBytes(PathFromUtf8(Target(taskName)), "dosya");
}

// Includes subfolders, in no fixed order, and gives an empty list if the folder is missing. Not
// for a blocked target: iterating over a plain file throws.
std::vector<fs::path> TCliFixture::FilesIn(const std::string& taskName) const {
    std::vector<fs::path> files;
    fs::path dir = PathFromUtf8(Target(taskName));
    if (fs::exists(dir)) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

} // namespace testing_support
