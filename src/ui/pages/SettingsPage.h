#pragma once
// "Ayarlar": the general settings, the mail settings and the log view. The
// log view is here now; the settings controls come with the settings page
// ("Genel Şifre Girişi" is a placeholder command already).

#include "core/CommonTypes.h"
#include "ui/pages/MainPage.h"

class TConfigManager;
class TLogView;

class TSettingsPage : public TMainPage {
    Q_OBJECT
public:
    explicit TSettingsPage(QWidget* AParent = nullptr);

    // Shows the stored general settings in the check boxes and the speed
    // field. Nothing to show yet.
    void LoadSettings(const TConfigManager& AConfig) { (void)AConfig; }
    // Copies the stored mail settings into the mail-settings controls. Nothing yet.
    void LoadMailSettings(const TMailSettings& ASettings) { (void)ASettings; }

    TLogView* LogView() const { return FLogView; } // mmoLogs

private:
    TLogView* FLogView;
};
