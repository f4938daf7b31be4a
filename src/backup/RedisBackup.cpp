/*
 * Fetches a Redis snapshot with redis-cli, has redis-check-rdb read it, and on a restore checks a
 * snapshot the same way and copies it into a folder. BuildRedisLogon gives the listing and the
 * backup their redis-cli arguments and environment. Backup and restore both write under the
 * PartFileName of the final name and commit as their last file step, so an error before that
 * removes the part and the final name is not touched. A zero exit code from redis-cli is not
 * enough here: the listing also wants a PONG and the backup a file with something in it.
 */
#include "backup/RedisBackup.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "backup/RunProgress.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "Redis araçları (redis-tools)";
const char* const SDumpFailed = "Redis yedekleme komutu başarısız oldu";
const char* const SVerifyFailed = "Yedek dosyası doğrulanamadı";
const char* const SListFailed = "Veritabanı listesi alınamadı";

} // namespace

// The arguments start with a space, so callers append them straight to the quoted program. Host
// db1 with port 6380 and no user gives -h and the quoted db1, then -p 6380; a port of 0 or below
// is left out, and redis-cli then uses its default.
TToolLogon BuildRedisLogon(const TConnectionInfo& AConnection) {
    TToolLogon logon;
    logon.Arguments = " -h " + QuoteCommandArgument(Trim(AConnection.Host));
    if (AConnection.Port > 0) {
        logon.Arguments += " -p " + std::to_string(AConnection.Port);
    }
    if (!Trim(AConnection.Username).empty()) {
        logon.Arguments += " --user " + QuoteCommandArgument(AConnection.Username);
    }
    // An argument could be read in the machine's process list, so the password goes into the
    // environment; with an empty one no variable is added.
    if (!AConnection.Password.empty()) {
        logon.Environment.emplace_back("REDISCLI_AUTH", AConnection.Password);
    }
    return logon;
}

// The PING comes first because a refused INFO has no line starting with "db": it could pass for a
// server without keys and return "db0".
std::vector<std::string> ListRedisDatabases(const TDatabaseConnection& AConnection) {
    std::string cli = RequireClientTool("redis-cli", SProduct);
    TToolLogon logon = BuildRedisLogon(CatalogConnectionInfo(AConnection));
    std::string base = QuoteCommandArgument(cli) + logon.Arguments + " --no-auth-warning ";
    // redis-cli prints a refused command's error on standard output and still exits 0.
    std::string pong;
    // At most 4096 bytes of each piece are kept, plenty for PONG or an error line.
    TToolRun ping = RunClientTool(base + "PING", logon.Environment, [&](const char* AData, size_t ASize) {
        pong.append(AData, std::min<size_t>(ASize, 4096));
    });
    pong = Trim(pong);
    // An answer such as "NOAUTH Authentication required." with exit code 0 is made a failure here,
    // so that RequireToolSuccess reports it with the server's own words.
    if (ping.ExitCode == 0 && pong != "PONG") {
        // The refused log-on ("WRONGPASS ...") is on standard error, the refused PING on the output.
        ping.ExitCode = 1;
        ping.ErrorText = Trim(ping.ErrorText + "\n" + pong);
    }
    RequireToolSuccess(ping, SListFailed, "redis-cli");
    std::vector<std::string> names;
    for (const std::string& line :
         OutputLines(AskClientTool({base + "INFO keyspace", logon.Environment}, SListFailed, "redis-cli"))) {
        // "db0:keys=12,expires=0" gives "db0"; the "# Keyspace" heading does not start with "db"
        // and is passed over.
        size_t colon = line.find(':');
        if (line.rfind("db", 0) == 0 && colon != std::string::npos) {
            names.push_back(line.substr(0, colon));
        }
    }
    if (names.empty()) {
        names.push_back("db0");
    }
    return names;
}

// Succeeds when the listing does not throw; the names themselves are dropped.
void CheckRedisConnection(const TDatabaseConnection& AConnection) {
    ListRedisDatabases(AConnection);
}

void BackupRedis(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                 const std::string& ATimestamp) {
    std::vector<std::string> folders = ServerToolFolders(ATask.ConnectionInfo());
    std::string cli = FindClientTool("redis-cli", folders);
    if (cli.empty()) {
        throw EKestrivoError(ToolNotFoundText("redis-cli", SProduct));
    }
    // Looked up before anything is fetched, so a missing checker stops the run while there is
    // still no file to remove.
    std::string check = FindClientTool("redis-check-rdb", folders);
    if (check.empty()) {
        throw EKestrivoError(ToolNotFoundText("redis-check-rdb", SProduct));
    }
    std::string file = PathToUtf8(PathFromUtf8(ATargetFolder) /
                                  PathFromUtf8(BuildBackupFileName(ATask.TaskName(), "", ATimestamp, "rdb")));
    LogInfo(backup_text::kCategory, backup_text::SavingFile(file));
    TToolLogon logon = BuildRedisLogon(ATask.ConnectionInfo());
    // Written and checked under a name no one takes for a backup.
    const std::string part = PartFileName(file);
    try {
        CreateBackupFile(ATask, part);
        TScopedWatchedFile watched(part);
        TRunProgress::Current().BeginDatabase(1, Trim(ATask.ConnectionInfo().DatabaseName), part);
        // The server's memory in use: the snapshot is usually smaller, an estimate.
        EstimateDumpSize([&] {
            const std::string info =
                AskClientTool({QuoteCommandArgument(cli) + logon.Arguments + " --no-auth-warning INFO memory",
                               logon.Environment},
                              SDumpFailed, "redis-cli");
            // The colon in the search text keeps used_memory_human and the like from matching. The
            // 12 is the length of "used_memory:", so "used_memory:1048576" is read from its first
            // digit; without the field the estimate is 0.
            const size_t at = info.find("used_memory:");
            return at == std::string::npos ? 0 : LeadingNumber(info.substr(at + 12));
        });
        TToolRun run =
            RunClientTool(QuoteCommandArgument(cli) + logon.Arguments + " --no-auth-warning --rdb " +
                              QuoteCommandArgument(NonOptionPath(part)),
                          logon.Environment, [](const char*, size_t) {});
        // redis-cli reports a refused log-on on standard error but may still exit 0.
        // The file was made empty beforehand: nothing in it is nothing written.
        std::error_code ec;
        // On an error file_size returns the largest value, not 0, so ec has to be asked after it.
        // The exit code is changed instead of throwing, which lets RequireToolSuccess below report
        // what redis-cli wrote.
        if (run.ExitCode == 0 && (!fs::is_regular_file(PathFromUtf8(part), ec) ||
                                  fs::file_size(PathFromUtf8(part), ec) == 0 || ec)) {
            run.ExitCode = 1;
        }
        // Ends the progress entry before the exit code is judged, so a failed dump closes it too.
        TRunProgress::Current().EndDatabase();
        RequireToolSuccess(run, SDumpFailed, "redis-cli");
        RequireToolSuccess(
            RunClientTool(QuoteCommandArgument(check) + " " + QuoteCommandArgument(NonOptionPath(part)), {},
                          [](const char*, size_t) {}),
            SVerifyFailed, "redis-check-rdb");
        CommitPartFile(part, file);
    } catch (...) {
        RemovePartialFile(part);
        throw;
    }
    // Set only after the commit: a run that throws leaves no path in the result.
    AResult.BackupFilePath = file;
    AddBackupFileSize(AResult, file);
}

std::string RestoreRedis(const TRestoreRequest& ARequest) {
    const std::string check =
        RequireClientTool("redis-check-rdb", SProduct, ServerToolFolders(ARequest.Connection));
    ExpectRestoreReads(ARequest.File, 1);
    {
        TScopedReadProgress reading;
        RequireToolSuccess(RunClientTool(QuoteCommandArgument(check) + " " +
                                             QuoteCommandArgument(NonOptionPath(ARequest.File)),
                                         {}, [](const char*, size_t) {}),
                           SVerifyFailed, "redis-check-rdb");
    }
    // Asked after the check, so a damaged snapshot is reported even when no folder was given.
    if (Trim(ARequest.Target).empty()) {
        throw EKestrivoError(
            "Redis yedeği için anlık görüntünün kopyalanacağı klasör verilmelidir (--to <klasör>).");
    }
    const fs::path folder = PathFromUtf8(ARequest.Target);
    // Only the last part of the name counts: "eski/redis_1.rdb" becomes "redis_1.rdb" in the
    // target folder.
    const fs::path file = folder / PathFromUtf8(PathToUtf8(PathFromUtf8(ARequest.FileName).filename()));
    std::error_code ec;
    if (fs::exists(file, ec) && !ARequest.Overwrite) {
        throw EKestrivoError(RestoreTargetExistsText(PathToUtf8(file)));
    }
    const std::string part = PartFileName(PathToUtf8(file));
    try {
        platform::CreatePrivateFolders(folder);
        // Overwriting is meant for the part name alone: one left by a broken-off copy must not
        // stop this one.
        fs::copy_file(PathFromUtf8(ARequest.File), PathFromUtf8(part), fs::copy_options::overwrite_existing);
        CommitPartFile(part, PathToUtf8(file));
    } catch (const EKestrivoError&) {
        RemovePartialFile(part);
        throw;
    } catch (const std::exception& e) {
        RemovePartialFile(part);
        // Errors of other kinds, such as a full disk during the copy, get a text that says which
        // step failed; an EKestrivoError passes on unchanged above.
        throw EKestrivoError("Redis anlık görüntüsü kopyalanamadı: " + std::string(e.what()));
    }
    return "Redis anlık görüntüsü kopyalandı: " + PathToUtf8(file) +
           "\nÇalışan Redis sunucusuna dokunulmadı. Yüklemek için: 1) Redis'i durdurun; 2) sunucunun veri "
           "klasöründeki (CONFIG GET dir) dump.rdb dosyasını kenara alın ve bu dosyayı dump.rdb (CONFIG GET "
           "dbfilename) adıyla oraya kopyalayın; appendonly açıksa önce kapatın (CONFIG SET appendonly no ve "
           "redis.conf); 3) Redis'i başlatın: bütün anahtarlar bu anlık görüntüdekilerle değişir.";
}
