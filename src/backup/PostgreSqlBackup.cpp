#include "backup/PostgreSqlBackup.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/SqlCmdLocations.h"
#include "platform/SystemInfo.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "PostgreSQL istemci araçları";
const char* const SDumpFailed = "PostgreSQL yedekleme komutu başarısız oldu";
const char* const SVerifyFailed = "Yedek dosyası doğrulanamadı";
const char* const SListFailed = "Veritabanı listesi alınamadı";
const char* const SRestoreFailed = "PostgreSQL geri yükleme komutu başarısız oldu";
const char* const SRestoredCountFailed = "Geri yüklenen veritabanının tabloları sayılamadı";
const char* const SSourceCountFailed = "Kaynak veritabanının tabloları sayılamadı";
const char* const SDropFailed = "Geçici veritabanı silinemedi";
const char* const STooOld = "Sunucunun sürümüne uygun pg_dump bulunamadı (en yenisi: %s)";

// A value in a libpq connection string: single quotes around it, backslash
// and single quote escaped with a backslash.
std::string ConnValue(const std::string& AValue) {
    std::string out = "'";
    for (char c : AValue) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

} // namespace

int PostgresToolVersion(const std::string& AToolPath) {
    std::string output;
    TToolRun run = RunClientTool(QuoteCommandArgument(AToolPath) + " --version", {},
                                 [&](const char* AData, size_t ASize) {
                                     if (output.size() < 1024) {
                                         output.append(AData, ASize);
                                     }
                                 });
    if (run.ExitCode != 0) {
        return 0;
    }
    // "pg_dump (PostgreSQL) 15.8 (Debian 15.8-0+deb12u1)": the first number after ")".
    size_t pos = output.find(')');
    pos = pos == std::string::npos ? 0 : pos + 1;
    while (pos < output.size() && !std::isdigit(static_cast<unsigned char>(output[pos]))) {
        ++pos;
    }
    int version = 0;
    while (pos < output.size() && std::isdigit(static_cast<unsigned char>(output[pos])) && version < 100000) {
        version = version * 10 + (output[pos] - '0');
        ++pos;
    }
    return version;
}

namespace {

// What was learnt of one program: its version while its file stays as it was.
struct TKnownVersion {
    uintmax_t Size = 0;
    fs::file_time_type Time;
    int Version = 0;
};

std::mutex GVersionsLock;
std::map<std::string, TKnownVersion> GVersions;

int CachedToolVersion(const std::string& ATool) {
    std::error_code ec;
    fs::path path = PathFromUtf8(ATool);
    uintmax_t size = fs::file_size(path, ec);
    fs::file_time_type time = ec ? fs::file_time_type() : fs::last_write_time(path, ec);
    if (ec) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(GVersionsLock);
        auto it = GVersions.find(ATool);
        if (it != GVersions.end() && it->second.Size == size && it->second.Time == time) {
            return it->second.Version;
        }
    }
    // Asked outside the lock: a slow program must not hold up the other thread.
    int version = PostgresToolVersion(ATool);
    if (version > 0) {
        std::lock_guard<std::mutex> guard(GVersionsLock);
        GVersions[ATool] = TKnownVersion{size, time, version};
    }
    return version;
}

} // namespace

TPgDumpChoice ChoosePgDump(const std::vector<std::string>& AFirstFolders, const std::string& APathValue,
                           const std::vector<std::string>& AVersionFolders) {
    std::vector<std::string> candidates = ClientToolCandidatesIn("pg_dump", AFirstFolders, APathValue);
    for (const std::string& tool : ClientToolCandidatesIn("pg_dump", AVersionFolders, std::string())) {
        candidates.push_back(tool);
    }
    TPgDumpChoice best;
    bool found = false;
    for (const std::string& tool : candidates) {
        if (platform::IsPostgresDispatcher(tool)) {
            continue;
        }
        int version = CachedToolVersion(tool);
        if (!found || version > best.Version) {
            best = TPgDumpChoice{tool, version};
            found = true;
        }
    }
    return best;
}

std::string FindPgDump(const std::vector<std::string>& AFirstFolders) {
    return ChoosePgDump(AFirstFolders, platform::GetEnv("PATH").value_or(std::string()),
                        platform::PostgresBinFolders())
        .Path;
}

std::string PostgresConnectionString(const TConnectionInfo& AConnection, const std::string& ADatabase) {
    std::string text = "host=" + ConnValue(Trim(AConnection.Host));
    if (AConnection.Port > 0) {
        text += " port=" + std::to_string(AConnection.Port);
    }
    if (!Trim(AConnection.Username).empty()) {
        text += " user=" + ConnValue(AConnection.Username);
    }
    return text + " dbname=" + ConnValue(ADatabase) +
           " connect_timeout=" + std::to_string(kConnectTimeoutSeconds);
}

TCommandEnvironment PostgresPasswordEnvironment(const TConnectionInfo& AConnection) {
    TCommandEnvironment env;
    if (!AConnection.Password.empty()) {
        env.emplace_back("PGPASSWORD", AConnection.Password);
    }
    return env;
}

std::vector<std::string> ListPostgreSqlDatabases(const TDatabaseConnection& AConnection) {
    TConnectionInfo info = CatalogConnectionInfo(AConnection);
    std::string psql = RequireClientTool("psql", SProduct, platform::PostgresBinFolders());
    const std::string database = Trim(AConnection.Database);
    TToolCommand command{
        QuoteCommandArgument(psql) + " -X -w -A -t -c " +
            QuoteCommandArgument("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname") +
            " " +
            QuoteCommandArgument("--dbname=" +
                                 PostgresConnectionString(info, database.empty() ? "postgres" : database)),
        PostgresPasswordEnvironment(info)};
    return OutputLines(AskClientTool(command, SListFailed, "psql"));
}

void CheckPostgreSqlConnection(const TDatabaseConnection& AConnection) {
    ListPostgreSqlDatabases(AConnection);
}

void BackupPostgreSql(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                      const std::string& ATimestamp) {
    BackupPostgreSqlWith(FindPgDump(ServerToolFolders(ATask.ConnectionInfo())), ATask, ATargetFolder, AResult,
                         ATimestamp);
}

void BackupPostgreSqlWith(const std::string& APgDump, const TBackupTask& ATask,
                          const std::string& ATargetFolder, TBackupResult& AResult,
                          const std::string& ATimestamp) {
    if (APgDump.empty()) {
        throw EKestrivoError(ToolNotFoundText("pg_dump", SProduct));
    }
    // pg_restore of the same installation reads what that pg_dump writes.
    std::string pgRestore =
        FindClientToolIn("pg_restore", {PathToUtf8(PathFromUtf8(APgDump).parent_path())}, std::string());
    if (pgRestore.empty()) {
        throw EKestrivoError(ToolNotFoundText("pg_restore", SProduct));
    }
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    TCommandEnvironment env = PostgresPasswordEnvironment(connection);
    // The share of a compressed archive's size in the database's would say
    // nothing: the size is asked only for an uncompressed one.
    const std::string psql =
        ATask.CompressBackup()
            ? std::string()
            : FindClientToolIn("psql", {PathToUtf8(PathFromUtf8(APgDump).parent_path())}, std::string());
    BackupEachDatabase(
        ATask, ATargetFolder, AResult, ATimestamp, "dump",
        [&](const std::string& ADatabase, const std::string& AFile) {
            if (!psql.empty()) {
                EstimateDumpSize([&] {
                    return LeadingNumber(AskClientTool(
                        {QuoteCommandArgument(psql) + " -X -w -A -t -c " +
                             QuoteCommandArgument("SELECT pg_database_size(current_database())") + " " +
                             QuoteCommandArgument("--dbname=" +
                                                  PostgresConnectionString(connection, ADatabase)),
                         env},
                        SDumpFailed, "psql"));
                });
            }
            // -w: never ask for a password; -Z 0 writes the custom format uncompressed.
            std::string commandLine =
                QuoteCommandArgument(APgDump) + " -w -Fc" + (ATask.CompressBackup() ? "" : " -Z 0") + " " +
                QuoteCommandArgument("--file=" + AFile) + " " +
                QuoteCommandArgument("--dbname=" + PostgresConnectionString(connection, ADatabase));
            TToolRun run = RunClientTool(commandLine, env);
            if (run.ExitCode != 0 && run.ErrorText.find("version mismatch") != std::string::npos) {
                throw EKestrivoError(StringReplaceAll(STooOld, "%s", APgDump) + ": " + run.ErrorText);
            }
            RequireToolSuccess(run, SDumpFailed, "pg_dump");
            // The whole archive read back as a script (dropped as it comes):
            // --list reads only the table of contents and passes a file cut in its data.
            RequireToolSuccess(
                RunClientTool(QuoteCommandArgument(pgRestore) + " -f - -- " + QuoteCommandArgument(AFile), {},
                              [](const char*, size_t) {}),
                SVerifyFailed, "pg_restore");
        });
}

std::string PostgresIdentifier(const std::string& AName) {
    return "\"" + StringReplaceAll(AName, "\"", "\"\"") + "\"";
}

std::string PostgresLiteral(const std::string& AText) {
    return "E'" + StringReplaceAll(StringReplaceAll(AText, "\\", "\\\\"), "'", "''") + "'";
}

namespace {

// The restore's pg_restore and psql: those beside the pg_dump a backup would
// take (the newest), else the first on PATH.
struct TPgRestoreTools {
    std::string PgRestore;
    std::string Psql;
};

TPgRestoreTools FindPgRestoreTools(const TConnectionInfo& AConnection) {
    const std::string pgDump = FindPgDump(ServerToolFolders(AConnection));
    const std::vector<std::string> folder = {pgDump.empty() ? std::string()
                                                            : PathToUtf8(PathFromUtf8(pgDump).parent_path())};
    TPgRestoreTools tools;
    tools.PgRestore =
        pgDump.empty() ? FindClientTool("pg_restore") : FindClientToolIn("pg_restore", folder, std::string());
    tools.Psql = pgDump.empty() ? FindClientTool("psql") : FindClientToolIn("psql", folder, std::string());
    if (tools.PgRestore.empty() || tools.Psql.empty()) {
        throw EKestrivoError(ToolNotFoundText(tools.PgRestore.empty() ? "pg_restore" : "psql", SProduct));
    }
    return tools;
}

// One statement through psql in ADatabase; its unaligned output.
std::string AskPsql(const std::string& APsql, const TConnectionInfo& AConnection,
                    const std::string& ADatabase, const std::string& AStatement, const std::string& AWhat) {
    return AskClientTool(
        {QuoteCommandArgument(APsql) + " -X -w -A -t -c " + QuoteCommandArgument(AStatement) + " " +
             QuoteCommandArgument("--dbname=" + PostgresConnectionString(AConnection, ADatabase)),
         PostgresPasswordEnvironment(AConnection)},
        AWhat, "psql");
}

} // namespace

std::string RestorePostgreSql(const TRestoreRequest& ARequest) {
    const TConnectionInfo& connection = ARequest.Connection;
    const TPgRestoreTools tools = FindPgRestoreTools(connection);
    const std::string& pgRestore = tools.PgRestore;
    const std::string& psql = tools.Psql;
    // The archive is read twice, by the check and by the restore: both count as the progress.
    ExpectRestoreReads(ARequest.File, 2);
    {
        // The whole archive read before the server is touched: a file cut in its data fails here.
        TScopedReadProgress reading;
        RequireToolSuccess(RunClientTool(QuoteCommandArgument(pgRestore) + " -f - -- " +
                                             QuoteCommandArgument(NonOptionPath(ARequest.File)),
                                         {}, [](const char*, size_t) {}),
                           SVerifyFailed, "pg_restore");
    }
    const TCommandEnvironment env = PostgresPasswordEnvironment(connection);
    const std::string& target = ARequest.Target;
    auto ask = [&](const std::string& AStatement) {
        return AskPsql(psql, connection, "postgres", AStatement, SRestoreFailed);
    };
    const bool exists =
        Trim(ask("SELECT count(*) FROM pg_database WHERE datname = " + PostgresLiteral(target))) != "0";
    // Drops the database this restore made. A cancelled pg_restore's server
    // session goes on with its statement (an index build, a long COPY) until
    // it next hears from its client, and DROP DATABASE gives up on a
    // database in use: the sessions in it, all this restore's, are ended first.
    auto dropMade = [&] {
        TScopedToolCleanup cleanup;
        ask("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = " +
            PostgresLiteral(target) + " AND pid <> pg_backend_pid()");
        ask("DROP DATABASE IF EXISTS " + PostgresIdentifier(target));
    };
    if (exists && !ARequest.Overwrite) {
        throw EKestrivoError(RestoreTargetExistsText(target));
    }
    if (!exists) {
        try {
            ask("CREATE DATABASE " + PostgresIdentifier(target));
        } catch (const ERunCancelled&) {
            // Cut while the server made it: there now, it is this restore's.
            bool dropped = false;
            try {
                TScopedToolCleanup cleanup;
                if (Trim(ask("SELECT count(*) FROM pg_database WHERE datname = " +
                             PostgresLiteral(target))) != "0") {
                    dropMade();
                    dropped = true;
                }
            } catch (const std::exception& failed) {
                throw EKestrivoError(
                    ERunCancelled().what() + std::string(" \"") + target +
                    "\" veritabanı oluşmuş olabilir; silinemedi, elle silinmeli: " + failed.what());
            }
            if (dropped) {
                throw EKestrivoError(ERunCancelled().what() + std::string(" Yarım kalan \"") + target +
                                     "\" veritabanı silindi.");
            }
            throw;
        }
    }
    // Over the database it was taken of, owners and rights are the ones it had.
    const bool original = exists && target == ARequest.Database;
    std::string commandLine =
        QuoteCommandArgument(pgRestore) + " -w --exit-on-error" +
        (original ? "" : " --no-owner --no-privileges") +
        (exists ? " --clean --if-exists --single-transaction" : "") + " " +
        QuoteCommandArgument("--dbname=" + PostgresConnectionString(connection, target)) + " -- " +
        QuoteCommandArgument(NonOptionPath(ARequest.File));
    try {
        TScopedReadProgress reading;
        RequireToolSuccess(RunClientTool(commandLine, env), SRestoreFailed, "pg_restore");
    } catch (const EKestrivoError& e) {
        if (exists) {
            throw EKestrivoError(std::string(e.what()) +
                                 " Geri yükleme tek bir işlem içinde yapıldığından \"" + target +
                                 "\" veritabanı değişmeden kaldı.");
        }
        try {
            // Also after a cancel: the database this restore made must not stay half full.
            dropMade();
        } catch (const std::exception& dropped) {
            throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target +
                                 "\" veritabanı silinemedi, elle silinmeli: " + dropped.what());
        }
        throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target + "\" veritabanı silindi.");
    }
    return {};
}

std::string CheckRestoredPostgreSql(const TRestoreRequest& ARequest) {
    const TPgRestoreTools tools = FindPgRestoreTools(ARequest.Connection);
    // Ordinary and partitioned tables; every schema beginning with "pg_" is
    // the system's (the catalog, TOAST, temporary schemas).
    const std::string statement = "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                  "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') AND n.nspname <> "
                                  "'information_schema' AND n.nspname !~ '^pg_'";
    const std::string restored =
        Trim(AskPsql(tools.Psql, ARequest.Connection, ARequest.Target, statement, SRestoredCountFailed));
    const std::string source =
        Trim(AskPsql(tools.Psql, ARequest.Connection, ARequest.Database, statement, SSourceCountFailed));
    return CompareTableCounts(source, restored);
}

void DropRestoredPostgreSql(const TRestoreRequest& ARequest) {
    const TPgRestoreTools tools = FindPgRestoreTools(ARequest.Connection);
    // A cancelled pg_restore's session may still be at work in it.
    AskPsql(tools.Psql, ARequest.Connection, "postgres",
            "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = " +
                PostgresLiteral(ARequest.Target) + " AND pid <> pg_backend_pid()",
            SDropFailed);
    AskPsql(tools.Psql, ARequest.Connection, "postgres",
            "DROP DATABASE IF EXISTS " + PostgresIdentifier(ARequest.Target), SDropFailed);
}
