/*
 * Runs DB2's command line tools to back up the databases of a task one after another and to check
 * each image. BackupDb2 finds the tools, lists the databases in the result, and for one database
 * at a time writes a script, runs it, reads the timestamp from the output, locates the image by it
 * and verifies that image. The timestamp is the sole link between a backup command and its file.
 * The first failure ends the run with an exception, leaving the outcome in the shared result.
 */
#include "backup/Db2Backup.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "backup/ClientTool.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/SystemInfo.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const SProduct = "IBM DB2 istemcisi (komut satırı işlemcisi)";
const char* const SBackupFailed = "DB2 yedekleme komutu başarısız oldu";
const char* const SCheckFailed = "DB2 yedek görüntüsü doğrulanamadı";
const char* const SNoDatabase = "Yedeklenecek DB2 veritabanı bulunamadı.";
const char* const SOnlineHint =
    " Çevrimiçi yedek için veritabanı arşiv günlüğü kullanmalı: \"db2 UPDATE DB CFG FOR %s USING "
    "LOGARCHMETH1 "
    "DISK:<klasör>\" komutundan sonra bir kez çevrimdışı tam yedek alınmalıdır. Kestrivo veritabanını "
    "kendiliğinden çevrimdışı almaz.";

// Database aliases and authorisation IDs: letters, digits and @ # $ _, as DB2 takes them unquoted.
bool IsDb2Name(const std::string& AName, size_t AMaxLength) {
    // Names go into the script unquoted, so this check is what keeps a space or semicolon from
    // changing the statement. The limit counts bytes, which equals characters here because only
    // ASCII passes.
    if (AName.empty() || AName.size() > AMaxLength) {
        return false;
    }
    for (char c : AName) {
        auto u = static_cast<unsigned char>(c);
        // isalnum follows the C locale and may accept bytes above 0x7F; those are refused first,
        // so a letter such as ş never passes.
        if (u >= 0x80 || !(std::isalnum(u) || c == '@' || c == '#' || c == '$' || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string AText) {
    for (char& c : AText) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return AText;
}

// The CLP in a session of its own: db2cmd where there is one (Windows), else db2.
struct TDb2Session {
    std::string Start; // the command line's beginning, before the CLP's own arguments
    std::string CheckStart;
};

TDb2Session FindDb2Session(const TConnectionInfo& AConnection) {
    std::vector<std::string> folders = ServerToolFolders(AConnection);
    if (auto path = platform::GetEnv("DB2PATH"); path && !Trim(*path).empty()) {
        folders.push_back(PathToUtf8(PathFromUtf8(Trim(*path)) / "bin"));
    }
    if (std::string db2cmd = FindClientTool("db2cmd", folders); !db2cmd.empty()) {
        // /c run and end, /w wait for it, /i no new window.
        const std::string start = QuoteCommandArgument(db2cmd) + " /c /w /i ";
        return {start + "db2", start + "db2ckbkp"};
    }
    // Both tools are looked up here, before a backup starts, because an image that cannot be
    // checked does not count.
    const std::string db2 = RequireClientTool("db2", SProduct, folders);
    const std::string check = RequireClientTool("db2ckbkp", SProduct, folders);
    return {QuoteCommandArgument(db2), QuoteCommandArgument(check)};
}

std::string Capture(const std::string& ACommandLine, TToolRun& ARun) {
    std::string output;
    ARun = RunClientTool(ACommandLine, {}, [&](const char* AData, size_t ASize) {
        if (output.size() < 64 * 1024) {
            output.append(AData, ASize);
        }
    });
    return output;
}

// The CLP's message lines ("SQL2413N  Online backup is not allowed ..."), else its whole output.
std::string Db2Text(const std::string& AOutput, const std::string& AErrors) {
    std::string text;
    bool inMessage = false;
    for (const std::string& line : OutputLines(AOutput + "\n" + AErrors)) {
        // The digit test tells a message code from other text: SQL2413N has 2 at index 3, while a
        // line beginning "SQL statement" has a space there. The length test comes first so that
        // index 3 exists.
        bool starts = line.size() > 8 && (StartsWith(line, "SQL") || StartsWith(line, "DBI")) &&
                      std::isdigit(static_cast<unsigned char>(line[3]));
        // Lines after a code line belong to the message until one begins with Explanation, so
        // wrapped message text is kept and the long help below it is left out.
        inMessage = starts || (inMessage && !StartsWith(line, "Explanation"));
        if (StartsWith(line, "Explanation")) {
            inMessage = false;
        }
        if (inMessage) {
            text += (text.empty() ? "" : " ") + line;
        }
    }
    return text.empty() ? Trim(AOutput + "\n" + AErrors) : text;
}

bool IsOfTimestamp(const fs::path& AFile, const std::string& ADatabase, const std::string& ATimestamp) {
    const std::string name = PathToUtf8(AFile.filename());
    // The case of the database name in the task may differ from that on disk, so both are compared
    // in upper case. The dot that follows the name keeps SAMPLE from matching an image of SAMPLE2.
    const std::string upperName = UpperAscii(name);
    // Linux and UNIX: SAMPLE.0.DB2INST1.DBPART000.20240305140709.001
    if (StartsWith(upperName, UpperAscii(ADatabase) + ".") &&
        name.find("." + ATimestamp + ".") != std::string::npos) {
        return true;
    }
    // Windows: SAMPLE.0\DB2\NODE0000\CATN0000\20240305\140709.001
    if (ATimestamp.size() != 14 || !StartsWith(name, ATimestamp.substr(8) + ".")) {
        return false;
    }
    // On Windows the stamp is split: 20240305140709 needs a file name beginning with 140709 and a
    // dot, in a folder named 20240305.
    if (PathToUtf8(AFile.parent_path().filename()) != ATimestamp.substr(0, 8)) {
        return false;
    }
    // The file name there holds no database, so the climb looks for a parent folder such as
    // SAMPLE.0; without it the image of another database taken in the same second would match. It
    // ends at the root.
    for (fs::path up = AFile.parent_path(); up.has_relative_path() && up != up.parent_path();
         up = up.parent_path()) {
        if (StartsWith(UpperAscii(PathToUtf8(up.filename())), UpperAscii(ADatabase) + ".")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string BuildDb2BackupScript(const TBackupTask& ATask, const std::string& ADatabase,
                                 const std::string& AFolder) {
    if (!IsDb2Name(ADatabase, 8)) {
        throw EKestrivoError(
            "Geçersiz DB2 veritabanı adı: \"" + ADatabase +
            "\". DB2 veritabanı takma adı en çok 8 karakterdir ve yalnızca İngilizce harf, rakam "
            "ve @ # $ _ içerir.");
    }
    if (AFolder.find_first_of("\"\r\n") != std::string::npos) {
        throw EKestrivoError("DB2 yedekleme klasörü çift tırnak (\") ya da satır sonu içeremez: " + AFolder);
    }
    const TConnectionInfo& connection = ATask.ConnectionInfo();
    std::string script = "BACKUP DATABASE " + ADatabase;
    // A blank user name leaves out the whole log-on clause, and a stored password is then neither
    // checked nor used.
    if (const std::string user = Trim(connection.Username); !user.empty()) {
        if (!IsDb2Name(user, 128)) {
            throw EKestrivoError("Geçersiz DB2 kullanıcı adı: \"" + user +
                                 "\". Yalnızca İngilizce harf, rakam ve @ # $ _ kullanılabilir.");
        }
        // Unlike the user name the password is not trimmed, since spaces can be part of it.
        if (connection.Password.find_first_of("\"\r\n") != std::string::npos) {
            throw EKestrivoError("DB2 parolası çift tırnak (\") ya da satır sonu içeremez.");
        }
        script += " USER " + user;
        if (!connection.Password.empty()) {
            script += " USING \"" + connection.Password + "\"";
        }
    }
    script += " ONLINE TO \"" + AFolder + "\"";
    if (ATask.CompressBackup()) {
        script += " COMPRESS";
    }
    // The semicolon ends the statement for the CLP's -t option in BackupDb2, and WITHOUT PROMPTING
    // keeps an unattended run from waiting for an answer.
    script += " INCLUDE LOGS WITHOUT PROMPTING;\n";
    return script;
}

std::string Db2BackupTimestamp(const std::string& AOutput) {
    const std::string marker = "The timestamp for this backup image is";
    size_t at = AOutput.find(marker);
    if (at == std::string::npos) {
        return std::string();
    }
    std::string digits;
    // Skips what stands between the marker and the first digit, such as a blank and a colon, then
    // stops at the first other character or after 14 digits.
    for (size_t i = at + marker.size(); i < AOutput.size() && digits.size() < 14; ++i) {
        if (std::isdigit(static_cast<unsigned char>(AOutput[i]))) {
            digits += AOutput[i];
        } else if (!digits.empty()) {
            break;
        }
    }
    // A shorter run such as 20240305 counts as no timestamp, which BackupDb2 treats as a failed
    // backup.
    return digits.size() == 14 ? digits : std::string();
}

std::string FindDb2Image(const std::string& AFolder, const std::string& ADatabase,
                         const std::string& ATimestamp) {
    std::error_code ec;
    // The error_code forms keep file system errors from throwing: a folder that cannot be opened
    // or walked further ends the search with an empty result.
    for (fs::recursive_directory_iterator it(PathFromUtf8(AFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec) && IsOfTimestamp(it->path(), ADatabase, ATimestamp)) {
            return PathToUtf8(it->path());
        }
    }
    return std::string();
}

void BackupDb2(const TBackupTask& ATask, const std::string& ATargetFolder, TBackupResult& AResult,
               const std::string& ATimestamp) {
    const TDb2Session session = FindDb2Session(ATask.ConnectionInfo());
    const fs::path outputFolder = RunOutputFolder(ATask, ATargetFolder, ATimestamp);
    // AResult may already hold databases, so this run's entries begin at first and only those are
    // worked on.
    const size_t first = AResult.Databases.size();
    for (const std::string& entry : ATask.DatabaseList()) {
        if (std::string name = Trim(entry); !name.empty()) {
            // All are listed before the first backup, so that after a failure the ones not reached
            // still stand as NotRun.
            AResult.Databases.push_back({name, TDatabaseOutcome::NotRun, {}});
        }
    }
    if (AResult.Databases.size() == first) {
        throw EKestrivoError(SNoDatabase);
    }
    for (size_t i = first; i < AResult.Databases.size(); ++i) {
        TDatabaseRun& database = AResult.Databases[i];
        std::string image;
        try {
            const std::string folder = PathToUtf8(outputFolder);
            LogInfo(backup_text::kCategory, backup_text::SavingFile(folder));
            // The log-on is in the script, never on the command line; the
            // CLP does not echo it (no -v).
            TPrivateToolFile script(BuildDb2BackupScript(ATask, database.Name, folder), "clp");
            TToolRun run;
            const std::string output =
                Capture(session.Start + " -t -f " + QuoteCommandArgument(script.Path()), run);
            const std::string stamp = Db2BackupTimestamp(output);
            // 0: done; 2: done with a warning. Anything else, or no timestamp, is no backup.
            if ((run.ExitCode != 0 && run.ExitCode != 2) || stamp.empty()) {
                std::string message = std::string(SBackupFailed) +
                                      " (db2 çıkış kodu: " + std::to_string(run.ExitCode) +
                                      "): " + Db2Text(output, run.ErrorText);
                if (output.find("SQL2413N") != std::string::npos) {
                    message += StringReplaceAll(SOnlineHint, "%s", database.Name);
                }
                throw EKestrivoError(message);
            }
            image = FindDb2Image(folder, database.Name, stamp);
            if (image.empty()) {
                throw EKestrivoError(std::string(SBackupFailed) + ": " + stamp +
                                     " zaman damgalı yedek görüntüsü klasörde bulunamadı: " + folder);
            }
            TToolRun check;
            const std::string checked =
                Capture(session.CheckStart + " " + QuoteCommandArgument(NonOptionPath(image)), check);
            if (check.ExitCode != 0 ||
                checked.find("Image Verification Complete - successful") == std::string::npos) {
                throw EKestrivoError(std::string(SCheckFailed) +
                                     " (db2ckbkp çıkış kodu: " + std::to_string(check.ExitCode) +
                                     "): " + Trim(checked + "\n" + check.ErrorText));
            }
        } catch (const std::exception& e) {
            if (!image.empty()) {
                RemovePartialFile(image); // an image that did not read back is no backup
            }
            database.Outcome = TDatabaseOutcome::Failure;
            database.Error = e.what();
            // Thrown on so that later databases are not started; the entry already holds the
            // outcome and error.
            throw;
        }
        database.Outcome = TDatabaseOutcome::Success;
        AResult.BackupFilePath = image;
        AddBackupFileSize(AResult, image, database.Name);
    }
    // With several databases there is no single file to name, so the path set in the loop gives
    // way to the folder holding the images.
    if (AResult.Databases.size() - first > 1) {
        AResult.BackupFilePath = PathToUtf8(outputFolder);
    }
}
