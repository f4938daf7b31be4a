/*
 * Runs the databases' client programs as hidden child processes and builds the per-database backup
 * loop on top of them. BackupEachDatabase hands a callback the name of a part file and renames
 * that file once the callback has returned and the file is not empty. RunClientTool takes its
 * stall limit, speed limit, watched file and read counting from thread-local values, which the
 * scoped classes set and put back, so those objects must live on the thread that starts the tool.
 * A cancel surfaces as ERunCancelled, apart from tools run for cleanup.
 */
#include "backup/ClientTool.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "backup/GzipFile.h"
#include "backup/RunProgress.h"
#include "backup/TaskEditorLogic.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/MemoryFile.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The program in AFolder, when it is there; folders that are no usable path
// (quotes around a PATH entry, for example) are passed over.
std::string ToolIn(const std::string& AFolder, const std::string& AFileName) {
    if (AFolder.empty() || !platform::IsValidPathText(AFolder)) {
        return std::string();
    }
    // A missing file or unreadable folder makes the error_code overload answer false; the catch is
    // for the path conversions and the join, which can still throw.
    try {
        fs::path candidate = PathFromUtf8(AFolder) / PathFromUtf8(AFileName);
        std::error_code ec;
        return fs::is_regular_file(candidate, ec) ? PathToUtf8(candidate) : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

std::string QuoteCommandArgument(const std::string& AText) {
    std::string out = "\"";
    size_t i = 0;
    while (i < AText.size()) {
        size_t run = 0;
        while (i + run < AText.size() && AText[i + run] == '\\') {
            ++run;
        }
        if (run > 0) {
            // Backslashes count double only before a quote, ours at the end
            // included.
            bool beforeQuote = i + run == AText.size() || AText[i + run] == '"';
            out.append(beforeQuote ? run * 2 : run, '\\');
            // Only the run is consumed here; a quote after it is escaped by the next pass, so its
            // own backslash comes on top of the doubled ones.
            i += run;
            continue;
        }
        if (AText[i] == '"') {
            out += "\\\"";
        } else {
            out += AText[i];
        }
        ++i;
    }
    out += '"';
    return out;
}

// Empty PATH entries need no filter here, since ToolIn answers them with an empty string. A folder
// named both in AFirstFolders and in PATH yields its program twice; duplicates are not removed.
std::vector<std::string> ClientToolCandidatesIn(const std::string& AStem,
                                                const std::vector<std::string>& AFirstFolders,
                                                const std::string& APathValue) {
    const std::string fileName = platform::ExecutableFileName(AStem);
    std::vector<std::string> folders = AFirstFolders;
    for (const std::string& entry : SplitString(APathValue, std::string(1, platform::PathListSeparator()))) {
        folders.push_back(entry);
    }
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::string tool = ToolIn(folder, fileName);
        if (!tool.empty()) {
            found.push_back(tool);
        }
    }
    return found;
}

std::string FindClientToolIn(const std::string& AStem, const std::vector<std::string>& AFirstFolders,
                             const std::string& APathValue) {
    std::vector<std::string> found = ClientToolCandidatesIn(AStem, AFirstFolders, APathValue);
    return found.empty() ? std::string() : found.front();
}

// An unset PATH counts as an empty one, so AFirstFolders are still searched.
std::string FindClientTool(const std::string& AStem, const std::vector<std::string>& AFirstFolders) {
    return FindClientToolIn(AStem, AFirstFolders, platform::GetEnv("PATH").value_or(std::string()));
}

std::string RequireClientTool(const std::string& AStem, const std::string& AProduct,
                              const std::vector<std::string>& AFirstFolders) {
    std::string path = FindClientTool(AStem, AFirstFolders);
    if (path.empty()) {
        throw EKestrivoError(ToolNotFoundText(AStem, AProduct));
    }
    return path;
}

// With UseWindowsAuth the user name and password keep their defaults, so a log-on left over in the
// dialog's fields does not reach the client.
TConnectionInfo CatalogConnectionInfo(const TDatabaseConnection& AConnection) {
    TConnectionInfo info;
    info.Host = AConnection.Server;
    info.Port = AConnection.Port;
    if (!AConnection.UseWindowsAuth) {
        info.Username = AConnection.Username;
        info.Password = AConnection.Password;
    }
    info.DatabaseName = AConnection.Database;
    return info;
}

std::vector<std::string> ServerToolFolders(const TConnectionInfo& AConnection) {
    return platform::ServiceProgramFolders(Trim(AConnection.ServiceName));
}

std::string ToolNotFoundText(const std::string& ATool, const std::string& AProduct) {
    return ATool + " bulunamadı. " + AProduct + " kurulu olmalı.";
}

namespace {

// These four belong to the thread: runs on different threads do not disturb each other, but a tool
// started from a helper thread sees the defaults, not the values of the run that began it.
thread_local int GStallSeconds = 0;
thread_local std::string GWatchedFile;
thread_local uint64_t GRateLimit = 0;
thread_local bool GReadProgress = false;
// Shared by all threads and therefore atomic. It has no effect on a tool by itself; a
// TScopedRateLimit must carry the value into GRateLimit.
std::atomic<uint64_t> GBackupRateLimit{0};

// How long a question to a server may go without an answer.
constexpr int kQuestionStallSeconds = 3 * kConnectTimeoutSeconds;

// A file that does not exist yet, or cannot be read, counts as 0 bytes, so a watch may begin
// before the tool has created its file.
uint64_t FileSizeNow(const std::string& AFile) {
    std::error_code ec;
    uintmax_t size = fs::file_size(PathFromUtf8(AFile), ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// The program's name as a message shows it: "pg_dump", not its whole path.
std::string ToolName(const std::string& ACommandLine) {
    std::vector<std::string> args = platform::SplitCommandLine(ACommandLine);
    if (args.empty()) {
        return "Komut";
    }
    // A path such as /usr/bin/pg_dump is cut to "pg_dump". If the conversion throws, the raw first
    // argument serves, so that building the error message does not replace the error.
    try {
        return PathToUtf8(PathFromUtf8(args[0]).stem());
    } catch (const std::exception&) {
        return args[0];
    }
}

} // namespace

// The constructor remembers the value it replaces, so these guards nest: with 600 outside and 10
// inside, the end of the inner one brings back 600. They must end in reverse order on the thread
// that made them, as local variables do. The other scoped classes below work the same way.
TScopedStallLimit::TScopedStallLimit(int ASeconds) : FPrevious(GStallSeconds) {
    GStallSeconds = ASeconds;
}

TScopedStallLimit::~TScopedStallLimit() {
    GStallSeconds = FPrevious;
}

void SetBackupRateLimit(uint64_t ABytesPerSecond) {
    GBackupRateLimit = ABytesPerSecond;
}

uint64_t BackupRateLimit() {
    return GBackupRateLimit.load();
}

TScopedRateLimit::TScopedRateLimit(uint64_t ABytesPerSecond) : FPrevious(GRateLimit) {
    GRateLimit = ABytesPerSecond;
}

TScopedRateLimit::~TScopedRateLimit() {
    GRateLimit = FPrevious;
}

TScopedWatchedFile::TScopedWatchedFile(const std::string& AFile) : FPrevious(GWatchedFile) {
    GWatchedFile = AFile;
}

TScopedWatchedFile::~TScopedWatchedFile() {
    GWatchedFile = FPrevious;
}

TScopedReadProgress::TScopedReadProgress() : FPrevious(GReadProgress) {
    GReadProgress = true;
}

TScopedReadProgress::~TScopedReadProgress() {
    GReadProgress = FPrevious;
}

// A backup of 1000 bytes read twice adds 2000. A negative ATimes counts as 0, which keeps the cast
// to unsigned from producing a huge number, and a file that cannot be measured adds nothing.
void ExpectRestoreReads(const std::string& AFile, int ATimes) {
    TRunProgress::Current().AddExpected(FileSizeNow(AFile) * static_cast<uint64_t>(std::max(ATimes, 0)));
}

// Whole minutes are shown as minutes, everything else as seconds: 600 gives "10 dakika", 90 gives
// "90 saniye".
std::string StalledToolText(const std::string& ATool, int ASeconds) {
    const std::string span =
        ASeconds % 60 == 0 ? std::to_string(ASeconds / 60) + " dakika" : std::to_string(ASeconds) + " saniye";
    return ATool + " " + span +
           " boyunca hiçbir ilerleme göstermedi (sunucu yanıt vermiyor ya da bağlantı takıldı); işlem "
           "durduruldu. Bu süre görevin \"takılma süresi\" ayarıdır.";
}

// The text is chosen when the exception is made: an interrupt of the program reads differently
// from a cancel by the user, though both are handled as the same type.
ERunCancelled::ERunCancelled()
    : EKestrivoError(platform::InterruptRequested() ? kInterruptedText : kCancelledText) {}

void ThrowIfCancelled() {
    if (platform::ToolsCancelled()) {
        throw ERunCancelled();
    }
}

// The short limit replaces the run's own only for the question and is put back on return. As it is
// not 0, AskClientTool keeps it instead of setting its longer one.
void EstimateDumpSize(const std::function<uint64_t()>& AAsk) {
    TScopedStallLimit limit(kConnectTimeoutSeconds);
    try {
        if (const uint64_t bytes = AAsk(); bytes > 0) {
            TRunProgress::Current().AddExpected(bytes);
        }
    } catch (const ERunCancelled&) {
        // ERunCancelled is a std::exception too, so this handler has to stand before the general
        // one, or a cancel would be swallowed and the dump would start.
        throw;
    } catch (const std::exception&) {
        // a share is a nicety; the dump itself says what is wrong, if anything
    }
}

// Both answers are checked before they are compared, so an empty or garbled answer raises and
// cannot pass as a count. "12" with a line end and "12" give "12 tablo"; "12" and "11" raise with
// both numbers.
std::string CompareTableCounts(const std::string& ASource, const std::string& ARestored) {
    auto count = [](const std::string& AText, const char* AWhere) {
        const std::string text = Trim(AText);
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            throw EKestrivoError(std::string(AWhere) + " tablo sayısı okunamadı: \"" + text + "\"");
        }
        // At most nine digits get here, so the largest value, 999999999, fits even a 32-bit
        // unsigned long and stoul cannot overflow.
        return std::stoul(text);
    };
    const unsigned long source = count(ASource, "Kaynak veritabanının");
    const unsigned long restored = count(ARestored, "Geri yüklenen veritabanının");
    if (source != restored) {
        throw EKestrivoError("tablo sayısı farklı: kaynakta " + std::to_string(source) +
                             ", geri yüklenen kopyada " + std::to_string(restored) + " tablo");
    }
    return std::to_string(restored) + " tablo";
}

// Reading stops at the first character that is no digit: "2048 kB" gives 2048, "-5" and an empty
// text give 0. The cap of 19 digits keeps the value below the limit of uint64_t, so a longer
// number is cut to its first 19 digits instead of wrapping round.
uint64_t LeadingNumber(const std::string& AText) {
    const std::string text = Trim(AText);
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && i < 19 && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return i == 0 ? 0 : value;
}

// A nonzero exit code is returned, not raised; callers pass the result to RequireToolSuccess.
// Exceptions other than EKestrivoError are turned into one, so callers need to handle a single
// family of errors.
TToolRun RunClientTool(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment,
                       const platform::OutputSink& AOutput) {
    platform::CapturedRun captured;
    // A cleanup's tool ends as it ends, cancel or not.
    const bool cleanup = platform::ToolCleanupScope::Active();
    uint64_t read = 0;
    try {
        platform::StallWatch watch;
        if (GReadProgress) {
            // ABytes is taken as a running total, and only its growth is added: reports of 100 and
            // then 250 add 100 and 150. A total that repeats or falls adds nothing.
            watch.reads = [&read](uint64_t ABytes) {
                if (ABytes > read) {
                    TRunProgress::Current().AddStreamBytes(ABytes - read);
                    read = ABytes;
                }
            };
        }
        watch.limit = std::chrono::seconds(GStallSeconds);
        if (!GWatchedFile.empty()) {
            // The name is copied into the callback. A thread-local read inside it would give the
            // value of whichever thread makes the call.
            watch.progress = [file = GWatchedFile] { return FileSizeNow(file); };
            // The limit counts what reaches the backup file: a tool reading a
            // finished file back adds nothing to it and is never held.
            watch.bytesPerSecond = GRateLimit;
        }
        captured =
            platform::RunHiddenProcessWatched(ACommandLine, AEnvironment, AOutput, kToolErrorLimit, watch);
    } catch (const platform::ProcessStalled&) {
        // A cancel goes before a stall: if both happened, the run ends as cancelled. Exceptions
        // thrown in this handler leave the function directly and do not pass through the handlers
        // below.
        if (!cleanup) {
            ThrowIfCancelled();
        }
        throw EKestrivoError(StalledToolText(ToolName(ACommandLine), GStallSeconds));
    } catch (const EKestrivoError&) {
        // Passed on as it is, because the general handler below would rebuild it as a plain
        // EKestrivoError and lose a derived type.
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what());
    }
    if (!cleanup) {
        // Checked before the exit code is handed out, since the caller would otherwise report a
        // failed tool.
        ThrowIfCancelled(); // the tool was ended by the cancel, not by its own fault
    }
    return TToolRun{captured.exitCode, Trim(captured.errorText)};
}

namespace {

// Lines the tools write on standard error that are no error: progress
// chatter and warnings about options; a message that began with them hid
// the line with the reason ("Got errno 28 on write").
bool IsToolChatter(const std::string& ALine) {
    static const char* const kChatter[] = {
        "sending REPLCONF",
        "SYNC sent to master",
        "Transfer finished",
        "SYNC with master",
    };
    // These are compared with the start of the line only; the timeout names below may stand
    // anywhere in it.
    for (const char* start : kChatter) {
        if (StartsWith(ALine, start)) {
            return true;
        }
    }
    // mariadb-dump 10.11 warns about the connect timeout it does not know.
    return ALine.find("connect-timeout") != std::string::npos ||
           ALine.find("connect_timeout") != std::string::npos;
}

// If every line is chatter, the whole text is kept after all, so that a failed tool's message does
// not lose the only words it had.
std::string ToolErrorLines(const std::string& AErrorText) {
    std::string kept;
    for (const std::string& line : OutputLines(AErrorText)) {
        if (!IsToolChatter(line)) {
            kept += (kept.empty() ? "" : "\n") + line;
        }
    }
    return kept.empty() ? Trim(AErrorText) : kept;
}

} // namespace

// Exit code 0 is the only success, whatever the tool wrote on standard error. Without any error
// text the message ends after the exit code, with no colon.
void RequireToolSuccess(const TToolRun& ARun, const std::string& AWhat, const std::string& ATool) {
    if (ARun.ExitCode == 0) {
        return;
    }
    std::string message = AWhat + " (" + ATool + " çıkış kodu: " + std::to_string(ARun.ExitCode) + ")";
    const std::string reason = ToolErrorLines(ARun.ErrorText);
    if (!reason.empty()) {
        message += ": " + reason;
    }
    throw EKestrivoError(message);
}

std::string AskClientTool(const TToolCommand& ACommand, const std::string& AWhat, const std::string& ATool,
                          size_t ALimit) {
    // A question (a list, a check) answers at once or not at all: where no
    // run set a limit, a server that never answers must not hold the
    // connection dialog for ever.
    std::optional<TScopedStallLimit> limit;
    // A limit already set on this thread stays in force, be it shorter or longer.
    if (GStallSeconds == 0) {
        limit.emplace(kQuestionStallSeconds);
    }
    std::string output;
    TToolRun run =
        RunClientTool(ACommand.CommandLine, ACommand.Environment, [&](const char* AData, size_t ASize) {
            // Output past ALimit is dropped without an error, and the tool still runs on to its
            // exit code. With a limit of 10, pieces of 6 and 8 bytes leave 6 and then 4.
            if (output.size() < ALimit) {
                output.append(AData, std::min(ASize, ALimit - output.size()));
            }
        });
    RequireToolSuccess(run, AWhat, ATool);
    return output;
}

// Blank lines vanish and indentation is lost, so a line's position here need not match its
// position in the output.
std::vector<std::string> OutputLines(const std::string& AText) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitString(AText, "\n")) {
        std::string trimmed = Trim(line); // also drops the CR of CR LF lines
        if (!trimmed.empty()) {
            lines.push_back(trimmed);
        }
    }
    return lines;
}

// Only a relative path can begin with "-", which is why the current folder can be put before it
// without naming another file.
std::string NonOptionPath(const std::string& APath) {
    if (APath.empty() || APath[0] != '-') {
        return APath;
    }
    return PathToUtf8(fs::path(".") / PathFromUtf8(APath));
}

// A file that is already gone is no error. Destructors and failure handlers rely on this function
// not throwing, so the path conversion stands inside the try as well.
void RemovePartialFile(const std::string& AFile) {
    try {
        std::error_code ec;
        fs::remove(PathFromUtf8(AFile), ec);
    } catch (const std::exception&) {
        // nothing more can be done; the run's own error is the one to report
    }
}

std::string PartFileName(const std::string& AFile) {
    return AFile + kPartSuffix;
}

// The order matters: size first, so an empty file does not get the final name; then the
// permissions, so the file is already restricted when it appears under that name. A failure to set
// them is not reported, because the rename overwrites ec.
void CommitPartFile(const std::string& APart, const std::string& AFile) {
    const fs::path part = PathFromUtf8(APart);
    std::error_code ec;
    // A tool that exits 0 without writing (a server that wrote elsewhere, a
    // stand-in) has made no backup.
    const uintmax_t size = fs::file_size(part, ec);
    if (ec || size == 0) {
        throw EKestrivoError(NoBackupWrittenText(AFile));
    }
    // A dump holds all of the shop's data: its owner's alone. A file the
    // server wrote under its own account stays as the server made it.
    fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(part, PathFromUtf8(AFile), ec);
    if (ec) {
        throw EKestrivoError("Yedek dosyası son adına taşınamadı: " + AFile + ": " + ec.message());
    }
}

std::string NoBackupWrittenText(const std::string& AFile) {
    return "Yedek dosyası oluşturulmadı ya da boş: " + AFile;
}

// Databases run one after another, and the first failure or cancel leaves by exception with
// AResult filled so far: finished ones as Success, the failed one as Failure, the rest as NotRun.
// The caller's AResult must therefore outlive the exception if the outcomes are to be shown.
void BackupEachDatabase(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                        const std::string& ATimestamp, const std::string& AExtension,
                        const TDatabaseFileBackup& ABackup, const TDatabaseLoopRules& ARules) {
    const TSortedStringList& databases = ATask.DatabaseList();
    // Counts the list's raw entries, before blank ones are passed over.
    const bool inSubfolder = databases.Count() > 1;
    fs::path outputFolder = RunOutputFolder(ATask, ATargetFolder, ATimestamp);
    // Every entry is listed up front as not run, so a failure that ends the
    // run still shows which databases were never reached.
    const size_t first = AResult.Databases.size();
    for (const std::string& entry : databases) {
        if (std::string name = Trim(entry); !name.empty()) {
            AResult.Databases.push_back({name, TDatabaseOutcome::NotRun, {}});
        }
    }
    int backedUp = 0;
    for (size_t i = first; i < AResult.Databases.size(); ++i) {
        // Both references point into the vector, so nothing may add to AResult.Databases while the
        // loop runs; growth could move the elements and leave them dangling.
        TDatabaseRun& database = AResult.Databases[i];
        const std::string& name = database.Name;
        // Stands outside the try, so a cancel noticed here leaves this database as NotRun and not
        // as Failure.
        ThrowIfCancelled();
        // An empty Skip means that no entry is passed over. A skipped one does not end the run,
        // but it does not count as backed up either.
        if (ARules.Skip && ARules.Skip(name)) {
            LogWarning(backup_text::kCategory, ARules.SkipWarning);
            database.Outcome = TDatabaseOutcome::Skipped;
            database.Error = ARules.SkipWarning;
            continue;
        }
        std::string file = PathToUtf8(
            outputFolder / PathFromUtf8(BuildBackupFileName(ATask.TaskName(), name, ATimestamp, AExtension)));
        LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
        // Written and checked under a name no one takes for a backup; only a
        // file that passed its check gets the real name.
        const std::string part = PartFileName(file);
        try {
            CreateBackupFile(ATask, part);
            // Lives only inside the try block, so the previous watched file is back before a
            // handler removes the part file.
            TScopedWatchedFile watched(part);
            // The position counts from 1 within this run and includes skipped entries: if the
            // first of three is skipped, the next one reports 2.
            TRunProgress::Current().BeginDatabase(i - first + 1, name, part);
            ABackup(name, part);
            TRunProgress::Current().EndDatabase();
            // Kept inside the try so that an empty file or a failed rename is handled like a
            // failed backup: the part file goes and the database is marked.
            CommitPartFile(part, file);
        } catch (const std::exception& e) {
            TRunProgress::Current().EndDatabase();
            RemovePartialFile(part);
            database.Outcome = TDatabaseOutcome::Failure;
            database.Error = e.what();
            throw;
        } catch (...) {
            // For exceptions not derived from std::exception: the cleanup is the same, but there
            // is no text to store in Error.
            TRunProgress::Current().EndDatabase();
            RemovePartialFile(part);
            database.Outcome = TDatabaseOutcome::Failure;
            throw;
        }
        database.Outcome = TDatabaseOutcome::Success;
        AResult.BackupFilePath = file;
        ++backedUp;
        AddBackupFileSize(AResult, file, name);
    }
    // Reached with 0 only when the list was blank or every entry was skipped, since a failure has
    // already left the loop.
    if (backedUp == 0) {
        throw EKestrivoError(ARules.NothingLeft);
    }
    // With several entries the result names the run's folder, replacing the last file's path set
    // in the loop.
    if (inSubfolder) {
        AResult.BackupFilePath = PathToUtf8(outputFolder);
    }
}

// The database name must match exactly. A digest already present is kept, and a file without a
// match stays without one.
void AddCheckedDigests(TBackupResult& AResult, const std::map<std::string, std::string>& ADigests) {
    for (TBackupFileRecord& file : AResult.Files) {
        const auto digest = ADigests.find(file.Database);
        if (digest != ADigests.end() && file.Sha256.empty()) {
            file.Sha256 = digest->second;
        }
    }
}

namespace {

// The endings TPrivateToolFile gives its disk files; no other file of that folder is touched.
bool IsPrivateToolFileName(const std::string& AName) {
    // ".rst.part": a restore's download a killed run left half written;
    // ".fdb": a test restore's scratch Firebird database.
    for (const char* ending : {".par", ".sql", ".clp", ".rst", ".rst.part", ".rst.kestrivo-part", ".fdb"}) {
        // The size test asks for at least one character between the nine of the prefix and the
        // ending, so a bare prefix with ".sql" does not match. A new ending passed to
        // TPrivateToolFile needs an entry in this list, or a killed run's file would stay.
        if (StartsWith(AName, "kestrivo-") && AName.size() > 9 + std::string_view(ending).size() &&
            EndsWith(AName, ending)) {
            return true;
        }
    }
    return false;
}

} // namespace

fs::path PrivateToolFolder() {
    return PathFromUtf8(GetAppPath("Config\\Temp"));
}

TPrivateToolFile::TPrivateToolFile(const std::string& AText, const std::string& AEnding, bool AInMemory) {
    try {
        if (AInMemory && platform::TMemoryFile::Supported()) {
            // The shared_ptr<void> member remembers how to destroy a TMemoryFile, so the header
            // can do without that type. The memory file lives as long as this object, and so must
            // the tool's use of Path().
            auto memory = std::make_shared<platform::TMemoryFile>(AText);
            FFile = memory->Path();
            FMemory = memory;
            return;
        }
        const fs::path folder = PrivateToolFolder();
        platform::CreatePrivateFolders(folder);
        // Skips the first character of the GUID text and takes the 36 after it, the length of a
        // GUID without braces. The fresh GUID keeps parallel runs from sharing a name.
        const fs::path file =
            folder / PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + "." + AEnding);
        platform::WriteFileAtomically(file, AText, true);
        FFile = PathToUtf8(file);
    } catch (const EKestrivoError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what());
    }
}

// A memory file goes with FMemory; only a disk file has to be removed by its path. The tool must
// have finished reading by then.
TPrivateToolFile::~TPrivateToolFile() {
    if (!FMemory) {
        RemovePartialFile(FFile);
    }
}

// The file is created empty at once, so whoever fills it later opens an existing file with its
// restricted mode instead of making a new one with default rights.
TPrivateWorkFile::TPrivateWorkFile() {
    try {
        const fs::path folder = PrivateToolFolder();
        platform::CreatePrivateFolders(folder);
        const fs::path file =
            folder / PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".rst");
        platform::WriteFileAtomically(file, std::string(), true);
        FFile = PathToUtf8(file);
    } catch (const EKestrivoError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError(e.what());
    }
}

TPrivateWorkFile::~TPrivateWorkFile() {
    RemovePartialFile(FFile);
}

// On any failure AFile keeps what was written so far; removing it is up to its owner, such as a
// TPrivateWorkFile.
void GunzipToFile(const std::string& AFrom, const std::string& AFile,
                  const std::function<void(const char*, size_t)>& AEach) {
    // The file exists already, owner-only; opening it keeps that mode.
    std::ofstream out(PathFromUtf8(AFile), std::ios::binary | std::ios::trunc);
    if (!out) {
        throw EKestrivoError("Geçici dosya açılamadı: " + AFile);
    }
    ReadGzipFile(AFrom, [&](const char* AData, size_t ASize) {
        // Asked for every piece, so a cancel takes effect in the middle of a large file; the
        // exception ends the reading.
        ThrowIfCancelled();
        out.write(AData, static_cast<std::streamsize>(ASize));
        if (!out) {
            throw EKestrivoError("Geçici dosyaya yazılamadı (disk dolu olabilir): " + AFile);
        }
        // AEach comes after the write check, so it does not see a piece whose write was reported
        // as failed.
        if (AEach) {
            AEach(AData, ASize);
        }
    });
    // Closing flushes what the stream still buffers, so a full disk may show up only now. Without
    // the check after it, a cut file would pass as complete.
    out.close();
    if (!out) {
        throw EKestrivoError("Geçici dosyaya yazılamadı (disk dolu olabilir): " + AFile);
    }
}

// Names are collected first and removed afterwards, so the folder does not change while it is
// being listed. A missing folder gives an empty list. Files of a run still at work match the same
// names, hence the need for the guard.
void RemoveStalePrivateToolFiles() {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(PrivateToolFolder(), ec)) {
        if (IsPrivateToolFileName(PathToUtf8(entry.path().filename()))) {
            stale.push_back(entry.path());
        }
    }
    for (const fs::path& file : stale) {
        // The error is ignored for each file, so one that cannot be removed does not keep the
        // others from going.
        fs::remove(file, ec);
    }
}
