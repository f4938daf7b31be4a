/*
 * Backs up, restores and checks Firebird and InterBase databases by running the client tools gbak
 * and isql. Each operation finds its tool, names the database through FirebirdDatabaseSpec and
 * passes the log-on through FirebirdLogonEnvironment, so that the password does not appear on a
 * command line. A compressed backup streams gbak's output through a gzip writer, and a restore
 * unpacks such a file before gbak reads it. The test restore's check and removal run short isql
 * scripts against the target.
 */
#include "backup/FirebirdBackup.h"

#include "backup/GzipFile.h"
#include "backup/RunProgress.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "Firebird/InterBase istemci araçları";
const char* const SBackupFailed = "Firebird yedekleme komutu başarısız oldu";
const char* const SRestoreFailed = "Firebird geri yükleme komutu başarısız oldu";
const char* const SListFailed = "Veritabanı listesi alınamadı";
const char* const SNoDatabase = "Bağlantı için veritabanı dosyası veya takma adı girilmelidir.";

} // namespace

// Gives "host/port:database", or "host:database" when no port is stored: host "db1", port 3051 and
// "/data/a.fdb" become "db1/3051:/data/a.fdb". Without a host the port is ignored and the name is
// used as a local path or alias.
std::string FirebirdDatabaseSpec(const TConnectionInfo& AConnection, const std::string& ADatabase) {
    std::string host = Trim(AConnection.Host);
    if (host.empty()) {
        // gbak and isql take every argument that begins with "-" for a switch.
        return NonOptionPath(ADatabase);
    }
    if (AConnection.Port > 0) {
        host += "/" + std::to_string(AConnection.Port);
    }
    return host + ":" + ADatabase;
}

// ISC_USER and ISC_PASSWORD are the variables the Firebird client library reads. An empty value is
// left out rather than set to nothing; a user name of blanks alone counts as empty, but one that
// is set goes through untrimmed.
TCommandEnvironment FirebirdLogonEnvironment(const TConnectionInfo& AConnection) {
    TCommandEnvironment env;
    if (!Trim(AConnection.Username).empty()) {
        env.emplace_back("ISC_USER", AConnection.Username);
    }
    if (!AConnection.Password.empty()) {
        env.emplace_back("ISC_PASSWORD", AConnection.Password);
    }
    return env;
}

// The server is not asked for a list: the database named in the connection is opened and returned
// as the only entry. A connection without a database is therefore an error here, not an empty
// result.
std::vector<std::string> ListFirebirdDatabases(const TDatabaseConnection& AConnection) {
    const std::string database = Trim(AConnection.Database);
    if (database.empty()) {
        throw EKestrivoError(SNoDatabase);
    }
    // Some Linux distributions install Firebird's isql as "isql-fb", because unixODBC has a
    // program called isql too; that name is tried first so the wrong tool is not started.
    std::string isql = FindClientTool("isql-fb");
    if (isql.empty()) {
        isql = RequireClientTool("isql", SProduct);
    }
    TConnectionInfo info = CatalogConnectionInfo(AConnection);
    // The GUID gives each call a script name of its own, so checks running at the same time do not
    // overwrite each other's. The substr skips the first character and keeps 36, the length of a
    // GUID with its hyphens.
    fs::path script = fs::temp_directory_path() /
                      PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".sql");
    // RDB$DATABASE is a system table present in every database, so the query works whatever the
    // user's tables are.
    platform::WriteFileAtomically(script, "SELECT 1 FROM RDB$DATABASE;\n", true);
    try {
        AskClientTool({QuoteCommandArgument(isql) + " -q -b -i " + QuoteCommandArgument(PathToUtf8(script)) +
                           " " + QuoteCommandArgument(FirebirdDatabaseSpec(info, database)),
                       FirebirdLogonEnvironment(info)},
                      SListFailed, "isql");
    } catch (...) {
        // The script is removed on the failing path as well as on the normal one below, and the
        // original error goes on to the caller.
        RemovePartialFile(PathToUtf8(script));
        throw;
    }
    RemovePartialFile(PathToUtf8(script));
    return {database};
}

void CheckFirebirdConnection(const TDatabaseConnection& AConnection) {
    // The listing opens the database to get its answer, so its success is the check and its result
    // is dropped.
    ListFirebirdDatabases(AConnection);
}

void BackupFirebird(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                    const std::string& ATimestamp) {
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    std::string gbak = FindClientTool("gbak", ServerToolFolders(connection));
    if (gbak.empty()) {
        throw EKestrivoError(ToolNotFoundText("gbak", SProduct));
    }
    TCommandEnvironment env = FirebirdLogonEnvironment(connection);
    const bool compress = ATask.CompressBackup();
    // Filled by the callback under the database's name and handed over once, after
    // BackupEachDatabase returns. It stays empty when the backup is not compressed.
    std::map<std::string, std::string> digests; // of the compressed files, taken by their check
    BackupEachDatabase(
        ATask, ATargetFolder, AResult, ATimestamp, compress ? "fbk.gz" : "fbk",
        [&](const std::string& ADatabase, const std::string& AFile) {
            // A database file this machine can see: its size (a remote one or an alias: none).
            EstimateDumpSize([&]() -> uint64_t {
                // The error_code form of file_size does not throw, so a path that cannot be read
                // here yields 0 and the backup goes on without an estimate.
                std::error_code ec;
                const uintmax_t size = fs::file_size(PathFromUtf8(ADatabase), ec);
                return ec ? 0 : static_cast<uint64_t>(size);
            });
            std::string commandLine = QuoteCommandArgument(gbak) + " -b " +
                                      QuoteCommandArgument(FirebirdDatabaseSpec(connection, ADatabase));
            if (compress) {
                // gbak writes the backup to its standard output for the name "stdout".
                TGzipWriter writer(AFile);
                TToolRun run =
                    RunClientTool(commandLine + " stdout", env, [&](const char* AData, size_t ASize) {
                        // Counts the bytes as gbak sends them, before compression, which matches
                        // an estimate taken from the database file's size.
                        TRunProgress::Current().AddStreamBytes(ASize);
                        writer.Write(AData, ASize);
                    });
                // The order matters: gbak's result is tested before the archive is closed, so the
                // output of a failed run is not finished as a good file, and the check must come
                // after Close, when the whole archive has been written.
                RequireToolSuccess(run, SBackupFailed, "gbak");
                writer.Close();
                digests[ADatabase] = VerifyGzipFile(AFile);
            } else {
                // Uncompressed, gbak writes the file itself, so no bytes pass through here to be
                // counted and no digest is taken.
                RequireToolSuccess(
                    RunClientTool(commandLine + " " + QuoteCommandArgument(NonOptionPath(AFile)), env),
                    SBackupFailed, "gbak");
            }
        });
    AddCheckedDigests(AResult, digests);
}

std::string RestoreFirebird(const TRestoreRequest& ARequest) {
    const TConnectionInfo& connection = ARequest.Connection;
    const std::string gbak = RequireClientTool("gbak", SProduct, ServerToolFolders(connection));
    // Declared outside the if block because the unpacked file must last until gbak has read it;
    // backup holds only its path.
    std::unique_ptr<TPrivateWorkFile> plain;
    std::string backup = ARequest.File;
    // Judged by the name the run gave the file, since the path in File may end differently.
    if (EndsWith(ARequest.FileName, ".gz")) {
        plain = std::make_unique<TPrivateWorkFile>();
        GunzipToFile(ARequest.File, plain->Path());
        backup = plain->Path();
    }
    const std::string& target = ARequest.Target;
    // Without a host the database is a file this machine sees; a server
    // refuses an existing file itself (gbak -c never replaces one).
    const bool local = Trim(connection.Host).empty();
    std::error_code ec;
    // For a remote target this stays false without looking, as the path means nothing on this
    // machine.
    const bool exists = local && fs::exists(PathFromUtf8(target), ec);
    if (exists && !ARequest.Overwrite) {
        throw EKestrivoError(RestoreTargetExistsText(target));
    }
    const bool replace = ARequest.Overwrite;
    // "-rep" replaces an existing database, while "-c" only creates. Overwrite alone decides
    // between them, so a remote target is covered too.
    const std::string commandLine = QuoteCommandArgument(gbak) + (replace ? " -rep " : " -c ") +
                                    QuoteCommandArgument(NonOptionPath(backup)) + " " +
                                    QuoteCommandArgument(FirebirdDatabaseSpec(connection, target));
    ExpectRestoreReads(backup, 1);
    try {
        TScopedReadProgress reading;
        RequireToolSuccess(RunClientTool(commandLine, FirebirdLogonEnvironment(connection)), SRestoreFailed,
                           "gbak");
    } catch (const EKestrivoError& e) {
        // After a failed replacement the old database may already be gone, so nothing is deleted
        // and the user is told what state to expect.
        if (replace) {
            throw EKestrivoError(
                std::string(e.what()) + " \"" + target +
                "\" veritabanı dosyası yarım ya da silinmiş olabilir; yeniden geri yükleyin.");
        }
        // Without Overwrite, an existing local target was refused before gbak started, so a file
        // found now is taken for the unfinished one and removed. A remote failure is passed on
        // unchanged.
        if (local && fs::exists(PathFromUtf8(target), ec)) {
            RemovePartialFile(target);
            throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target + "\" dosyası silindi.");
        }
        throw;
    }
    return {};
}

namespace {

// Runs an isql script against the database ATarget names, the log-on in the
// environment; its output.
std::string RunIsqlScript(const TConnectionInfo& AConnection, const std::string& ATarget,
                          const std::string& AScript, const std::string& AWhat) {
    std::string isql = FindClientTool("isql-fb", ServerToolFolders(AConnection));
    if (isql.empty()) {
        isql = RequireClientTool("isql", SProduct, ServerToolFolders(AConnection));
    }
    // A named local, so that the script file lasts until isql has finished.
    const TPrivateToolFile script(AScript, "sql");
    return AskClientTool({QuoteCommandArgument(isql) + " -q -b -i " + QuoteCommandArgument(script.Path()) +
                              " " + QuoteCommandArgument(FirebirdDatabaseSpec(AConnection, ATarget)),
                          FirebirdLogonEnvironment(AConnection)},
                         AWhat, "isql");
}

} // namespace

std::string CheckRestoredFirebird(const TRestoreRequest& ARequest) {
    // The text is selected as a constant and looked for in the output. Finding it proves that the
    // restored database opened and answered a query; its tables are not compared with those of
    // ARequest.Database.
    const char* const kMark = "KESTRIVO_TEST_OK";
    const std::string output =
        RunIsqlScript(ARequest.Connection, ARequest.Target,
                      std::string("SET LIST ON;\nSELECT '") + kMark + "' AS SONUC FROM RDB$DATABASE;\n",
                      "Geri yüklenen veritabanı açılamadı");
    if (output.find(kMark) == std::string::npos) {
        throw EKestrivoError("Geri yüklenen veritabanında RDB$DATABASE okunamadı: " + Trim(output));
    }
    return "veritabanı açıldı";
}

void DropRestoredFirebird(const TRestoreRequest& ARequest) {
    if (Trim(ARequest.Connection.Host).empty()) {
        std::error_code ec;
        // A file that is already absent counts as removed. The target is deleted without any
        // question, so it must be the scratch database and never the user's own.
        if (fs::exists(PathFromUtf8(ARequest.Target), ec) && !fs::remove(PathFromUtf8(ARequest.Target), ec)) {
            throw EKestrivoError("Geçici veritabanı dosyası silinemedi: " + ARequest.Target + ": " +
                                 ec.message());
        }
        return;
    }
    // With a host the file lies on the server, so the server has to delete it: DROP DATABASE
    // removes the database isql is connected to, which is the target.
    RunIsqlScript(ARequest.Connection, ARequest.Target, "DROP DATABASE;\n", "Geçici veritabanı silinemedi");
}
