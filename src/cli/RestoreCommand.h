#pragma once
// "restore RUN_ID [--database DB] [--to NEW_NAME] [--overwrite NAME]
// [--from DEST] [--passphrase-env VAR]": a journaled run's backup put back
// on its server (app/BackupRestore). The passphrase of a sealed backup comes
// from the named environment variable or the one kept on this device, never
// from the command line.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class TConfigManager;

namespace cli {

// The options after "restore", read into their parts; false, after saying
// why on AErr, for anything the command does not take.
struct TRestoreArguments {
    std::string RunID;
    std::string Database, Target, Overwrite, From, PassphraseVariable;
};
bool ReadRestoreArguments(const std::vector<std::string>& AArgs, TRestoreArguments& AArguments,
                          std::ostream& AErr);

// Restores what AArgs ask (the caller holds the program's guard). AConfig
// may be null (no configuration yet); ARemembered gives the passphrase kept
// on this device, asked only for a sealed file without --passphrase-env.
// With AWhileRunning the restore runs on a thread of its own and
// AWhileRunning(false) is called on this one about every half second while
// it goes (the progress line), AWhileRunning(true) once it has ended, before
// anything is written to AOut or AErr.
// Returns the exit code: 0 restored, 1 failed, 2 usage, 130 cancelled.
int Restore(const std::vector<std::string>& AArgs, const TConfigManager* AConfig,
            const std::string& AJournalPath, std::ostream& AOut, std::ostream& AErr,
            const std::function<std::optional<std::string>()>& ARemembered = {},
            const std::function<void(bool AEnded)>& AWhileRunning = {});

} // namespace cli
