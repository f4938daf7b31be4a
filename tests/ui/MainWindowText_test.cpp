// The main window's texts and figures, without widgets.
#include "ui/MainWindowText.h"

#include <gtest/gtest.h>

using namespace mainwindow;

TEST(MainWindowText, LogLineShowsTimeCategoryLevelAndMessageButNoDetails) {
    TLogEntry entry;
    entry.Timestamp = EncodeDateTime(2026, 3, 7, 9, 5, 4);
    entry.Level = llWarning;
    entry.Category = "Güvenlik";
    entry.Message = "Yetki iptal edildi veya başarısız";
    entry.Details = "gizli ayrıntı";
    EXPECT_EQ(FormatLogViewLine(entry),
              "[07.03.2026 09:05:04] [Güvenlik] [UYARI] Yetki iptal edildi veya başarısız");
    entry.Level = llCritical;
    entry.Message = "";
    EXPECT_EQ(FormatLogViewLine(entry), "[07.03.2026 09:05:04] [Güvenlik] [KRİTİK] ");
}

TEST(MainWindowText, OnlyTheExactTextTrueSendsACloseToTheTray) {
    EXPECT_TRUE(MinimizeToTrayFromSetting("true"));
    for (const char* value : {"True", "TRUE", "true ", " true", "1", "yes", "false", ""}) {
        EXPECT_FALSE(MinimizeToTrayFromSetting(value)) << value;
    }
}

TEST(MainWindowText, ScanMessageCarriesTheCount) {
    EXPECT_EQ(StartupScanDoneMessage(3),
              "Sistem başlangıcı taraması tamamlandı: 3 veritabanı sistemi tespit edildi");
    EXPECT_EQ(StartupScanDoneMessage(0),
              "Sistem başlangıcı taraması tamamlandı: 0 veritabanı sistemi tespit edildi");
}
