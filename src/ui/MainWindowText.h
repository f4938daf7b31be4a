#pragma once
// The main window's texts and figures that need no widgets: the log view's
// line, the close-to-tray rule, the messages of the start-up scan and the
// notice of a finished run. Plain C++ so they are tested without Qt.

#include "core/CommonTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

inline constexpr const char* WindowCaption = "Kestrivo - Profesyonel Veritabanı Yedekleme Çözümü";
inline constexpr const char* TitleBarText = "Kestrivo - Profesyonel Yedekleme Çözümü";
// Said on every way out: once closed, scheduled backups no longer run.
inline constexpr const char* ExitPrompt = "Zamanlanmış yedeklemeler durur. Şifrenizi girin:";
inline constexpr const char* BackgroundBalloon = "Uygulama arka planda çalışmaya devam ediyor";
inline constexpr const char* PlaceholderText = "Bu komut KESTRIVO tarafında bağlanacak.";

// The vendor's web address: a general setting, shown in the logo button's
// hint and the status bar, opened by the logo button.
inline constexpr const char* VendorWebAddressKey = "VendorWebAddress";
inline constexpr const char* VendorWebAddressDefault = "https://kestrivo.example.com";
inline constexpr const char* MinimizeToTrayKey = "MinimizeToTrayOnStart";
// "Yedekleme tamamlandığında bildirim göster"; on unless stored otherwise.
inline constexpr const char* ShowNotificationsKey = "ShowNotifications";
inline constexpr const char* ShowNotificationsDefault = "true";

// A notice on the desktop: a title, a short text, and whether it reports a failure.
struct TRunNotice {
    std::string Title;
    std::string Text;
    bool Error = false;
};

// "[dd.mm.yyyy hh:nn:ss] [category] [LEVEL] message"; the details are not shown.
std::string FormatLogViewLine(const TLogEntry& AEntry);

// A close request goes to the background only for the exact text "true".
bool MinimizeToTrayFromSetting(const std::string& AValue);

// The log message after a successful start-up scan.
std::string StartupScanDoneMessage(int32_t ADatabaseCount);

// The copies of a run's files that did not reach their destination, one per
// destination: "<destination>: <first line of the reason>".
std::vector<std::string> FailedCopies(const TBackupResult& AResult);
// What a successful run left to look at, in one line: "Yedek alındı ancak
// hedefe kopyalanamadı: Bulut: <reason>", else the first warning ("Uyarı:
// …", a database passed over); empty for a clean run or one that failed.
std::string FinishedRunWarning(const TBackupResult& AResult);

// The notice of a finished run, or nullopt when the setting AShowSetting is
// other than exactly "true": "Yedekleme tamamlandı: <task>"; "Yedekleme
// uyarıyla tamamlandı: <task>" with FinishedRunWarning under it (marked as
// an error: it needs the user's eye); or "Yedekleme başarısız: <task>" with
// the first line of the reason under it.
std::optional<TRunNotice> FinishedRunNotice(const std::string& AShowSetting, const std::string& ATaskName,
                                            const TBackupResult& AResult);

} // namespace mainwindow
