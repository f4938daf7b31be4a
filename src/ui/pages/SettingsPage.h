#pragma once
// "Ayarlar": the general settings, the sealing key ("Şifreleme": made once
// under a passphrase, exported, the passphrase remembered on request), the
// mail settings panel with its test mail, the local account's password
// change, and the log view.

#include "core/CommonTypes.h"
#include "security/SealKeys.h"

#include <QWidget>

#include <filesystem>

class IMessageService;
class TAuthManager;
class TConfigManager;
class TLogger;
class TMailManager;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class TLogView;

class TSettingsPage : public QWidget {
    Q_OBJECT
public:
    // AMailManager: the manager the mail buttons update and send through;
    // nullptr means the process-wide one at the time of use.
    TSettingsPage(TConfigManager& AConfigManager, TLogger& ALogger, IMessageService& AMessages,
                  TAuthManager& AAuthManager, TMailManager* AMailManager = nullptr,
                  QWidget* AParent = nullptr);

    // Fills the five check boxes and the speed-limit field from the store;
    // the autostart box from the system's start-up entry.
    void LoadGeneralSettings();
    // Copies the stored mail settings (and the CA file) into the panel.
    void LoadMailSettingsToUI();

    // The log view: appends one line, caret and view at the end.
    void AppendLogLine(const QString& ALine);
    TLogView* LogView() const { return FLogView; }

    // The panel's controls read into a record: texts trimmed, port 587
    // unless it is a decimal integer.
    TMailSettings ReadMailControls() const;

    // Handlers of the page's buttons (public so the shell can reach them).
    void SaveGeneralSettings(); // "Ayarları Kaydet"; also sets up or removes the start-up entry
    void ToggleMailSettings();  // "E-posta Ayarları"
    void SaveMailSettings();    // "Kaydet"
    void SendTestMail();        // "Test"
    void ChangePassword();      // "Şifre Değiştir"
    void CreateSealKeys();      // "Şifreleme Anahtarı Oluştur"
    void ExportSealKey();       // "Anahtarı Dışa Aktar"
    // "Şifreleme parolasını cihazda hatırla" clicked: with a key, ticking asks
    // the passphrase, checks it and keeps it protected; unticking forgets it.
    void RememberPassphraseClicked(bool AChecked);

    // Where the sealing keys are kept and the work factor new ones are made
    // with (the program's own folder and age's factor unless set).
    void SetSealKeys(const std::filesystem::path& AFolder, int AScryptLogN = TSealKeys::kDefaultScryptLogN);
    // Shows the fields that make the key, or the key made.
    void UpdateSealControls();

signals:
    void activateRequested();             // the shell makes this page the active one
    void backgroundRequested();           // "Arka Planda Çalış"
    void exitRequested();                 // "Çıkış"
    void testMailFinished(bool ASuccess); // after the result message

private:
    TMailManager* MailManager() const;
    QCheckBox* AutostartCheck() const;
    // Makes the log-on start entry match its check box, which then shows
    // what the system holds; the error text when the two differ.
    QString ApplyAutostart();
    QWidget* BuildGeneralGroup();
    QGroupBox* BuildMailPanel();
    QGroupBox* BuildSealGroup(QWidget* AParent);

    TConfigManager& FConfigManager;
    TLogger& FLogger;
    IMessageService& FMessages;
    TAuthManager& FAuthManager;
    TMailManager* FMailManager;
    QGroupBox* FMailPanel = nullptr;
    TLogView* FLogView = nullptr;
    QWidget* FSealNewPanel = nullptr; // no key yet: the passphrase twice
    QWidget* FSealKeyPanel = nullptr; // the key made: its recipient, export
    TSealKeys FSealKeys;
    int FSealScryptLogN = TSealKeys::kDefaultScryptLogN;
};
