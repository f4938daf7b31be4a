/*
 * Backs up Oracle schemas, or a whole database, with Data Pump's expdp, after sqlplus has settled
 * which server-side directory the dump goes to. BackupOracle drives the run: it builds the
 * parameters once to check the names, lets PrepareDirectory choose the directory, builds them
 * again for that directory, then runs expdp and judges it by exit code and log. The connect
 * identifier feeds the log-on, which goes into the sqlplus scripts and the parameter file alike.
 * The dump keeps a partial name until the log is accepted. One dump holds everything the task
 * lists, so its entries share one outcome.
 */
#include "backup/OracleBackup.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "backup/ClientTool.h"
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/SystemInfo.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "Oracle istemcisi (Data Pump ve SQL*Plus)";
const char* const SExportFailed = "Oracle dışa aktarımı (Data Pump) başarısız oldu";
const char* const SDirectoryFailed = "Oracle dizin nesnesi hazırlanamadı";
const char* const SNoSchema = "Yedeklenecek Oracle şeması bulunamadı.";
// Compared without regard to ASCII case, so "full" in a task's list asks for the whole database
// too.
const char* const SFullDatabase = "FULL";

// True for a letter followed by letters, digits, "_", "$" or "#". An empty name is not plain. The
// casts to unsigned char matter: a UTF-8 byte can be a negative char, which the cctype functions
// must not be given.
bool IsPlainOracleName(const std::string& AName) {
    if (AName.empty() || !std::isalpha(static_cast<unsigned char>(AName[0]))) {
        return false;
    }
    for (char c : AName) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '_' || c == '$' || c == '#')) {
            return false;
        }
    }
    return true;
}

// A double quote would end a quoted name or password early, and a line break would end the script
// or parameter line that holds it.
bool HasQuoteOrBreak(const std::string& AText) {
    return AText.find_first_of("\"\r\n") != std::string::npos;
}

// A name as Oracle reads it: a plain one is upper-cased by Oracle, as typed
// at its own prompt; any other keeps its letters in double quotes.
std::string OracleName(const std::string& AName, const std::string& AWhat) {
    // Checked before the plain test, so the caller's label AWhat reaches the message. Past this
    // point HR stays HR, while My App becomes "My App" with its quotes.
    if (HasQuoteOrBreak(AName)) {
        throw EKestrivoError(AWhat + " çift tırnak (\") ya da satır sonu içeremez: " + AName);
    }
    return IsPlainOracleName(AName) ? AName : "\"" + AName + "\"";
}

// A blank host counts as local. Any other spelling, such as the machine's own name, counts as
// remote and so gets a "//" identifier even without a service.
bool IsLocalHost(const std::string& AHost) {
    return AHost.empty() || AHost == "." || SameTextAscii(AHost, "localhost") || AHost == "127.0.0.1";
}

// Host and service names travel unquoted in the connect identifier.
void RequireConnectText(const std::string& AText, const std::string& AWhat) {
    for (char c : AText) {
        auto u = static_cast<unsigned char>(c);
        // The colon and square brackets let an IPv6 address through. A blank, "/", "@" or quote is
        // refused, since it would change how the identifier is split up. An empty text passes.
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']' ||
              c == '$' || c == '#')) {
            throw EKestrivoError(AWhat + " geçersiz karakter içeriyor: " + AText);
        }
    }
}

// The bin folder of ORACLE_HOME goes after the folders derived from the connection; a blank
// variable adds nothing.
std::vector<std::string> OracleToolFolders(const TConnectionInfo& AConnection) {
    std::vector<std::string> folders = ServerToolFolders(AConnection);
    if (auto home = platform::GetEnv("ORACLE_HOME"); home && !Trim(*home).empty()) {
        folders.push_back(PathToUtf8(PathFromUtf8(Trim(*home)) / "bin"));
    }
    return folders;
}

// The settings leave bare values in the output: no headings, row counts or page breaks, and lines
// wide enough to keep a folder path whole. The WHENEVER lines turn a failed statement into exit
// code 1, so nothing after it runs, the success marker included.
std::string SqlPlusStart() {
    // Substitution off, so an "&" in a password or a folder is taken as it stands.
    return "SET DEFINE OFF\nSET HEADING OFF\nSET FEEDBACK OFF\nSET PAGESIZE 0\nSET LINESIZE 4000\n"
           "SET TRIMOUT ON\nWHENEVER SQLERROR EXIT 1\nWHENEVER OSERROR EXIT 1\n";
}

// The lines of a tool's output that carry Oracle's errors.
std::vector<std::string> OracleErrorLines(const std::string& AText) {
    std::vector<std::string> lines;
    for (const std::string& line : OutputLines(AText)) {
        // The prefix must open the line, so an error code quoted in the middle of a sentence is
        // not taken for an error.
        if (StartsWith(line, "ORA-") || StartsWith(line, "UDE-") || StartsWith(line, "SP2-") ||
            StartsWith(line, "LRM-")) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& ALines) {
    std::string text;
    for (const std::string& line : ALines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

struct TSqlPlusAnswer {
    bool Ok = false;
    std::string Output;
};

// Runs a script through sqlplus; Ok when it exited 0, printed AMarker and no Oracle error.
TSqlPlusAnswer RunSqlPlus(const std::string& ASqlPlus, const std::string& AScript,
                          const std::string& AMarker) {
    // sqlplus adds ".sql" to a script name without an ending: a file on disk, owner-only.
    TPrivateToolFile script(AScript, "sql", false);
    TSqlPlusAnswer answer;
    // /NOLOG starts sqlplus unconnected and the script's own CONNECT logs on, which keeps the
    // password off the command line. -S drops the banner and -L stops it from asking again after a
    // refused log-on.
    TToolRun run = RunClientTool(QuoteCommandArgument(ASqlPlus) + " -S -L /NOLOG " +
                                     QuoteCommandArgument("@" + script.Path()),
                                 {}, [&](const char* AData, size_t ASize) {
                                     // Output past about 64 KB is read but dropped, so memory
                                     // stays bounded while the tool can still finish.
                                     if (answer.Output.size() < 64 * 1024) {
                                         answer.Output.append(AData, ASize);
                                     }
                                 });
    // The line break puts the first line of the error text at the start of a line, where
    // OracleErrorLines looks for its prefix.
    answer.Output += "\n" + run.ErrorText;
    // The exit code alone is not enough: errors of SQL*Plus's own commands (SP2-) do not trigger
    // WHENEVER SQLERROR. The marker proves that the script got as far as its result.
    answer.Ok = run.ExitCode == 0 && OracleErrorLines(answer.Output).empty() &&
                answer.Output.find(AMarker) != std::string::npos;
    return answer;
}

// Prefers the Oracle error lines and falls back to the whole trimmed output, so a message still
// says something when no known prefix was found.
std::string ToolText(const std::string& AOutput) {
    std::vector<std::string> errors = OracleErrorLines(AOutput);
    return errors.empty() ? Trim(AOutput) : JoinLines(errors);
}

// Where Data Pump writes: KESTRIVO_DIR on the folder, or DATA_PUMP_DIR's own folder.
struct TDumpDirectory {
    std::string Name;
    std::string Folder;
};

// Returns the directory object's name for expdp together with the folder behind it, where the
// caller then looks for the dump and the log. Creating a directory object does not check that the
// folder exists, so a wrong folder shows up only when expdp runs.
TDumpDirectory PrepareDirectory(const std::string& ASqlPlus, const TConnectionInfo& AConnection,
                                const std::string& AFolder) {
    TSqlPlusAnswer made =
        RunSqlPlus(ASqlPlus, BuildOracleDirectoryScript(AConnection, AFolder), "KESTRIVO_DIR_OK");
    if (made.Ok) {
        return {"KESTRIVO_DIR", AFolder};
    }
    // Only a missing right sends the export to DATA_PUMP_DIR; a refused log-on
    // or an unreachable server ends here with Oracle's words.
    if (made.Output.find("ORA-01031") == std::string::npos) {
        throw EKestrivoError(std::string(SDirectoryFailed) + " (sqlplus): " + ToolText(made.Output));
    }
    LogWarning(backup_text::kCategory,
               "Kullanıcının CREATE ANY DIRECTORY yetkisi yok; DATA_PUMP_DIR kullanılacak ve dosya hedef "
               "klasöre taşınacak.");
    TSqlPlusAnswer asked = RunSqlPlus(ASqlPlus, BuildDataPumpDirScript(AConnection), "KESTRIVO_PATH=");
    std::string folder;
    for (const std::string& line : OutputLines(asked.Output)) {
        if (StartsWith(line, "KESTRIVO_PATH=")) {
            // 14 is the length of "KESTRIVO_PATH=", so "KESTRIVO_PATH=/u01/dpdump" gives
            // "/u01/dpdump". If several lines match, the last one counts.
            folder = line.substr(14);
        }
    }
    // A query that finds no row still exits 0, but then the marker is not printed and Ok is false.
    // The test for an empty folder catches a marker with no path after it.
    if (!asked.Ok || folder.empty()) {
        throw EKestrivoError(std::string(SDirectoryFailed) +
                             ": KESTRIVO_DIR oluşturulamadı (yetki yok) ve DATA_PUMP_DIR okunamadı. " +
                             ToolText(asked.Output));
    }
    return {"DATA_PUMP_DIR", folder};
}

// Moves the dump Data Pump wrote into its own folder over to the target.
void MoveDump(const fs::path& AFrom, const fs::path& ATo) {
    std::error_code ec;
    // Within one file system this only changes the name, with no data copied. The error_code form
    // reports failure without throwing, which leads to the copy below.
    fs::rename(AFrom, ATo, ec);
    if (!ec) {
        return;
    }
    // Another file system: copied whole, and only then removed.
    fs::copy_file(AFrom, ATo, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        // Removes the half-written copy; the source is untouched, as the message tells the user.
        RemovePartialFile(PathToUtf8(ATo));
        throw EKestrivoError("Döküm dosyası DATA_PUMP_DIR klasöründen hedef klasöre taşınamadı (dosya orada "
                             "kaldı): " +
                             PathToUtf8(AFrom) + ": " + ec.message());
    }
    // The copy is complete here, so a source that cannot be removed does not fail the backup.
    fs::remove(AFrom, ec);
}

} // namespace

std::string OracleConnectIdentifier(const TConnectionInfo& AConnection) {
    const std::string host = Trim(AConnection.Host);
    std::string service = Trim(AConnection.DatabaseName);
    const std::string windowsService = Trim(AConnection.ServiceName);
    // "OracleServiceORCL" gives "ORCL": the prefix is 13 characters long, and the size test
    // ensures that something follows it. An explicit database name takes precedence.
    if (service.empty() && StartsWith(windowsService, "OracleService") && windowsService.size() > 13) {
        service = windowsService.substr(13);
    }
    if (IsLocalHost(host) && service.empty()) {
        return std::string();
    }
    RequireConnectText(host, "Oracle sunucu adı");
    RequireConnectText(service, "Oracle servis adı");
    // Reached with a blank host only when a service is known: service ORCL gives
    // "//localhost/ORCL". Host db1 with port 1521 gives "//db1:1521/ORCL".
    std::string text = "//" + (host.empty() ? std::string("localhost") : host);
    // With no port given, Oracle's client uses its default, 1521.
    if (AConnection.Port > 0) {
        text += ":" + std::to_string(AConnection.Port);
    }
    if (!service.empty()) {
        text += "/" + service;
    }
    return text;
}

std::string OracleLogon(const TConnectionInfo& AConnection) {
    // Worked out first, so an unusable host or service raises whichever kind of log-on follows.
    const std::string connect = OracleConnectIdentifier(AConnection);
    if (Trim(AConnection.Username).empty()) {
        // The operating system's account; a remote server cannot be reached that way.
        return connect.empty() ? "/ as sysdba" : "/@" + connect + " as sysdba";
    }
    // The password is not trimmed, unlike the user name: blanks at its ends are part of it.
    if (HasQuoteOrBreak(AConnection.Password)) {
        throw EKestrivoError("Oracle parolası çift tırnak (\") ya da satır sonu içeremez.");
    }
    std::string logon =
        OracleName(Trim(AConnection.Username), "Oracle kullanıcı adı") + "/\"" + AConnection.Password + "\"";
    // User scott with password tiger gives scott/"tiger", and with a connect identifier
    // scott/"tiger"@//db1:1521/ORCL.
    if (!connect.empty()) {
        logon += "@" + connect;
    }
    return logon;
}

std::string BuildExpdpParameters(const TBackupTask& ATask, const std::string& ADirectory,
                                 const std::string& ADumpFile, const std::string& ALogFile) {
    // The operating system's log-on holds blanks and goes in quotes; a
    // user's log-on already quotes its password.
    const std::string logon = OracleLogon(ATask.ConnectionInfo());
    std::string text = "USERID=" + (StartsWith(logon, "/") ? "\"" + logon + "\"" : logon) + "\n";
    text += "DIRECTORY=" + ADirectory + "\n";
    text += "DUMPFILE=\"" + ADumpFile + "\"\n";
    text += "LOGFILE=\"" + ALogFile + "\"\n";
    // Without this expdp refuses to write over an existing dump file, such as a partial one left
    // by an earlier run.
    text += "REUSE_DUMPFILES=YES\n";
    // One consistent picture of every schema, as of the export's start.
    text += "FLASHBACK_TIME=SYSTIMESTAMP\n";
    bool full = false;
    std::string schemas;
    // Entries "hr", " " and "My App" give SCHEMAS=hr,"My App". The loop goes on after a FULL
    // entry, so the other names are still checked even though FULL=YES then replaces the schema
    // list.
    for (const std::string& entry : ATask.DatabaseList()) {
        const std::string name = Trim(entry);
        if (name.empty()) {
            continue;
        }
        if (SameTextAscii(name, SFullDatabase)) {
            full = true;
            continue;
        }
        schemas += (schemas.empty() ? "" : ",") + OracleName(name, "Oracle şema adı");
    }
    if (full) {
        text += "FULL=YES\n";
    } else if (!schemas.empty()) {
        text += "SCHEMAS=" + schemas + "\n";
    } else {
        // A list that is empty or holds only blanks is refused here, as expdp would otherwise
        // choose its own default scope.
        throw EKestrivoError(SNoSchema);
    }
    return text;
}

// A single quote in the folder is doubled to stay inside the SQL literal: /data/o'brien becomes
// '/data/o''brien'. PROMPT comes after the CREATE, so the marker that PrepareDirectory waits for
// appears only if the statement succeeded.
std::string BuildOracleDirectoryScript(const TConnectionInfo& AConnection, const std::string& AFolder) {
    return SqlPlusStart() + "CONNECT " + OracleLogon(AConnection) +
           "\nCREATE OR REPLACE DIRECTORY KESTRIVO_DIR AS '" + StringReplaceAll(AFolder, "'", "''") +
           "';\nPROMPT KESTRIVO_DIR_OK\nEXIT 0\n";
}

// The prefix joined to the path is both the success marker for RunSqlPlus and the tag by which
// PrepareDirectory finds the line.
std::string BuildDataPumpDirScript(const TConnectionInfo& AConnection) {
    return SqlPlusStart() + "CONNECT " + OracleLogon(AConnection) +
           "\nSELECT 'KESTRIVO_PATH=' || directory_path FROM all_directories WHERE directory_name = "
           "'DATA_PUMP_DIR';\nEXIT 0\n";
}

// Needs fewer prefixes than OracleErrorLines: SP2- errors belong to sqlplus, which has no part in
// an export's log.
std::vector<std::string> ExpdpLogErrors(const std::string& ALog) {
    std::vector<std::string> errors;
    for (const std::string& line : OutputLines(ALog)) {
        if (StartsWith(line, "ORA-") || StartsWith(line, "UDE-")) {
            errors.push_back(line);
        }
    }
    return errors;
}

bool ExpdpLogSucceeded(const std::string& ALog) {
    for (const std::string& line : OutputLines(ALog)) {
        // Searched for inside the line, because the job's name comes before it. A job that ended
        // with errors is reported as "completed with" a number of errors, which does not match.
        if (line.find("successfully completed") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void BackupOracle(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                  const std::string& ATimestamp) {
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    const std::vector<std::string> folders = OracleToolFolders(connection);
    const std::string expdp = RequireClientTool("expdp", SProduct, folders);
    const std::string sqlplus = RequireClientTool("sqlplus", SProduct, folders);

    // Entries already in the result stay as they are: mark starts at this index and so touches
    // only the ones added below.
    const size_t first = AResult.Databases.size();
    for (const std::string& entry : ATask.DatabaseList()) {
        if (std::string name = Trim(entry); !name.empty()) {
            // NotRun stands until the export is decided; mark then overwrites it for every entry
            // added here.
            AResult.Databases.push_back({name, TDatabaseOutcome::NotRun, {}});
        }
    }
    auto mark = [&](TDatabaseOutcome AOutcome, const std::string& AError) {
        for (size_t i = first; i < AResult.Databases.size(); ++i) {
            AResult.Databases[i].Outcome = AOutcome;
            AResult.Databases[i].Error = AError;
        }
    };
    const fs::path target = PathFromUtf8(ATargetFolder);
    // The database part of the name is left empty, since the file belongs to the whole task and
    // not to one schema.
    const std::string fileName = BuildBackupFileName(ATask.TaskName(), "", ATimestamp, "dmp");
    const std::string file = PathToUtf8(target / PathFromUtf8(fileName));
    const std::string part = PartFileName(file);
    const std::string logName = fileName + ".log";
    LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
    // Path of the dump that the error handler must delete from Data Pump's folder; empty means
    // there is none to delete. It is set before expdp starts, so a dump cut short is removed too.
    fs::path written;
    try {
        // The names are checked before anything reaches the server.
        BuildExpdpParameters(ATask, "KESTRIVO_DIR", fileName, logName);
        const TDumpDirectory directory = PrepareDirectory(sqlplus, connection, ATargetFolder);
        const fs::path folder = PathFromUtf8(directory.Folder);
        // With KESTRIVO_DIR the dump is written straight into the target folder, so this name has
        // to match the one PartFileName gives; CommitPartFile looks for it there.
        const std::string dumpName = fileName + kPartSuffix;
        written = folder / PathFromUtf8(dumpName);
        const fs::path log = folder / PathFromUtf8(logName);
        TPrivateToolFile parameters(BuildExpdpParameters(ATask, directory.Name, dumpName, logName), "par");
        std::string output;
        TToolRun run;
        {
            // The inner block ends this object's life as soon as expdp returns, before the dump is
            // moved or renamed.
            TScopedWatchedFile watched(PathToUtf8(written));
            run = RunClientTool(QuoteCommandArgument(expdp) + " " +
                                    QuoteCommandArgument("parfile=" + parameters.Path()),
                                {}, [&](const char* AData, size_t ASize) {
                                    if (output.size() < 64 * 1024) {
                                        output.append(AData, ASize);
                                    }
                                });
        }
        std::string logText;
        std::error_code ec;
        // The log is read, then removed, before the result is judged, so a failed export does not
        // leave it behind. If it is not found from this machine, logText stays empty.
        if (fs::is_regular_file(log, ec)) {
            logText = ReadTextFile(PathToUtf8(log));
            RemovePartialFile(PathToUtf8(log));
        }
        const std::vector<std::string> errors = ExpdpLogErrors(logText.empty() ? output : logText);
        // Success is looked for in the log file alone, so a missing or empty log fails the export
        // even with exit code 0. The console output then serves only to explain why.
        if (run.ExitCode != 0 || !errors.empty() || !ExpdpLogSucceeded(logText)) {
            std::string reason = JoinLines(errors);
            // The reason falls back in steps: Oracle's error lines, then all the text there is,
            // then a note that the success line is missing.
            if (reason.empty()) {
                reason = Trim(run.ErrorText + "\n" + (logText.empty() ? output : logText));
            }
            if (reason.empty()) {
                reason = "dışa aktarım günlüğünde \"successfully completed\" satırı yok";
            }
            throw EKestrivoError(std::string(SExportFailed) +
                                 " (expdp çıkış kodu: " + std::to_string(run.ExitCode) + "): " + reason);
        }
        if (directory.Name != "KESTRIVO_DIR") {
            // The path is copied before written is cleared, as MoveDump still needs it.
            const fs::path exported = written;
            written.clear(); // a dump that cannot be moved stays where Data Pump wrote it
            MoveDump(exported, PathFromUtf8(part));
        }
        // The final name appears only now, so a file bearing it has passed the log check.
        CommitPartFile(part, file);
    } catch (const std::exception& e) {
        // Covers a failure during or after expdp in either directory. The partial file in the
        // target folder is removed separately, as a move may have put it there.
        if (!written.empty()) {
            RemovePartialFile(PathToUtf8(written));
        }
        RemovePartialFile(part);
        mark(TDatabaseOutcome::Failure, e.what());
        // Rethrown unchanged after marking, so the caller gets the original error as well as the
        // outcome of each entry.
        throw;
    }
    mark(TDatabaseOutcome::Success, std::string());
    // Set only after the commit, so a failed export leaves the result without a path from this
    // run.
    AResult.BackupFilePath = file;
    AddBackupFileSize(AResult, file);
}
