#include "ui/MainWindowText.h"

#include "core/StrUtils.h"

namespace mainwindow {

std::string FormatLogViewLine(const TLogEntry& AEntry) {
    return "[" + FormatDateTime("dd.mm.yyyy hh:nn:ss", AEntry.Timestamp) + "] [" + AEntry.Category + "] [" +
           LogLevelToString(AEntry.Level) + "] " + AEntry.Message;
}

bool MinimizeToTrayFromSetting(const std::string& AValue) {
    return AValue == "true";
}

std::string StartupScanDoneMessage(int32_t ADatabaseCount) {
    return "Sistem başlangıcı taraması tamamlandı: " + std::to_string(ADatabaseCount) +
           " veritabanı sistemi tespit edildi";
}

std::optional<TRunNotice> FinishedRunNotice(const std::string& AShowSetting, const std::string& ATaskName,
                                            const TBackupResult& AResult) {
    if (AShowSetting != "true") {
        return std::nullopt;
    }
    if (AResult.Success) {
        return TRunNotice{"Kestrivo", "Yedekleme tamamlandı: " + ATaskName, false};
    }
    if (AResult.Cancelled) {
        return TRunNotice{"Kestrivo", "Yedekleme iptal edildi: " + ATaskName, false};
    }
    // A tool's whole output may follow its first line: a notice is no place for it.
    std::string text = "Yedekleme başarısız: " + ATaskName;
    size_t start = 0;
    while (start < AResult.ErrorMessage.size()) {
        size_t end = AResult.ErrorMessage.find('\n', start);
        if (end == std::string::npos) {
            end = AResult.ErrorMessage.size();
        }
        std::string line = Trim(std::string_view(AResult.ErrorMessage).substr(start, end - start));
        if (!line.empty()) {
            text += "\n" + line;
            break;
        }
        start = end + 1;
    }
    return TRunNotice{"Kestrivo", text, true};
}

} // namespace mainwindow
