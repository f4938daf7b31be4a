#pragma once
// What the backups through a database's own client programs share: finding the
// program, quoting its arguments, the environment only the child sees,
// running it hidden with its standard error kept for the message, and the
// per-database loop (the run's subfolder, one file per database, the partial
// file removed when a database fails, the files measured).

#include "core/CommonTypes.h"
#include "core/KestrivoError.h"
#include "platform/Process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Name and value pairs added to a child's environment only: where passwords
// travel, never on a command line other users could read.
using TCommandEnvironment = platform::EnvironmentAdditions;

// One command-line argument in double quotes, written so that the Microsoft C
// runtime's splitting gives back exactly AText.
std::string QuoteCommandArgument(const std::string& AText);

// How a client logs on: the arguments to put on its command line and the
// environment (the secrets) the child needs.
struct TToolLogon {
    std::string Arguments;
    TCommandEnvironment Environment;
};

// A whole command line and the environment it needs.
struct TToolCommand {
    std::string CommandLine;
    TCommandEnvironment Environment;
};

// How much of a tool's standard error is kept for the message.
inline constexpr size_t kToolErrorLimit = 4096;

// Full path of the program AStem (".exe" added on Windows): first in each of
// AFirstFolders, then in every PATH entry of APathValue; empty when none exists.
std::string FindClientToolIn(const std::string& AStem, const std::vector<std::string>& AFirstFolders,
                             const std::string& APathValue);
// Every existing AStem in AFirstFolders and then in APathValue's entries, in that order.
std::vector<std::string> ClientToolCandidatesIn(const std::string& AStem,
                                                const std::vector<std::string>& AFirstFolders,
                                                const std::string& APathValue);
// The first of ClientToolCandidatesIn on this process's PATH, or empty.
std::string FindClientTool(const std::string& AStem, const std::vector<std::string>& AFirstFolders = {});

// A dialog's connection as the clients see it (Server as host; the user name
// and password dropped when UseWindowsAuth is set).
TConnectionInfo CatalogConnectionInfo(const TDatabaseConnection& AConnection);

// The folders of the server's own programs, searched before PATH: those of
// the service the connection names, where the platform knows them (Windows).
std::vector<std::string> ServerToolFolders(const TConnectionInfo& AConnection);

// How long a client waits for a server to take its connection: a host that
// swallows packets must not hold a check or a night's run for minutes.
inline constexpr int kConnectTimeoutSeconds = 10;

// "<tool> bulunamadı. <what must be installed> kurulu olmalı."
std::string ToolNotFoundText(const std::string& ATool, const std::string& AProduct);

// The stall limit a run puts on every tool it starts on its own thread, for
// as long as the object lives (the engine sets the task's). 0: no limit.
class TScopedStallLimit {
public:
    explicit TScopedStallLimit(int ASeconds);
    ~TScopedStallLimit();
    TScopedStallLimit(const TScopedStallLimit&) = delete;
    TScopedStallLimit& operator=(const TScopedStallLimit&) = delete;

private:
    int FPrevious;
};

// The speed limit of backups ("Hız limiti"): bytes a second a tool may add
// to the backup file it writes, 0 for none. Set by the owner of the runs from
// the settings before each run.
void SetBackupRateLimit(uint64_t ABytesPerSecond);
uint64_t BackupRateLimit();

// The speed limit on the tools this thread starts while the object lives
// (the engine sets BackupRateLimit for engines whose files this machine's
// tools write; a server writing its own file cannot be held back so).
class TScopedRateLimit {
public:
    explicit TScopedRateLimit(uint64_t ABytesPerSecond);
    ~TScopedRateLimit();
    TScopedRateLimit(const TScopedRateLimit&) = delete;
    TScopedRateLimit& operator=(const TScopedRateLimit&) = delete;

private:
    uint64_t FPrevious;
};

// A file a tool of this thread writes itself, for as long as the object
// lives: its growth counts as the tool's progress.
class TScopedWatchedFile {
public:
    explicit TScopedWatchedFile(const std::string& AFile);
    ~TScopedWatchedFile();
    TScopedWatchedFile(const TScopedWatchedFile&) = delete;
    TScopedWatchedFile& operator=(const TScopedWatchedFile&) = delete;

private:
    std::string FPrevious;
};

// While it lives, what the tools this thread starts read counts as the
// run's progress (TRunProgress's bytes): a restore's tool reading the backup.
class TScopedReadProgress {
public:
    TScopedReadProgress();
    ~TScopedReadProgress();
    TScopedReadProgress(const TScopedReadProgress&) = delete;
    TScopedReadProgress& operator=(const TScopedReadProgress&) = delete;

private:
    bool FPrevious;
};

// Adds the file's size, ATimes over, to the run's expected bytes: what a
// restore's tools will read of the backup (a check, then the restore).
void ExpectRestoreReads(const std::string& AFile, int ATimes);

// While it lives, the tools this thread starts remove what a failed or
// cancelled restore made (platform::ToolCleanupScope): a cancel neither ends
// them nor turns their result into ERunCancelled.
class TScopedToolCleanup {
public:
    TScopedToolCleanup() = default;
    TScopedToolCleanup(const TScopedToolCleanup&) = delete;
    TScopedToolCleanup& operator=(const TScopedToolCleanup&) = delete;

private:
    platform::ToolCleanupScope FScope;
};

// "<tool> <N> dakikadır hiçbir ilerleme göstermedi ..." for a tool ended by the stall limit.
std::string StalledToolText(const std::string& ATool, int ASeconds);

// The run's end when the program was interrupted (Ctrl-C, SIGTERM) and
// ended its tool, and when the user cancelled it.
inline constexpr const char* kInterruptedText =
    "Yedekleme iptal edildi: program kesildi (Ctrl-C ya da SIGTERM); yarım kalan dosya silindi.";
inline constexpr const char* kCancelledText = "Yedekleme iptal edildi; yarım kalan dosya silindi.";

// Raised where a run stops because it was cancelled (platform::CancelTools
// or an interrupt): the run ends as cancelled, not as failed.
class ERunCancelled : public EKestrivoError {
public:
    ERunCancelled();
};
// Asks a server how big what is about to be dumped is, for the progress's
// share: AAsk's answer (bytes, 0 for unknown) is added to the run's expected
// size. A question that fails, or gets no answer within a few seconds,
// changes nothing and fails no backup; only a cancel goes on.
void EstimateDumpSize(const std::function<uint64_t()>& AAsk);
// The number at the start of a client's answer, or 0.
uint64_t LeadingNumber(const std::string& AText);

// Raises ERunCancelled once the run's tools were cancelled: checked before
// each database, so no new one starts.
void ThrowIfCancelled();

struct TToolRun {
    uint32_t ExitCode = 0;
    std::string ErrorText; // the start of its standard error, trimmed
};

// Runs the command line hidden (secrets only in AEnvironment, which only the
// child sees); standard output goes to AOutput (the null device when empty).
// A failure to start raises EKestrivoError with the runner's message; a tool
// that makes no progress for the thread's stall limit is ended and raises
// StalledToolText.
TToolRun RunClientTool(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment,
                       const platform::OutputSink& AOutput = {});

// Raises "<AWhat> (<tool> çıkış kodu: N): <its error text>" when ARun failed.
void RequireToolSuccess(const TToolRun& ARun, const std::string& AWhat, const std::string& ATool);

// Backs up one database (the trimmed list entry) into AFile; raises on failure.
using TDatabaseFileBackup = std::function<void(const std::string& ADatabase, const std::string& AFile)>;

// What an engine adds to the per-database loop: entries it passes over (with
// the warning logged for each), and the message when no entry was left.
struct TDatabaseLoopRules {
    std::function<bool(const std::string& ADatabase)> Skip;
    std::string SkipWarning;
    std::string NothingLeft = "Yedeklenecek veritabanı bulunamadı.";
};

// The run of one task for the engines with a client program: into the target
// folder, or into the subfolder "<task>_<timestamp>" when the list has more
// than one entry; one file "<task>_<database>_<timestamp>.<AExtension>" per
// non-blank entry, in list order. ABackup writes and checks "<file>.part"; it
// is renamed to the file only then, so no cut or unchecked file ever carries
// a backup's name. A database that fails leaves no file of its own and ends
// the run (the earlier files stay); one whose tool wrote nothing fails too. Sets AResult.BackupFilePath
// (the last file, or the subfolder) and adds every file's size to BackupSize.
void BackupEachDatabase(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                        const std::string& ATimestamp, const std::string& AExtension,
                        const TDatabaseFileBackup& ABackup, const TDatabaseLoopRules& ARules = {});

// Puts the digests an engine took while it checked its files (by database)
// on the result's files that have none yet, so the journal reads no file
// twice.
void AddCheckedDigests(TBackupResult& AResult, const std::map<std::string, std::string>& ADigests);

// What a backup file is called while it is written and checked.
inline constexpr const char* kPartSuffix = ".part";
std::string PartFileName(const std::string& AFile);

// Gives a written and checked file its final name, open to its owner alone
// (0600 where the program owns it). A missing or empty file
// raises NoBackupWrittenText, a failed rename its own message.
void CommitPartFile(const std::string& APart, const std::string& AFile);
std::string NoBackupWrittenText(const std::string& AFile);

// A path no client can take for one of its options: one that begins with
// "-" gets the current folder before it ("-x" -> "./-x"), the same file.
std::string NonOptionPath(const std::string& APath);

// Removes a file without raising (a partial backup that must not stay).
void RemovePartialFile(const std::string& AFile);

// A client's standard output, at most ALimit bytes; a failure raises
// "<AWhat> (<tool> çıkış kodu: N): <its error text>".
std::string AskClientTool(const TToolCommand& ACommand, const std::string& AWhat, const std::string& ATool,
                          size_t ALimit = 1024 * 1024);

// A test restore's verdict on the user tables a client counted in the
// source and in the restored copy (its output, a whole number each): "<n>
// tablo" when they agree; raises EKestrivoError saying how they differ, or
// that an answer was no count.
std::string CompareTableCounts(const std::string& ASource, const std::string& ARestored);

// The trimmed, non-empty lines of a client's output.
std::vector<std::string> OutputLines(const std::string& AText);

// A file that hands a tool what must not stand on its command line (a
// log-on, a script holding one), gone when the object goes. Readable by its
// owner alone from the first byte: where the system has files in memory
// alone (Linux) and AInMemory allows it, one of those; otherwise a file
// "kestrivo-<GUID>.<AEnding>" in the program's owner-only PrivateToolFolder,
// where a killed run's file waits for RemoveStalePrivateToolFiles. A tool
// that insists on a file ending (sqlplus adds ".sql" to a name without one)
// gets the disk file. Raises EKestrivoError with the reason.
class TPrivateToolFile {
public:
    TPrivateToolFile(const std::string& AText, const std::string& AEnding, bool AInMemory = true);
    ~TPrivateToolFile();
    TPrivateToolFile(const TPrivateToolFile&) = delete;
    TPrivateToolFile& operator=(const TPrivateToolFile&) = delete;
    const std::string& Path() const { return FFile; }

private:
    std::shared_ptr<void> FMemory;
    std::string FFile;
};

// An empty owner-only file "kestrivo-<GUID>.rst" in PrivateToolFolder for
// what a restore unpacks or fetches (a backup holds all of a shop's data),
// removed when the object goes; one a killed run left goes with
// RemoveStalePrivateToolFiles. Raises EKestrivoError with the reason.
class TPrivateWorkFile {
public:
    TPrivateWorkFile();
    ~TPrivateWorkFile();
    TPrivateWorkFile(const TPrivateWorkFile&) = delete;
    TPrivateWorkFile& operator=(const TPrivateWorkFile&) = delete;
    const std::string& Path() const { return FFile; }

private:
    std::string FFile;
};

// Unpacks the gzip file AFrom into AFile (replacing what it holds), read in
// full so that a damaged file fails; each piece of the plain content also
// goes to AEach when given. Raises EKestrivoError with the reason.
void GunzipToFile(const std::string& AFrom, const std::string& AFile,
                  const std::function<void(const char*, size_t)>& AEach = {});

// "Config/Temp" of the base folder, owner-only.
std::filesystem::path PrivateToolFolder();
// Removes the files of TPrivateToolFile and TPrivateWorkFile, and the test
// restores' scratch Firebird databases ("kestrivo-*.fdb"), a killed run left
// (call under the guard).
void RemoveStalePrivateToolFiles();

// The program AStem (see FindClientTool), or raises ToolNotFoundText.
std::string RequireClientTool(const std::string& AStem, const std::string& AProduct,
                              const std::vector<std::string>& AFirstFolders = {});
