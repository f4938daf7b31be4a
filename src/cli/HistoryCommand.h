#pragma once
// "history [--json] [--task NAME] [--limit N] [--failed]": the run journal,
// newest first, as a table or as a JSON array of its records (the lines of
// Logs/runs.jsonl as they are documented). Reads only: it may run beside the
// window. Backup files of the time before the journal are imported first,
// once, as the window does.

#include <iosfwd>
#include <string>
#include <vector>

class TBackupTask;

namespace cli {

// AArgs: the words after "history". ATasks: the stored tasks (for --task, so
// a task renamed since still finds its older runs). Returns the exit code.
int History(const std::vector<std::string>& AArgs, const std::vector<TBackupTask*>& ATasks,
            const std::string& AJournalPath, std::ostream& AOut, std::ostream& AErr);

// The journal's outcome key in the history's words: "Başarılı", "Uyarı",
// "Başarısız", "İptal".
std::string OutcomeText(const std::string& AKey);

} // namespace cli
