/*
 * Puts copies of one helper program under the tools' names on PATH and later reads back what they
 * noted. A test's choices reach those copies through environment variables and through the files
 * they name, all inside one temporary folder; each run appends to the record file there, which is
 * parsed into recorded runs on demand. The object must outlive the tools it serves, because its
 * end restores the variables and removes the folder. Setters affect tools started after the call.
 */
#include "support/ToolStandIn.h"

#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// Undoes Escape in one pass: a backslash followed by n gives a newline, a backslash followed by
// another character gives that character, and a lone one at the end stays. So a doubled backslash
// followed by n comes back as one backslash and the letter n, not as a newline.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Backslashes are doubled first; the other way round, the backslash put in for a newline would be
// doubled as well and the newline lost.
std::string Escape(const std::string& text) {
    return StringReplaceAll(StringReplaceAll(text, "\\", "\\\\"), "\n", "\\n");
}

} // namespace

// Members are set up in the order of their declaration, so the paths have their values before the
// variables that name them. The old PATH stays behind the new folder, so other programs are still
// found. Exit code, output and error text start removed, so no value from outside leaks into a
// test.
TStandIn::TStandIn(const std::vector<std::string>& ATools)
    : FBin(FDir.Path() / "bin"), FRecordFile(FDir.Path() / "record.txt"),
      FOutputFile(FDir.Path() / "output.txt"), FRepliesFile(FDir.Path() / "replies.txt"),
      FRecordEnv("KESTRIVO_STANDIN_RECORD", PathToUtf8(FRecordFile)),
      FPathEnv("PATH", PathToUtf8(FBin) + platform::PathListSeparator() +
                           platform::GetEnv("PATH").value_or(std::string())),
      FExitEnv("KESTRIVO_STANDIN_EXIT", std::nullopt), FCreateEnv("KESTRIVO_STANDIN_CREATE", "1"),
      FOutputEnv("KESTRIVO_STANDIN_OUTPUT", std::nullopt), FErrorEnv("KESTRIVO_STANDIN_STDERR", std::nullopt),
      FRepliesEnv("KESTRIVO_STANDIN_REPLIES", PathToUtf8(FRepliesFile)) {
    fs::create_directories(FBin);
    const fs::path helper = TestProgramFolder() / PathFromUtf8(platform::ExecutableFileName("tool_standin"));
    if (!fs::exists(helper)) {
        throw std::runtime_error("the stand-in program is not built: " + PathToUtf8(helper));
    }
    // Reply reads this file before adding to it, so it has to exist from the start.
    WriteFileBytes(FRepliesFile, "");
    for (const std::string& tool : ATools) {
        const fs::path program = FBin / PathFromUtf8(platform::ExecutableFileName(tool));
        // copy_file refuses an existing target, so a tool named twice in ATools throws here.
        fs::copy_file(helper, program);
        if (FProgram.empty()) {
            FProgram = program;
        }
    }
}

std::string TStandIn::Program() const {
    return PathToUtf8(FProgram);
}

// Needs no clean-up of its own: FExitEnv took the earlier value at construction and puts it back
// at the end.
void TStandIn::SetExitCode(int code) {
    platform::SetEnv("KESTRIVO_STANDIN_EXIT", std::to_string(code));
}

void TStandIn::SetErrorText(const std::string& text) {
    platform::SetEnv("KESTRIVO_STANDIN_STDERR", text);
}

// The bytes travel by file, and only the path goes into the variable, since an environment value
// can't hold a zero byte.
void TStandIn::SetOutput(const std::string& bytes) {
    WriteFileBytes(FOutputFile, bytes);
    platform::SetEnv("KESTRIVO_STANDIN_OUTPUT", PathToUtf8(FOutputFile));
}

// Rewrites the whole file with one more line at its end, which keeps the rules in the order added.
// A rule is five fields parted by tabs: tool, text, code, output, error. Escaping keeps output of
// several lines within its one line.
void TStandIn::Reply(const std::string& ATool, const std::string& AText, int ACode, const std::string& AOut,
                     const std::string& AErr) {
    WriteFileBytes(FRepliesFile, ReadFileBytes(FRepliesFile) + ATool + "\t" + Escape(AText) + "\t" +
                                     std::to_string(ACode) + "\t" + Escape(AOut) + "\t" + Escape(AErr) +
                                     "\n");
}

// Held by pointer because TScopedEnv can be neither copied nor moved, which a growing vector would
// need.
void TStandIn::Set(const std::string& AName, const std::optional<std::string>& AValue) {
    FOtherEnv.push_back(std::make_unique<TScopedEnv>(AName, AValue));
}

std::vector<TRecordedRun> TStandIn::Runs() const {
    std::vector<TRecordedRun> runs;
    if (!fs::exists(FRecordFile)) {
        return runs;
    }
    std::istringstream in(ReadFileBytes(FRecordFile));
    std::string line;
    TRecordedRun run;
    // A run is collected line by line and counts only once its "end" line is read; one cut short
    // before that is dropped.
    while (std::getline(in, line)) {
        if (StartsWith(line, "tool=")) {
            run.Tool = line.substr(5);
        } else if (StartsWith(line, "arg=")) {
            run.Args.push_back(line.substr(4));
        } else if (StartsWith(line, "file=")) {
            run.Files.push_back({line.substr(5), {}, {}});
        } else if (StartsWith(line, "filemode=") && !run.Files.empty()) {
            // Mode and content belong to the latest "file=" line; with no file open yet they are
            // ignored.
            run.Files.back().Mode = line.substr(9);
        } else if (StartsWith(line, "content=") && !run.Files.empty()) {
            run.Files.back().Content = Unescape(line.substr(8));
        } else if (StartsWith(line, "password=")) {
            // Stays nullopt without such a line, so a run with an empty password differs from one
            // with none.
            run.Password = line.substr(9);
        } else if (StartsWith(line, "cwd=")) {
            run.Cwd = line.substr(4);
        } else if (StartsWith(line, "outmode=")) {
            run.OutputMode = line.substr(8);
        } else if (line == "end") {
            runs.push_back(run);
            // Starts afresh, or the next run would inherit these arguments and files.
            run = TRecordedRun();
        }
    }
    return runs;
}

std::vector<TRecordedRun> TStandIn::Runs(const std::string& ATool) const {
    std::vector<TRecordedRun> runs;
    for (const TRecordedRun& run : Runs()) {
        if (run.Tool == ATool) {
            runs.push_back(run);
        }
    }
    return runs;
}

bool FixedClientInstalled() {
    for (const std::string& candidate : platform::SqlCmdFixedCandidates()) {
        // With the error code, a place that can't be examined counts as absent instead of
        // throwing.
        std::error_code ec;
        if (fs::exists(PathFromUtf8(candidate), ec)) {
            return true;
        }
    }
    return false;
}

} // namespace testing_support
