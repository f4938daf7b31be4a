#include "ui/MainWindowText.h"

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

} // namespace mainwindow
