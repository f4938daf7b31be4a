#include "backup/SimulationBackup.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The list as comma text: a name holding a blank, a control character, a
// comma or a double quote is quoted, inner quotes doubled; a list of one
// empty name is "" so it differs from an empty list.
std::string CommaText(const TSortedStringList& AList) {
    if (AList.Count() == 1 && AList[0].empty()) {
        return "\"\"";
    }
    std::string out;
    for (size_t i = 0; i < AList.Count(); ++i) {
        const std::string& name = AList[i];
        bool quote = false;
        for (char c : name) {
            auto u = static_cast<unsigned char>(c);
            if (u == 0) {
                break; // the name ends here for this test, as C text would
            }
            if (u <= 0x20 || c == '"' || c == ',') {
                quote = true;
                break;
            }
        }
        if (i > 0) {
            out += ',';
        }
        out += quote ? "\"" + StringReplaceAll(name, "\"", "\"\"") + "\"" : name;
    }
    return out;
}

} // namespace

void BackupSimulation(const TBackupTask& ATask, const std::string& ATarget, TBackupResult& AResult,
                      const std::string& ATimestamp) {
    fs::path file =
        PathFromUtf8(ATarget) / PathFromUtf8(BuildBackupFileName(ATask.TaskName(), "", ATimestamp, "zip"));
    AResult.BackupFilePath = PathToUtf8(file);
    LogInfo(backup_text::kCategory, backup_text::SavingFile(AResult.BackupFilePath));
    const std::string rule(32, '-');
    const std::string lines[] = {
        "KESTRIVO YEDEKLEME SİMÜLASYONU",
        rule,
        "Görev Adı: " + ATask.TaskName(),
        "Sunucu: " + ATask.ConnectionInfo().Host,
        "Tarih: " + DateTimeToStr(Now(), UserFormatSettings()),
        "Veritabanları: " + CommaText(ATask.DatabaseList()),
        rule,
        "Bu dosya otomatik olarak oluşturulmuştur.",
    };
    std::string text = "\xEF\xBB\xBF";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    // Written aside and renamed over any older file, so no half file is left;
    // its owner's alone, as every backup file.
    platform::WriteFileAtomically(file, text, true);
    AddBackupFileSize(AResult, AResult.BackupFilePath);
    // The bytes went through here: their digest needs no second read.
    AResult.Files.back().Sha256 = platform::Sha256Hex(platform::Sha256(text));
}
