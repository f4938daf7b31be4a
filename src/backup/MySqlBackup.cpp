#include "backup/MySqlBackup.h"

#include "backup/GzipFile.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "MySQL veya MariaDB istemci araçları";
const char* const SDumpFailed = "MySQL yedekleme komutu başarısız oldu";
const char* const SListFailed = "Veritabanı listesi alınamadı";
const char* const SIncomplete = "Yedek dosyası doğrulanamadı: döküm tamamlanmamış";

// A value of an option file in double quotes, with the escapes the clients read.
std::string OptionValue(const std::string& AValue) {
    std::string out = "\"";
    for (char c : AValue) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// mariadb-dump ends a finished dump with "-- Dump completed"; a dump cut short does not.
void VerifySqlDump(const std::string& AFile) {
    std::ifstream in(PathFromUtf8(AFile), std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    std::streamoff from = size > 512 ? size - 512 : 0;
    in.seekg(from);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in || tail.find("-- Dump completed") == std::string::npos) {
        throw EKestrivoError(SIncomplete);
    }
}

} // namespace

std::string FindMySqlDump(const std::vector<std::string>& AFirstFolders) {
    // The server's own client first, whichever of the two names it has.
    for (const char* stem : {"mariadb-dump", "mysqldump"}) {
        std::string tool = FindClientToolIn(stem, AFirstFolders, std::string());
        if (!tool.empty()) {
            return tool;
        }
    }
    std::string tool = FindClientTool("mariadb-dump");
    return tool.empty() ? FindClientTool("mysqldump") : tool;
}

std::string MySqlClientOptions(const TConnectionInfo& AConnection) {
    std::string text = "[client]\nhost=" + OptionValue(Trim(AConnection.Host)) + "\n";
    if (AConnection.Port > 0) {
        text += "port=" + std::to_string(AConnection.Port) + "\n";
    }
    if (!Trim(AConnection.Username).empty()) {
        text += "user=" + OptionValue(AConnection.Username) + "\n";
    }
    text += "password=" + OptionValue(AConnection.Password) + "\n";
    text += "loose-connect-timeout=" + std::to_string(kConnectTimeoutSeconds) + "\n";
    return text;
}

TMySqlOptionFile::TMySqlOptionFile(const TConnectionInfo& AConnection) {
    fs::path file = fs::temp_directory_path() /
                    PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".cnf");
    platform::WriteFileAtomically(file, MySqlClientOptions(AConnection), true);
    FFile = PathToUtf8(file);
}

TMySqlOptionFile::~TMySqlOptionFile() {
    RemovePartialFile(FFile);
}

std::string TMySqlOptionFile::Argument() const {
    return QuoteCommandArgument("--defaults-extra-file=" + FFile);
}

std::vector<std::string> ListMySqlDatabases(const TDatabaseConnection& AConnection) {
    std::string client = FindClientTool("mariadb");
    if (client.empty()) {
        client = RequireClientTool("mysql", SProduct);
    }
    TMySqlOptionFile options(CatalogConnectionInfo(AConnection));
    std::vector<std::string> names =
        OutputLines(AskClientTool({QuoteCommandArgument(client) + " " + options.Argument() + " -N -B -e " +
                                       QuoteCommandArgument("SHOW DATABASES"),
                                   {}},
                                  SListFailed, fs::path(PathFromUtf8(client)).stem().string()));
    std::erase_if(names, [](const std::string& AName) {
        return SameTextAscii(AName, "information_schema") || SameTextAscii(AName, "performance_schema") ||
               SameTextAscii(AName, "sys");
    });
    return names;
}

void CheckMySqlConnection(const TDatabaseConnection& AConnection) {
    ListMySqlDatabases(AConnection);
}

void BackupMySql(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
                 const std::string& ATimestamp) {
    std::string dump = FindMySqlDump(ServerToolFolders(ATask.ConnectionInfo()));
    if (dump.empty()) {
        throw EKestrivoError(ToolNotFoundText("mariadb-dump", SProduct));
    }
    const std::string toolName = PathFromUtf8(dump).stem().string();
    const bool compress = ATask.CompressBackup();
    TMySqlOptionFile options(ATask.ConnectionInfo());
    BackupEachDatabase(ATask, ATargetFolder, AResult, ATimestamp, compress ? "sql.gz" : "sql",
                       [&](const std::string& ADatabase, const std::string& AFile) {
                           std::string commandLine = QuoteCommandArgument(dump) + " " + options.Argument() +
                                                     " --single-transaction --routines --events --triggers";
                           // "--" ends the options, so no database name passes as one.
                           if (compress) {
                               commandLine += " -- " + QuoteCommandArgument(ADatabase);
                               TGzipWriter writer(AFile);
                               TToolRun run =
                                   RunClientTool(commandLine, {}, [&](const char* AData, size_t ASize) {
                                       writer.Write(AData, ASize);
                                   });
                               RequireToolSuccess(run, SDumpFailed, toolName);
                               writer.Close();
                               VerifyGzipFile(AFile);
                           } else {
                               commandLine += " " + QuoteCommandArgument("--result-file=" + AFile) + " -- " +
                                              QuoteCommandArgument(ADatabase);
                               RequireToolSuccess(RunClientTool(commandLine, {}), SDumpFailed, toolName);
                               VerifySqlDump(AFile);
                           }
                       });
}
