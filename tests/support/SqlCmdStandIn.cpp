/*
 * Puts a fake sqlcmd first on PATH and reads back what each run of it was given. The constructor
 * installs either the built helper program or the shell script below, and steers it through
 * environment variables that child processes inherit. Each run appends one block of lines to a
 * record file, closed by "end"; Runs turns these blocks into structures. The setters change the
 * variables, so they affect only clients started afterwards.
 */
#include "support/SqlCmdStandIn.h"

#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// The backup path is cut from between "TO DISK = N'" and "' WITH", then each doubled quote becomes
// one: N'/t/o''k.bak' WITH INIT gives /t/o'k.bak. The hang file is written under a temporary name
// and renamed, so a test waiting for it never reads it half written.
const char* const StandInScript = R"SH(#!/bin/sh
# Stand-in for sqlcmd: records its arguments, SQLCMDPASSWORD and working folder.
statement=""; outfile=""; previous=""
for a in "$@"; do
  [ "$previous" = "-Q" ] && statement=$a
  [ "$previous" = "-o" ] && outfile=$a
  previous=$a
done
{
  printf 'argc=%s\n' "$#"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  if [ "${SQLCMDPASSWORD+set}" = set ]; then printf 'password=%s\n' "$SQLCMDPASSWORD"; else printf 'password-unset\n'; fi
  printf 'cwd=%s\n' "$(pwd -P)"
  if [ -n "$outfile" ] && [ -e "$outfile" ]; then printf 'outmode=%s\n' "$(stat -c %a "$outfile")"; fi
  printf 'end\n'
} >> "$KESTRIVO_STANDIN_RECORD"
if [ -n "$outfile" ] && [ -n "$KESTRIVO_STANDIN_OUTPUT" ]; then
  cat "$KESTRIVO_STANDIN_OUTPUT" > "$outfile" || exit 2
fi
# Only a BACKUP statement names a file; a check or a listing writes none.
case $statement in *" TO DISK = N'"*) ;; *) statement="" ;; esac
if [ "$KESTRIVO_STANDIN_CREATE" = 1 ] && [ -n "$statement" ]; then
  rest=${statement#*" TO DISK = N'"}; rest=${rest%"' WITH "*}
  file=""
  while :; do
    case $rest in
      *"''"*) file="$file${rest%%"''"*}'"; rest=${rest#*"''"} ;;
      *) file="$file$rest"; break ;;
    esac
  done
  printf 'KESTRIVO STAND-IN BACKUP\n' > "$file" || exit 2
fi
# A tool that hangs once it has started writing: its parent's pid goes to the named file.
if [ -n "$KESTRIVO_STANDIN_HANG" ] && [ -n "$statement" ]; then
  echo "$PPID" > "$KESTRIVO_STANDIN_HANG.tmp" && mv "$KESTRIVO_STANDIN_HANG.tmp" "$KESTRIVO_STANDIN_HANG"
  sleep 600
fi
[ -n "$KESTRIVO_STANDIN_STDERR" ] && printf '%s\n' "$KESTRIVO_STANDIN_STDERR" >&2
exit "${KESTRIVO_STANDIN_EXIT:-0}"
)SH";

} // namespace

// The environment entries are built from the paths, and members initialise in the order of their
// declaration, so FDir and the paths must stay declared before them. Writing the backup file is on
// from the start.
TStandIn::TStandIn()
    : FBin(FDir.Path() / "bin"), FRecordFile(FDir.Path() / "record.txt"),
      FOutputFile(FDir.Path() / "output.txt"), FRecordEnv("KESTRIVO_STANDIN_RECORD", PathToUtf8(FRecordFile)),
      FPathEnv("PATH", PathToUtf8(FBin) + platform::PathListSeparator() +
                           platform::GetEnv("PATH").value_or(std::string())),
      FExitEnv("KESTRIVO_STANDIN_EXIT", std::nullopt), FCreateEnv("KESTRIVO_STANDIN_CREATE", "1"),
      FOutputEnv("KESTRIVO_STANDIN_OUTPUT", std::nullopt),
      FErrorEnv("KESTRIVO_STANDIN_STDERR", std::nullopt) {
    fs::create_directories(FBin);
    FProgram = FBin / PathFromUtf8(platform::SqlCmdFileName());
    // The helper exists only where it was built; its presence decides which form is installed.
    fs::path helper = TestProgramFolder() / "sqlcmd_standin.exe";
    if (fs::exists(helper)) {
        fs::copy_file(helper, FProgram);
    } else {
        WriteFileBytes(FProgram, StandInScript);
        fs::permissions(FProgram, fs::perms::owner_all, fs::perm_options::add);
    }
}

std::string TStandIn::Program() const {
    return PathToUtf8(FProgram);
}

void TStandIn::SetExitCode(int code) {
    platform::SetEnv("KESTRIVO_STANDIN_EXIT", std::to_string(code));
}

void TStandIn::SetErrorText(const std::string& text) {
    platform::SetEnv("KESTRIVO_STANDIN_STDERR", text);
}

void TStandIn::SetOutput(const std::string& bytes) {
    // The bytes travel in a file and the variable carries only its path, so they may hold line
    // breaks or zero bytes.
    WriteFileBytes(FOutputFile, bytes);
    platform::SetEnv("KESTRIVO_STANDIN_OUTPUT", PathToUtf8(FOutputFile));
}

// A block without its "end" line, from a run still writing, is left out. A "password-unset" line
// matches no branch and leaves Password without a value, while "password=" gives an empty string,
// so tests can tell the two apart.
std::vector<TRecordedRun> TStandIn::Runs() const {
    std::vector<TRecordedRun> runs;
    if (!fs::exists(FRecordFile)) {
        return runs;
    }
    std::istringstream in(ReadFileBytes(FRecordFile));
    std::string line;
    TRecordedRun run;
    while (std::getline(in, line)) {
        if (StartsWith(line, "arg=")) {
            run.Args.push_back(line.substr(4));
        } else if (StartsWith(line, "password=")) {
            run.Password = line.substr(9);
        } else if (StartsWith(line, "cwd=")) {
            run.Cwd = line.substr(4);
        } else if (StartsWith(line, "outmode=")) {
            run.OutputMode = line.substr(8);
        } else if (line == "end") {
            runs.push_back(run);
            run = TRecordedRun();
        }
    }
    return runs;
}

bool FixedClientInstalled() {
    for (const std::string& candidate : platform::SqlCmdFixedCandidates()) {
        // With the error code, a place that cannot be examined counts as absent instead of
        // throwing.
        std::error_code ec;
        if (fs::exists(PathFromUtf8(candidate), ec)) {
            return true;
        }
    }
    return false;
}

} // namespace testing_support
