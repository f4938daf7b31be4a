#include "backup/MySqlBackup.h"

#include "backup/GzipFile.h"
#include "backup/RunProgress.h"
#include "core/AppPaths.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/MemoryFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "MySQL veya MariaDB istemci araçları";
const char* const SDumpFailed = "MySQL yedekleme komutu başarısız oldu";
const char* const SListFailed = "Veritabanı listesi alınamadı";
const char* const SRestoreFailed = "MySQL geri yükleme komutu başarısız oldu";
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

// How much of a dump's end is kept to find its closing line, which is short
// and followed by nothing but its line end.
const size_t kDumpTailSize = 512;

// mariadb-dump ends a finished dump with the line "-- Dump completed ..."; a
// dump cut short lacks it, even when the tool exits 0.
void RequireCompletedDump(std::string_view ATail) {
    std::string text = TrimRight(ATail);
    size_t lineEnd = text.find_last_of('\n');
    size_t lastLine = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    if (!StartsWith(std::string_view(text).substr(lastLine), "-- Dump completed")) {
        throw EKestrivoError(SIncomplete);
    }
}

// The end of the dump a plain run wrote: only its last bytes are read.
void VerifySqlDump(const std::string& AFile) {
    std::ifstream in(PathFromUtf8(AFile), std::ios::binary | std::ios::ate);
    std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        throw EKestrivoError(SIncomplete); // no file at all
    }
    std::streamoff from = std::max<std::streamoff>(0, size - static_cast<std::streamoff>(kDumpTailSize));
    in.seekg(from);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in) {
        throw EKestrivoError(SIncomplete);
    }
    RequireCompletedDump(tail);
}

// The last bytes of the dump a compressed run streams, kept as they pass, so
// the closing line is checked without reading the file again.
class TDumpTail {
public:
    void Add(const char* AData, size_t ASize) {
        if (ASize >= kDumpTailSize) {
            FText.assign(AData + ASize - kDumpTailSize, kDumpTailSize);
            return;
        }
        FText.append(AData, ASize);
        if (FText.size() > kDumpTailSize) {
            FText.erase(0, FText.size() - kDumpTailSize);
        }
    }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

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
        // With "localhost" the client would take the local socket and ignore
        // the port: a given port means TCP.
        text += "port=" + std::to_string(AConnection.Port) + "\nprotocol=TCP\n";
    }
    if (!Trim(AConnection.Username).empty()) {
        text += "user=" + OptionValue(AConnection.Username) + "\n";
    }
    text += "password=" + OptionValue(AConnection.Password) + "\n";
    text += "loose-connect-timeout=" + std::to_string(kConnectTimeoutSeconds) + "\n";
    return text;
}

fs::path MySqlOptionFolder() {
    return PathFromUtf8(GetAppPath("Config\\Temp"));
}

namespace {

// "kestrivo-<GUID>.cnf": the name this program gives its option files.
bool IsOptionFileName(const std::string& AName) {
    constexpr size_t kGuid = 36;
    if (AName.size() != 9 + kGuid + 4 || !StartsWith(AName, "kestrivo-") ||
        AName.compare(AName.size() - 4, 4, ".cnf") != 0) {
        return false;
    }
    return std::all_of(AName.begin() + 9, AName.end() - 4, [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

void RemoveOptionFilesIn(const fs::path& AFolder) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(AFolder, ec)) {
        if (IsOptionFileName(PathToUtf8(entry.path().filename()))) {
            stale.push_back(entry.path());
        }
    }
    for (const fs::path& file : stale) {
        fs::remove(file, ec); // another account's file stays theirs
    }
}

} // namespace

void RemoveStaleMySqlOptionFiles() {
    RemoveOptionFilesIn(MySqlOptionFolder());
    // Earlier versions wrote them to the shared temporary folder, where a
    // killed run left the password in the clear.
    std::error_code ec;
    const fs::path shared = fs::temp_directory_path(ec);
    if (!ec) {
        RemoveOptionFilesIn(shared);
    }
}

TMySqlOptionFile::TMySqlOptionFile(const TConnectionInfo& AConnection) {
    if (platform::TMemoryFile::Supported()) {
        try {
            FMemory = std::make_unique<platform::TMemoryFile>(MySqlClientOptions(AConnection));
        } catch (const std::exception& e) {
            throw EKestrivoError(e.what());
        }
        FFile = FMemory->Path();
        return;
    }
    // In the program's own owner-only folder, never the shared temporary one:
    // a run killed before it removes the file leaves it where only its owner
    // can read it, until the next start removes it.
    const fs::path folder = MySqlOptionFolder();
    platform::CreatePrivateFolders(folder);
    fs::path file = folder / PathFromUtf8("kestrivo-" + platform::NewGuidString().substr(1, 36) + ".cnf");
    platform::WriteFileAtomically(file, MySqlClientOptions(AConnection), true);
    FFile = PathToUtf8(file);
}

TMySqlOptionFile::~TMySqlOptionFile() {
    if (!FMemory) {
        RemovePartialFile(FFile);
    }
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
    std::map<std::string, std::string> digests; // of the compressed files, taken by their check
    std::string client = FindClientTool("mariadb", ServerToolFolders(ATask.ConnectionInfo()));
    if (client.empty()) {
        client = FindClientTool("mysql", ServerToolFolders(ATask.ConnectionInfo()));
    }
    BackupEachDatabase(
        ATask, ATargetFolder, AResult, ATimestamp, compress ? "sql.gz" : "sql",
        [&](const std::string& ADatabase, const std::string& AFile) {
            if (!client.empty()) {
                // The database is the client's own argument, not part of the
                // statement: DATABASE() names it.
                EstimateDumpSize([&] {
                    return LeadingNumber(AskClientTool(
                        {QuoteCommandArgument(client) + " " + options.Argument() + " -N -B -e " +
                             QuoteCommandArgument(
                                 "SELECT COALESCE(SUM(data_length), 0) FROM "
                                 "information_schema.tables WHERE table_schema = DATABASE()") +
                             " -- " + QuoteCommandArgument(ADatabase),
                         {}},
                        SDumpFailed, "mariadb"));
                });
            }
            std::string commandLine = QuoteCommandArgument(dump) + " " + options.Argument() +
                                      " --single-transaction --routines --events --triggers";
            // "--" ends the options, so no database name passes as one.
            if (compress) {
                commandLine += " -- " + QuoteCommandArgument(ADatabase);
                TGzipWriter writer(AFile);
                TDumpTail tail;
                TToolRun run = RunClientTool(commandLine, {}, [&](const char* AData, size_t ASize) {
                    TRunProgress::Current().AddStreamBytes(ASize);
                    writer.Write(AData, ASize);
                    tail.Add(AData, ASize);
                });
                RequireToolSuccess(run, SDumpFailed, toolName);
                RequireCompletedDump(tail.Text());
                writer.Close();
                digests[ADatabase] = VerifyGzipFile(AFile);
            } else {
                commandLine += " " + QuoteCommandArgument("--result-file=" + AFile) + " -- " +
                               QuoteCommandArgument(ADatabase);
                RequireToolSuccess(RunClientTool(commandLine, {}), SDumpFailed, toolName);
                VerifySqlDump(AFile);
            }
        });
    AddCheckedDigests(AResult, digests);
}

std::string MySqlIdentifier(const std::string& AName) {
    return "`" + StringReplaceAll(AName, "`", "``") + "`";
}

std::string RestoreMySql(const TRestoreRequest& ARequest) {
    const std::vector<std::string> folders = ServerToolFolders(ARequest.Connection);
    std::string client = FindClientTool("mariadb", folders);
    if (client.empty()) {
        client = RequireClientTool("mysql", SProduct, folders);
    }
    const std::string toolName = PathFromUtf8(client).stem().string();
    // The dump checked before the server is touched.
    std::unique_ptr<TPrivateWorkFile> plain;
    std::string script = ARequest.File;
    if (EndsWith(ARequest.FileName, ".gz")) {
        plain = std::make_unique<TPrivateWorkFile>();
        TDumpTail tail;
        GunzipToFile(ARequest.File, plain->Path(),
                     [&](const char* AData, size_t ASize) { tail.Add(AData, ASize); });
        RequireCompletedDump(tail.Text());
        script = plain->Path();
    } else {
        VerifySqlDump(ARequest.File);
    }
    TMySqlOptionFile options(ARequest.Connection);
    const std::string start = QuoteCommandArgument(client) + " " + options.Argument();
    auto run = [&](const std::string& AStatement) {
        return AskClientTool({start + " -N -B -e " + QuoteCommandArgument(AStatement), {}}, SRestoreFailed,
                             toolName);
    };
    const std::string& target = ARequest.Target;
    const std::vector<std::string> names = OutputLines(run("SHOW DATABASES"));
    const bool exists = std::find(names.begin(), names.end(), target) != names.end();
    if (exists && !ARequest.Overwrite) {
        throw EKestrivoError(RestoreTargetExistsText(target));
    }
    if (!exists) {
        try {
            run("CREATE DATABASE " + MySqlIdentifier(target));
        } catch (const ERunCancelled&) {
            // Cut while the server made it: there now, it is this restore's.
            bool dropped = false;
            try {
                TScopedToolCleanup cleanup;
                const std::vector<std::string> now = OutputLines(run("SHOW DATABASES"));
                if (std::find(now.begin(), now.end(), target) != now.end()) {
                    run("DROP DATABASE IF EXISTS " + MySqlIdentifier(target));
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
    ExpectRestoreReads(script, 1);
    // "source" reads the dump itself, as from standard input; the client
    // stops at the first failing statement and exits with an error.
    try {
        TScopedReadProgress reading;
        RequireToolSuccess(RunClientTool(start + " --batch --loose-abort-source-on-error -e " +
                                             QuoteCommandArgument("source " + script) + " -- " +
                                             QuoteCommandArgument(target),
                                         {}, [](const char*, size_t) {}),
                           SRestoreFailed, toolName);
    } catch (const EKestrivoError& e) {
        if (exists) {
            throw EKestrivoError(
                std::string(e.what()) + " \"" + target +
                "\" veritabanına geri yükleme yarıda kaldı: tabloların bir kısmı yedekteki, bir "
                "kısmı önceki hâlinde olabilir; veritabanını kullanmadan önce yeniden geri "
                "yükleyin.");
        }
        try {
            // Also after a cancel: the database this restore made must not stay half full.
            TScopedToolCleanup cleanup;
            run("DROP DATABASE IF EXISTS " + MySqlIdentifier(target));
        } catch (const std::exception& dropped) {
            throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target +
                                 "\" veritabanı silinemedi, elle silinmeli: " + dropped.what());
        }
        throw EKestrivoError(std::string(e.what()) + " Yarım kalan \"" + target + "\" veritabanı silindi.");
    }
    return {};
}

namespace {

// The restore's client (mariadb, else mysql) with the task's log-on.
struct TMySqlClient {
    explicit TMySqlClient(const TConnectionInfo& AConnection) : Options(AConnection) {
        const std::vector<std::string> folders = ServerToolFolders(AConnection);
        Path = FindClientTool("mariadb", folders);
        if (Path.empty()) {
            Path = RequireClientTool("mysql", SProduct, folders);
        }
    }
    // One statement, in ADatabase when it is given (the client's own
    // argument after "--", never part of the statement).
    std::string Ask(const std::string& AStatement, const std::string& ADatabase,
                    const std::string& AWhat) const {
        return AskClientTool({QuoteCommandArgument(Path) + " " + Options.Argument() + " -N -B -e " +
                                  QuoteCommandArgument(AStatement) +
                                  (ADatabase.empty() ? "" : " -- " + QuoteCommandArgument(ADatabase)),
                              {}},
                             AWhat, PathFromUtf8(Path).stem().string());
    }
    TMySqlOptionFile Options;
    std::string Path;
};

} // namespace

std::string CheckRestoredMySql(const TRestoreRequest& ARequest) {
    const TMySqlClient client(ARequest.Connection);
    const char* const statement = "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                  "DATABASE() AND table_type = 'BASE TABLE'";
    const std::string restored =
        client.Ask(statement, ARequest.Target, "Geri yüklenen veritabanının tabloları sayılamadı");
    const std::string source =
        client.Ask(statement, ARequest.Database, "Kaynak veritabanının tabloları sayılamadı");
    return CompareTableCounts(source, restored);
}

void DropRestoredMySql(const TRestoreRequest& ARequest) {
    const TMySqlClient client(ARequest.Connection);
    client.Ask("DROP DATABASE IF EXISTS " + MySqlIdentifier(ARequest.Target), "",
               "Geçici veritabanı silinemedi");
}
