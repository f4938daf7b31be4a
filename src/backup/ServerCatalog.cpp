#include "backup/ServerCatalog.h"

#include "backup/ClientTool.h"
#include "backup/FirebirdBackup.h"
#include "backup/MySqlBackup.h"
#include "backup/PostgreSqlBackup.h"
#include "backup/RedisBackup.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/SqlCmdLocations.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const SListFailed = "Veritabanı listesi alınamadı";
const char* const SNotSupported = "Bu veritabanı türü için sunucu sorgulanamıyor.";
const char* const SNoDatabase = "Bağlantı için veritabanı dosyası veya takma adı girilmelidir.";
const size_t kOutputLimit = 1024 * 1024;

// Runs a client and returns its standard output; a failure raises with its error text.
std::string Ask(const std::string& ACommandLine, const TCommandEnvironment& AEnvironment,
                const std::string& ATool) {
    std::string output;
    TToolRun run = RunClientTool(ACommandLine, AEnvironment, [&](const char* AData, size_t ASize) {
        if (output.size() < kOutputLimit) {
            output.append(AData, std::min(ASize, kOutputLimit - output.size()));
        }
    });
    RequireToolSuccess(run, SListFailed, ATool);
    return output;
}

std::vector<std::string> Lines(const std::string& AText) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitString(AText, "\n")) {
        std::string trimmed = Trim(line);
        if (!trimmed.empty()) {
            lines.push_back(trimmed);
        }
    }
    return lines;
}

std::string Require(const std::string& ATool, const std::string& AProduct) {
    std::string path = FindClientTool(ATool);
    if (path.empty()) {
        throw EKestrivoError(ToolNotFoundText(ATool, AProduct));
    }
    return path;
}

std::vector<std::string> ListPostgres(const TConnectionInfo& AInfo, const std::string& ADatabase) {
    std::vector<std::string> folders = platform::PostgresBinFolders();
    std::string psql = FindClientTool("psql", folders);
    if (psql.empty()) {
        throw EKestrivoError(ToolNotFoundText("psql", "PostgreSQL istemci araçları"));
    }
    std::string commandLine =
        QuoteCommandArgument(psql) + " -X -w -A -t -c " +
        QuoteCommandArgument("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname") +
        " " +
        QuoteCommandArgument("--dbname=" +
                             PostgresConnectionString(AInfo, ADatabase.empty() ? "postgres" : ADatabase));
    return Lines(Ask(commandLine, PostgresPasswordEnvironment(AInfo), "psql"));
}

std::vector<std::string> ListMySql(const TConnectionInfo& AInfo) {
    std::string client = FindClientTool("mariadb");
    if (client.empty()) {
        client = Require("mysql", "MySQL veya MariaDB istemci araçları");
    }
    TMySqlOptionFile options(AInfo);
    std::vector<std::string> names = Lines(Ask(QuoteCommandArgument(client) + " " + options.Argument() +
                                                   " -N -B -e " + QuoteCommandArgument("SHOW DATABASES"),
                                               {}, fs::path(PathFromUtf8(client)).stem().string()));
    std::erase_if(names, [](const std::string& AName) {
        return SameTextAscii(AName, "information_schema") || SameTextAscii(AName, "performance_schema") ||
               SameTextAscii(AName, "sys");
    });
    return names;
}

std::vector<std::string> ListRedis(const TConnectionInfo& AInfo) {
    std::string cli = Require("redis-cli", "Redis araçları (redis-tools)");
    TRedisLogon logon = BuildRedisLogon(AInfo);
    std::string base = QuoteCommandArgument(cli) + logon.Arguments + " --no-auth-warning ";
    // redis-cli prints a refused command's error on standard output and still exits 0.
    std::string pong;
    TToolRun ping = RunClientTool(base + "PING", logon.Environment, [&](const char* AData, size_t ASize) {
        pong.append(AData, std::min<size_t>(ASize, 4096));
    });
    pong = Trim(pong);
    if (ping.ExitCode == 0 && pong != "PONG") {
        // The refused log-on ("WRONGPASS ...") is on standard error, the refused PING on the output.
        ping.ExitCode = 1;
        ping.ErrorText = Trim(ping.ErrorText + "\n" + pong);
    }
    RequireToolSuccess(ping, SListFailed, "redis-cli");
    std::vector<std::string> names;
    for (const std::string& line : Lines(Ask(base + "INFO keyspace", logon.Environment, "redis-cli"))) {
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

std::vector<std::string> ListFirebird(const TConnectionInfo& AInfo, const std::string& ADatabase) {
    if (Trim(ADatabase).empty()) {
        throw EKestrivoError(SNoDatabase);
    }
    std::string isql = FindClientTool("isql-fb");
    if (isql.empty()) {
        isql = Require("isql", "Firebird/InterBase istemci araçları");
    }
    fs::path script = fs::temp_directory_path() /
                      PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".sql");
    platform::WriteFileAtomically(script, "SELECT 1 FROM RDB$DATABASE;\n", true);
    try {
        Ask(QuoteCommandArgument(isql) + " -q -b -i " + QuoteCommandArgument(PathToUtf8(script)) + " " +
                QuoteCommandArgument(FirebirdDatabaseSpec(AInfo, Trim(ADatabase))),
            FirebirdLogonEnvironment(AInfo), "isql");
    } catch (...) {
        RemovePartialFile(PathToUtf8(script));
        throw;
    }
    RemovePartialFile(PathToUtf8(script));
    return {Trim(ADatabase)};
}

} // namespace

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

std::vector<std::string> ListServerDatabases(const TDatabaseConnection& AConnection) {
    TConnectionInfo info = CatalogConnectionInfo(AConnection);
    switch (AConnection.DBType) {
    case dtPostgreSQL:
        return ListPostgres(info, Trim(AConnection.Database));
    case dtMySQL:
        return ListMySql(info);
    case dtRedis:
        return ListRedis(info);
    case dtFirebird:
    case dtInterbase:
        return ListFirebird(info, AConnection.Database);
    default:
        throw EKestrivoError(SNotSupported);
    }
}

void CheckServerConnection(const TDatabaseConnection& AConnection) {
    ListServerDatabases(AConnection);
}
