/*
 * Drives the settings page through its widgets, found by object name, and checks what reaches the
 * user, the disk and the network. Tests queue answers in the fake message service before pressing
 * a button, since a dialog asks for them while the click is being handled. Stored values are
 * verified through a second configuration manager that reads config.json again, so a change left
 * only in memory is noticed. Mail tests talk to a local SMTP server and pump a main context until
 * the result arrives. The sealing tests check the key files in the test's folder, and one of them
 * opens a sealed file with the age command.
 */
#include "ui/pages/SettingsPage.h"

#include "app/BackupUploads.h"

#include "ui/LogView.h"

#include "core/SyncContext.h"
#include "mail/MailManager.h"
#include "mail/MailText.h"
#include "persistence/RememberedPassphrase.h"
#include "platform/Autostart.h"
#include "platform/SystemInfo.h"
#include "security/SealKeys.h"
#include "support/TestServers.h"
#include "support/smtp/SmtpTestServer.h"
#include "ui/dialogs/LoginForm.h"
#include "ui/support/PageFixture.h"
#include "ui/support/UiTestHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using testing_support::ReadFileBytes;
using testing_support::TSmtpServer;
using testing_support::WriteFileBytes;

namespace {

// toStdString yields UTF-8, the form in which the passphrase is handed to the sealing keys and
// searched for in the bytes of config.json.
std::string Utf8(const QString& AText) {
    return AText.toStdString();
}

class SettingsPageTest : public PageFixture {
protected:
    // Without a manager the page is built with a null one, which is enough for tests that leave
    // mail alone. The page works on the fixture's FConfig, so a test may change settings there
    // before or after making it.
    std::unique_ptr<TSettingsPage> MakePage(TMailManager* AManager = nullptr) {
        return std::make_unique<TSettingsPage>(*FConfig, FLog.Logger(), FMessages, FAuth, AManager);
    }
    // Triggers the button even on a page that was never shown. Press, in contrast, insists on a
    // visible button, so tests using it must show the page first.
    static void Click(QWidget* APage, const char* AButton) {
        QPushButton* button = APage->findChild<QPushButton*>(AButton);
        ASSERT_NE(button, nullptr) << AButton;
        button->click();
    }
    // Gives null if there is no such check box, as does Edit for line edits; callers use the
    // pointer directly or assert on it.
    static QCheckBox* Check(QWidget* APage, const char* AName) { return APage->findChild<QCheckBox*>(AName); }
    static QLineEdit* Edit(QWidget* APage, const char* AName) { return APage->findChild<QLineEdit*>(AName); }
    // The settings as another program start would read them from config.json.
    TConfigManager Reread() { return TConfigManager(ConfigFile(), FAuth); }

    // A shown page whose sealing keys live in the test's folder, made with a
    // low work factor (the real one takes a second per use).
    std::unique_ptr<TSettingsPage> MakeSealPage() {
        // The key folder is set before the page is shown, so the page never appears with another
        // folder's key state.
        auto page = MakePage();
        page->SetSealKeys(SealFolder(), kTestLogN);
        page->show();
        return page;
    }
    std::filesystem::path SealFolder() const { return FDir / "Config"; }
    // Looks for any kind of button, not just push buttons. A failed assertion leaves only this
    // helper: the test is marked as failed but carries on after the call.
    static void Press(QWidget* APage, const char* AName) {
        auto* button = APage->findChild<QAbstractButton*>(AName);
        ASSERT_NE(button, nullptr) << AName;
        ASSERT_TRUE(button->isVisible()) << AName;
        ClickButton(button);
    }
    static void Fill(QWidget* APage, const char* AName, const QString& AText) {
        QLineEdit* edit = Edit(APage, AName);
        ASSERT_NE(edit, nullptr) << AName;
        ReplaceText(edit, AText);
    }
    // An empty string stands for "no message yet", so a comparison fails cleanly where reading the
    // last element of an empty list would be undefined.
    QString LastMessage() const {
        return FMessages.Messages.empty() ? QString() : FMessages.Messages.back().Text;
    }

    static constexpr int kTestLogN = 10;
    // Contains Turkish letters and spaces on purpose of coverage: it passes through the input
    // field, the key derivation and the stored form, and must come back byte for byte.
    const QString FPassphrase = QStringLiteral("Gizli mühür 2026");
};

} // namespace

TEST_F(SettingsPageTest, GeneralSettingsLoadByTheExactTrueRuleAndSaveTrimmed) {
    // Only the exact lower-case "true" counts as on. "TRUE" leaves the box unticked, and the save
    // further down then writes "false" over it.
    FConfig->SetSetting("ShowNotifications", "TRUE");
    FConfig->SetSetting("MinimizeToTrayOnStart", "true");
    FConfig->Save();
    auto page = MakePage();
    EXPECT_TRUE(Check(page.get(), "chkBackgroundMode")->isChecked()); // missing: default "true"
    EXPECT_FALSE(Check(page.get(), "chkShowNotifications")->isChecked());
    EXPECT_TRUE(Check(page.get(), "chkMinimizeToTray")->isChecked());
    EXPECT_FALSE(Check(page.get(), "chkStartWithWindows")->isChecked());
    EXPECT_EQ(Edit(page.get(), "edtSpeedLimit")->text(), "0");

    // The spaces around the number are dropped on saving: " 25 " is stored as "25".
    Edit(page.get(), "edtSpeedLimit")->setText(" 25 ");
    Click(page.get(), "scGPButtonSaveSettings");
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Ayarlar kaydedildi.");
    // The default "?" is a value the page does not write for these keys, so a key missing from the
    // file cannot pass for a stored one.
    TConfigManager saved = Reread();
    EXPECT_EQ(saved.GetSetting("ShowNotifications", "?"), "false");
    EXPECT_EQ(saved.GetSetting("BackgroundMode", "?"), "true");
    EXPECT_EQ(saved.GetSetting("AutoStartWithWindows", "?"), "false");
    EXPECT_EQ(saved.GetSetting("RememberPasswordForScheduledTasks", "?"), "false");
    EXPECT_EQ(saved.GetSetting("MinimizeToTrayOnStart", "?"), "true");
    EXPECT_EQ(saved.GetSetting("SpeedLimitMBps", "?"), "25");
}

// The bandwidth group: "Sınırlı" opens the limit field; both limits go to
// config.json with the other settings and come back; a limit of 0 or none
// with "Sınırlı" is refused and nothing is saved.
TEST_F(SettingsPageTest, BandwidthLimitsRoundTripThroughTheConfigFile) {
    auto page = MakePage();
    page->show();
    auto radio = [&](const char* AName) { return FindChild<QRadioButton>(page.get(), AName); };
    auto* upload = Edit(page.get(), "edtUploadLimit");
    auto* download = Edit(page.get(), "edtDownloadLimit");
    auto* uploadUnit = FindChild<QComboBox>(page.get(), "cmbUploadUnit");
    ASSERT_TRUE(upload && download && uploadUnit);
    EXPECT_TRUE(radio("rbUploadUnlimited")->isChecked());
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_EQ(uploadUnit->currentText(), "MB/sn");

    // Each direction has its own pair of radio buttons: limiting the upload opens its field and
    // leaves the download field closed.
    ClickButton(radio("rbUploadLimited"));
    EXPECT_TRUE(upload->isEnabled());
    EXPECT_FALSE(download->isEnabled());
    ReplaceText(upload, "0");
    Click(page.get(), "scGPButtonSaveSettings");
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_TRUE(FMessages.Messages[0].Text.startsWith("Yükleme hızı \"Sınırlı\" seçiliyken"))
        << FMessages.Messages[0].Text.toStdString();
    // Getting the default back shows that the key is not in the file at all: the refused save
    // wrote nothing, not even the choice of "Sınırlı".
    EXPECT_EQ(Reread().GetSetting(kUploadLimitOnSetting, "?"), "?");
    // After the refusal the focus is on the field to be corrected.
    EXPECT_EQ(page->focusWidget(), upload);

    ReplaceText(upload, "512");
    uploadUnit->setFocus();
    QTest::keyClick(uploadUnit, Qt::Key_Up); // "KB/sn"
    ClickButton(radio("rbDownloadLimited"));
    ReplaceText(download, "abc12"); // the field takes digits only
    Click(page.get(), "scGPButtonSaveSettings");
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_EQ(FMessages.Messages[1].Text, "Ayarlar kaydedildi.");
    TConfigManager saved = Reread();
    EXPECT_EQ(saved.GetSetting(kUploadLimitOnSetting, "?"), "true");
    EXPECT_EQ(saved.GetSetting(kUploadLimitSetting, "?"), "512");
    EXPECT_EQ(saved.GetSetting(kUploadLimitUnitSetting, "?"), "KB/sn");
    EXPECT_EQ(saved.GetSetting(kDownloadLimitOnSetting, "?"), "true");
    EXPECT_EQ(saved.GetSetting(kDownloadLimitSetting, "?"), "12");
    EXPECT_EQ(saved.GetSetting(kDownloadLimitUnitSetting, "?"), "MB/sn");
    // The limit is given in bytes per second: 512 with the unit KB/sn becomes 512 * 1024 = 524288.
    // The second argument selects the upload direction.
    EXPECT_EQ(BandwidthLimit(saved, true), 512u * 1024);

    // Read back by a new page, as at the next start.
    TConfigManager restarted(ConfigFile(), FAuth);
    // Built by hand because MakePage would use FConfig, which still holds the values in memory.
    // This manager knows only what was read from the file.
    auto again = std::make_unique<TSettingsPage>(restarted, FLog.Logger(), FMessages, FAuth);
    EXPECT_TRUE(FindChild<QRadioButton>(again.get(), "rbUploadLimited")->isChecked());
    EXPECT_EQ(Edit(again.get(), "edtUploadLimit")->text(), "512");
    EXPECT_EQ(FindChild<QComboBox>(again.get(), "cmbUploadUnit")->currentText(), "KB/sn");
    EXPECT_TRUE(Edit(again.get(), "edtUploadLimit")->isEnabled());
    ClickButton(FindChild<QRadioButton>(again.get(), "rbUploadUnlimited"));
    Click(again.get(), "scGPButtonSaveSettings");
    EXPECT_EQ(Reread().GetSetting(kUploadLimitOnSetting, "?"), "false");
    // With the limit switched off the result is 0, which stands for "no limit"; this is also why 0
    // is refused as a typed limit.
    EXPECT_EQ(BandwidthLimit(Reread(), true), 0u);
}

// The log-on start entry follows the check box when the settings are saved,
// and the page shows the entry as the system holds it.
TEST_F(SettingsPageTest, AutostartEntryIsWrittenAndRemovedOnSaveAndLoadedAsItIs) {
    if (platform::CurrentAutostartKind() != platform::AutostartKind::SessionLogin) {
        GTEST_SKIP() << "the log-on entry is a file on Linux only";
    }
    const std::filesystem::path entry = FDir / "xdg-config" / "autostart" / "kestrivo.desktop";
    // Fatal on purpose: if the entry did not resolve into the test's folder, the clicks below
    // would change the log-on entry of whoever runs the tests.
    ASSERT_EQ(platform::AutostartFile(), entry);
    auto page = MakePage();
    page->show();
    QCheckBox* autostart = Check(page.get(), "chkStartWithWindows");
    EXPECT_EQ(autostart->text(), "Oturum açıldığında programı otomatik başlat");
    ASSERT_FALSE(autostart->isChecked());

    ClickButton(autostart);
    Press(page.get(), "scGPButtonSaveSettings");
    EXPECT_EQ(LastMessage(), "Ayarlar kaydedildi.");
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::string text = ReadFileBytes(entry);
    // The line ends on both sides make this match one complete line: the program's path in quotes
    // with no arguments after it.
    EXPECT_NE(text.find("\nExec=\"" + PathToUtf8(platform::ExecutablePath()) + "\"\n"), std::string::npos)
        << text;
    EXPECT_EQ(Reread().GetSetting("AutoStartWithWindows", "?"), "true");

    // Removed outside the program: the stored "true" is no longer what happens.
    std::filesystem::remove(entry);
    // FConfig still says "true" here, yet the new page shows the box unticked, so the box is
    // filled from the entry and not from the stored setting.
    EXPECT_FALSE(Check(MakePage().get(), "chkStartWithWindows")->isChecked());
    // Made outside it: shown, though "false" was stored.
    platform::EnableAutostart("/opt/kestrivo/kestrivo");
    FConfig->SetSetting("AutoStartWithWindows", "false");
    // Loads again into the page that is already open, so the existing check box has to change its
    // state.
    page->LoadGeneralSettings();
    ASSERT_TRUE(autostart->isChecked());

    ClickButton(autostart);
    Press(page.get(), "scGPButtonSaveSettings");
    EXPECT_EQ(LastMessage(), "Ayarlar kaydedildi.");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(Reread().GetSetting("AutoStartWithWindows", "?"), "false");
}

// A start-up entry that cannot be written is said in the box and neither
// shown nor stored as on; the other settings are saved all the same.
TEST_F(SettingsPageTest, AnAutostartEntryThatCannotBeWrittenIsNotClaimed) {
    if (platform::CurrentAutostartKind() != platform::AutostartKind::SessionLogin) {
        GTEST_SKIP() << "the log-on entry is a file on Linux only";
    }
    // The configuration folder is a file: nothing can be made below it, not even by root.
    const std::filesystem::path blocker = FDir / "xdg-blocker";
    // An empty ordinary file where a folder is expected: creating "autostart" below it fails
    // because a path cannot continue through a file, whatever rights the user has.
    WriteFileBytes(blocker, "");
    // Takes effect before the page is made, so loading and saving both look in the blocked place.
    // The variable is restored at the end of the test.
    testing_support::TScopedEnv configHome("XDG_CONFIG_HOME", PathToUtf8(blocker));
    auto page = MakePage();
    page->show();
    QCheckBox* autostart = Check(page.get(), "chkStartWithWindows");
    ClickButton(autostart);
    ASSERT_TRUE(autostart->isChecked());
    // A second, unrelated change, needed to show that the failed entry does not hold back the rest
    // of the save.
    Fill(page.get(), "edtSpeedLimit", "40");
    Press(page.get(), "scGPButtonSaveSettings");

    ASSERT_EQ(FMessages.Messages.size(), 1u);
    const QString message = FMessages.Messages[0].Text;
    // Only the beginning and the end are compared. Between them stands the reason given by the
    // system, whose wording can differ.
    EXPECT_TRUE(
        message.startsWith("Programın otomatik başlatılması ayarlanamadı.\n\nKlasör oluşturulamadı: " +
                           QString::fromStdString(PathToUtf8(blocker / "autostart")) + ": "))
        << Utf8(message);
    EXPECT_TRUE(message.endsWith("\n\nDiğer ayarlar kaydedildi.")) << Utf8(message);
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Error);
    // The tick set by the user is taken back, so the page agrees with the stored "false" and with
    // the missing entry.
    EXPECT_FALSE(autostart->isChecked());
    TConfigManager saved = Reread();
    EXPECT_EQ(saved.GetSetting("AutoStartWithWindows", "?"), "false");
    EXPECT_EQ(saved.GetSetting("SpeedLimitMBps", "?"), "40");
}

TEST_F(SettingsPageTest, MailPanelTogglesAndKeepsTheSettingsPageActive) {
    QTabWidget tabs;
    tabs.addTab(new QWidget(), "Kontrol Paneli");
    // Plain new is right here: addTab hands the page to the tab widget, which deletes it together
    // with its other children.
    auto* page = new TSettingsPage(*FConfig, FLog.Logger(), FMessages, FAuth);
    tabs.addTab(page, "Ayarlar");
    auto* panel = page->findChild<QGroupBox*>("grpMailSettings");
    ASSERT_NE(panel, nullptr);
    // isHidden is asked, not isVisible, because the window is never shown and isVisible would then
    // be false for each widget in it.
    EXPECT_TRUE(panel->isHidden());
    // Before each click another tab is made current, so the page can only be in front afterwards
    // if the click brought it there. The first click opens the panel and the second closes it.
    for (bool shown : {true, false}) {
        tabs.setCurrentIndex(0);
        Click(page, "scGPButtonEmailSettings");
        EXPECT_EQ(tabs.currentWidget(), page);
        EXPECT_EQ(panel->isHidden(), !shown);
    }
}

TEST_F(SettingsPageTest, SavingMailSettingsTrimsDefaultsThePortStoresAndUpdatesTheManager) {
    TMailManager manager(FConfig->GetMailSettings());
    auto page = MakePage(&manager);
    Check(page.get(), "chkMailEnabled")->setChecked(true);
    Edit(page.get(), "edtSMTPHost")->setText("  127.0.0.1 ");
    // An empty port is not an error: saving stores 587, and a new page then shows that number.
    Edit(page.get(), "edtSMTPPort")->setText("");
    Edit(page.get(), "edtSMTPUser")->setText(" ali ");
    // Spaces at both ends are removed, but the one inside the password has to stay.
    Edit(page.get(), "edtSMTPPass")->setText("  gizli şifre  ");
    Edit(page.get(), "edtMailTo")->setText(" admin@example.com ");
    // The fake service returns this path when the button asks for a file, so no real file dialog
    // opens.
    FMessages.FileAnswers << "/etc/ssl/özel-ca.pem";
    Click(page.get(), "btnChooseMailCAFile");
    EXPECT_EQ(Edit(page.get(), "edtMailCAFile")->text(), "/etc/ssl/özel-ca.pem");
    Click(page.get(), "btnSaveMailSettings");

    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "E-posta ayarları kaydedildi.");
    TConfigManager saved = Reread();
    TMailSettings s = saved.GetMailSettings();
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.SMTPHost, "127.0.0.1");
    EXPECT_EQ(s.SMTPPort, 587);
    EXPECT_EQ(s.Username, "ali");
    EXPECT_EQ(s.Password, "gizli şifre");
    EXPECT_EQ(s.ToAddress, "admin@example.com");
    // The CA file has a setting key of its own in the configuration, while the manager carries it
    // as one field among its mail settings.
    EXPECT_EQ(saved.GetSetting(MailCAFileSettingKey, ""), "/etc/ssl/özel-ca.pem");
    // The running manager gets the new values with the save itself; no restart is needed for the
    // next mail to use them.
    EXPECT_EQ(manager.Settings().Password, "gizli şifre");
    EXPECT_EQ(manager.Settings().CAFile, "/etc/ssl/özel-ca.pem");

    // A new page shows what was stored.
    auto again = MakePage(&manager);
    EXPECT_EQ(Edit(again.get(), "edtSMTPPort")->text(), "587");
    EXPECT_EQ(Edit(again.get(), "edtMailCAFile")->text(), "/etc/ssl/özel-ca.pem");
    EXPECT_TRUE(Check(again.get(), "chkMailTLS")->isChecked());
}

// "Test" tries what is typed before notifications are switched on, and a
// failure says why in the message box, not only in the log.
TEST_F(SettingsPageTest, TestMailWorksWhileMailIsOffAndShowsTheReason) {
    // Declared first and so destroyed last: results of sending are delivered through this context,
    // which must still exist while the page and the manager are taken down.
    TScopedMainContext main;
    TSmtpServer server({});
    TMailManager manager(FConfig->GetMailSettings());
    auto page = MakePage(&manager);
    std::vector<bool> results;
    // Each finished test mail adds one entry, so the length of the list tells which attempt has
    // ended and the waits below can tell the first from the second.
    QObject::connect(page.get(), &TSettingsPage::testMailFinished, [&](bool ok) { results.push_back(ok); });
    ASSERT_FALSE(Check(page.get(), "chkMailEnabled")->isChecked());
    Edit(page.get(), "edtSMTPHost")->setText("127.0.0.1");
    Edit(page.get(), "edtSMTPPort")->setText(QString::number(server.Port()));
    // The server speaks plain SMTP, so the first attempt must go without TLS in order to succeed.
    Check(page.get(), "chkMailTLS")->setChecked(false);
    Edit(page.get(), "edtMailFrom")->setText("yedek@example.com");
    Edit(page.get(), "edtMailTo")->setText("admin@example.com");
    Click(page.get(), "btnTestMail");
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return !results.empty(); }, 30000));
    EXPECT_TRUE(results[0]) << FLog.Contents();
    ASSERT_EQ(server.Events("message").size(), 1u);
    EXPECT_EQ(FMessages.Messages.back().Text, "Test maili başarıyla gönderildi.");

    // The server offers no STARTTLS: the box names that.
    Check(page.get(), "chkMailTLS")->setChecked(true);
    Click(page.get(), "btnTestMail");
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return results.size() == 2; }, 30000));
    EXPECT_FALSE(results[1]);
    EXPECT_EQ(FMessages.Messages.back().Text, "Test maili gönderilemedi!\n\nSTARTTLS not supported.");
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
    // The count is unchanged: when STARTTLS is asked for and not offered, the mail is not sent
    // unencrypted instead.
    EXPECT_EQ(server.Events("message").size(), 1u);
}

TEST_F(SettingsPageTest, TestMailUsesUnsavedSettingsWhileTheFileKeepsTheOldOnes) {
    TScopedMainContext main;
    TSmtpServer server({});
    TMailSettings old;
    old.Enabled = true;
    old.SMTPHost = "127.0.0.1";
    // Since the stored port leads nowhere, a successful test can only have used the port typed on
    // the page.
    old.SMTPPort = 1; // nothing listens there
    old.UseTLS = false;
    old.FromAddress = "yedek@example.com";
    old.ToAddress = "eski@example.com";
    FConfig->SetMailSettings(old);
    TMailManager manager(old);
    auto page = MakePage(&manager);
    std::vector<bool> results;
    QObject::connect(page.get(), &TSettingsPage::testMailFinished, [&](bool ok) { results.push_back(ok); });

    // Only the port and the recipient are changed; server, sender and the TLS choice stay as
    // loaded from the old settings.
    Edit(page.get(), "edtSMTPPort")->setText(QString::number(server.Port()));
    Edit(page.get(), "edtMailTo")->setText(" yeni@example.com ");
    Click(page.get(), "btnTestMail");
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return !results.empty(); }, 30000));

    EXPECT_TRUE(results[0]);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Test maili başarıyla gönderildi.");
    std::vector<nlohmann::json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["subject"], TestMailSubject);
    // The recipient arrives without the spaces typed around it, so trimming also applies to a test
    // that was never saved.
    EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json::array({"yeni@example.com"}));
    // Index 1 is the second part of the mail, the one in which the heading is looked for.
    std::string body = messages[0]["parts"][1]["body"];
    EXPECT_NE(body.find("KESTRIVO E-posta Testi"), std::string::npos);
    EXPECT_NE(FLog.Contents().find("Test maili gönderiliyor..."), std::string::npos);

    // A test mail hands the typed settings to the running manager but does not write them to the
    // file: memory has the server's port and the file still has 1.
    EXPECT_EQ(manager.Settings().SMTPPort, server.Port());
    EXPECT_EQ(Reread().GetMailSettings().SMTPPort, 1);
    EXPECT_EQ(Reread().GetMailSettings().ToAddress, "eski@example.com");

    // A later notification goes the same way, to the changed recipient.
    TBackupResult result;
    result.Success = true;
    manager.SendBackupNotification("Günlük", result);
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return server.Events("message").size() == 2; }, 30000));
    EXPECT_EQ(server.Events("message")[1]["rcpt_tos"], nlohmann::json::array({"yeni@example.com"}));

    // With the server gone the connection fails with a reason whose text depends on the system.
    // The test therefore checks only that something follows the fixed beginning.
    server.Stop();
    Click(page.get(), "btnTestMail");
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return results.size() == 2; }, 30000));
    // The notification sent in between must not count as a test mail: it would have added a second
    // entry, and that one would be true.
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(FMessages.Messages.back().Text.startsWith("Test maili gönderilemedi!\n\n"));
    EXPECT_GT(FMessages.Messages.back().Text.size(), QString("Test maili gönderilemedi!\n\n").size());
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
}

TEST_F(SettingsPageTest, ChangePasswordOpensTheLoginDialogInChangeMode) {
    auto page = MakePage();
    int mode = -1;
    // Queued before the click, because the click does not return while the dialog is open. The
    // timer fires inside the dialog's own event loop, reads its mode and cancels it, which lets
    // the click return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        mode = dialog->LoginMode();
        dialog->findChild<QPushButton*>("btnCancel")->click();
    });
    Click(page.get(), "btnChangePassword");
    EXPECT_EQ(mode, lmChangePassword);
}

TEST_F(SettingsPageTest, LogViewAppendsLinesAndFollowsTheEnd) {
    auto page = MakePage();
    page->AppendLogLine("[15.12.2026 07:00:00] [Mail] [BİLGİ] Test maili gönderiliyor...");
    page->AppendLogLine("ikinci");
    // Lines are joined by a single line break with none after the last one, and the cursor stays
    // at the end so that the newest line remains in view.
    EXPECT_EQ(page->LogView()->toPlainText(),
              "[15.12.2026 07:00:00] [Mail] [BİLGİ] Test maili gönderiliyor...\nikinci");
    EXPECT_TRUE(page->LogView()->textCursor().atEnd());
    // The run's start box sends the user to this group by its title.
    auto* group = qobject_cast<QGroupBox*>(page->LogView()->parentWidget());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title().trimmed(), "Log Kayıtları");
}

// No key yet: the passphrase twice, checked, a warning to confirm, then the
// key is made; the page shows its recipient, and a file sealed to it with the
// real age opens with the key the page exports.
TEST_F(SettingsPageTest, SealingKeyIsMadeOnceAfterTheWarningAndExportedForAge) {
    auto page = MakeSealPage();
    auto* passphrase = Edit(page.get(), "edtSealPassphrase");
    ASSERT_NE(passphrase, nullptr);
    EXPECT_EQ(passphrase->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit(page.get(), "edtSealPassphraseAgain")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(page->findChild<QWidget*>("pnlSealKey")->isHidden());

    // Each case breaks one rule only: the first passphrase is long enough but differs from its
    // repetition, the second is repeated correctly but has just 4 of the 8 characters required.
    struct TRefused {
        QString Passphrase, Again, Message;
    } refused[] = {
        {FPassphrase, "Gizli mühür 2025", "Şifreleme parolası ile tekrarı aynı değil."},
        {"kısa", "kısa", "Şifreleme parolası en az 8 karakter olmalıdır."},
    };
    for (const TRefused& r : refused) {
        Fill(page.get(), "edtSealPassphrase", r.Passphrase);
        Fill(page.get(), "edtSealPassphraseAgain", r.Again);
        // Counting from here shows that each attempt gives exactly one message, and not one for
        // each rule.
        const size_t before = FMessages.Messages.size();
        Press(page.get(), "btnSealInit");
        ASSERT_EQ(FMessages.Messages.size(), before + 1);
        EXPECT_EQ(LastMessage(), r.Message);
        EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
    }
    EXPECT_FALSE(TSealKeys(SealFolder()).Exists());

    // The warning is a question; "Hayır" makes nothing.
    Fill(page.get(), "edtSealPassphrase", FPassphrase);
    Fill(page.get(), "edtSealPassphraseAgain", FPassphrase);
    FMessages.Answers.push_back(TMessageResult::No);
    Press(page.get(), "btnSealInit");
    EXPECT_EQ(FMessages.Messages.back().Buttons, TMessageButtons::YesNo);
    EXPECT_TRUE(LastMessage().contains("değiştirilemez")) << Utf8(LastMessage());
    EXPECT_TRUE(LastMessage().contains("dışa aktarılan anahtar")) << Utf8(LastMessage());
    EXPECT_FALSE(TSealKeys(SealFolder()).Exists());

    // The fields are not filled in again: after "Hayır" both passphrases are still there, so a
    // second press is enough.
    Press(page.get(), "btnSealInit"); // answered "Evet"
    // A separate object on the same folder reads what the page wrote, so the checks do not depend
    // on the page's own state.
    TSealKeys keys(SealFolder());
    ASSERT_TRUE(keys.Exists()) << Utf8(LastMessage());
    EXPECT_TRUE(LastMessage().startsWith("Şifreleme anahtarı oluşturuldu.")) << Utf8(LastMessage());
    EXPECT_TRUE(page->findChild<QWidget*>("pnlSealInit")->isHidden());
    // Once the key exists the passphrase does not stay behind in the field, even though its panel
    // is hidden.
    EXPECT_TRUE(passphrase->text().isEmpty());
    auto* recipient = Edit(page.get(), "edtSealRecipient");
    EXPECT_EQ(recipient->text(), QString::fromStdString(keys.Recipient()));
    EXPECT_TRUE(recipient->isReadOnly());
    // The secret key can be had only with the passphrase. The comparison stops after 16
    // characters, the fixed beginning of an age identity; the rest differs for each key.
    EXPECT_EQ(keys.Identity(Utf8(FPassphrase)).substr(0, 16), "AGE-SECRET-KEY-1");

    // Export: a wrong passphrase and an existing file are refused and say so.
    const std::filesystem::path exported = FDir / "dışarıda anahtar.txt";
    // The export asks for the passphrase, so the answers are queued first. With a wrong one no
    // file may appear, not even an empty one.
    FMessages.PasswordAnswers << "Yanlış parola";
    FMessages.SaveAnswers << QString::fromStdString(PathToUtf8(exported));
    Press(page.get(), "btnSealExport");
    EXPECT_EQ(LastMessage(), "Şifreleme parolası yanlış");
    EXPECT_FALSE(std::filesystem::exists(exported));

    FMessages.PasswordAnswers << FPassphrase;
    FMessages.SaveAnswers << QString::fromStdString(PathToUtf8(exported));
    Press(page.get(), "btnSealExport");
    ASSERT_TRUE(std::filesystem::exists(exported)) << Utf8(LastMessage());
    EXPECT_TRUE(LastMessage().startsWith("Anahtar dışa aktarıldı")) << Utf8(LastMessage());
    EXPECT_EQ(FMessages.PasswordPrompts.back(), "Şifreleme parolası:");

    WriteFileBytes(FDir / "yedek.sql", "CREATE TABLE müşteri;\n");
    const std::string sealed = PathToUtf8(FDir / "yedek.sql.age");
    // The recipient comes from the text shown on the page, which proves that a user can copy it
    // from there. Single quotes keep the space in the exported file's name from splitting the
    // argument later on.
    testing_support::TShellResult seal =
        testing_support::RunShell("age -r '" + Utf8(recipient->text()) + "' -o '" + sealed + "' '" +
                                  PathToUtf8(FDir / "yedek.sql") + "'");
    ASSERT_EQ(seal.ExitCode, 0) << seal.Output;
    testing_support::TShellResult open =
        testing_support::RunShell("age -d -i '" + PathToUtf8(exported) + "' '" + sealed + "'");
    ASSERT_EQ(open.ExitCode, 0) << open.Output;
    EXPECT_EQ(open.Output, "CREATE TABLE müşteri;\n");

    // The bytes are kept for comparison, because the message alone would not show whether the
    // existing file had been touched.
    const std::string before = ReadFileBytes(exported);
    FMessages.PasswordAnswers << FPassphrase;
    FMessages.SaveAnswers << QString::fromStdString(PathToUtf8(exported));
    Press(page.get(), "btnSealExport");
    EXPECT_TRUE(LastMessage().contains("zaten var")) << Utf8(LastMessage());
    EXPECT_EQ(ReadFileBytes(exported), before);

    // A new page (a later start) shows the key made.
    auto again = MakeSealPage();
    EXPECT_TRUE(again->findChild<QWidget*>("pnlSealInit")->isHidden());
    EXPECT_EQ(Edit(again.get(), "edtSealRecipient")->text(), recipient->text());
    // The box for remembering was not ticked in this test, so making and exporting the key must
    // leave no trace of the passphrase in the configuration.
    EXPECT_EQ(ReadFileBytes(ConfigFile()).find(Utf8(FPassphrase)), std::string::npos);
}

// Remembering asks the passphrase once and checks it against the key; the
// configuration then holds it protected, never in the clear, until unticked.
TEST_F(SettingsPageTest, RememberedPassphraseIsCheckedKeptProtectedAndForgotten) {
    // The key is made directly, without the page, since remembering can check a passphrase only
    // against a key that exists.
    TSealKeys(SealFolder()).Init(Utf8(FPassphrase), kTestLogN);
    auto page = MakeSealPage();
    auto* remember = Check(page.get(), "chkRememberPassword");
    ASSERT_NE(remember, nullptr);
    // Reads FConfig anew at each call, so it reports the state in memory at that moment; the file
    // is checked separately.
    auto stored = [this] { return TRememberedPassphrase(*FConfig, FAuth).Recall(); };

    // Cancelled, then a wrong passphrase: unticked again, nothing kept.
    ClickButton(remember);
    EXPECT_FALSE(remember->isChecked());
    FMessages.PasswordAnswers << "Yanlış parola";
    ClickButton(remember);
    EXPECT_FALSE(remember->isChecked());
    EXPECT_EQ(LastMessage(), "Şifreleme parolası yanlış");
    EXPECT_EQ(FMessages.PasswordPrompts.size(), 2);
    // The setting's name must be missing as well, so a refused attempt does not even leave an
    // empty entry.
    EXPECT_EQ(ReadFileBytes(ConfigFile()).find("SealPassphrase"), std::string::npos);

    FMessages.PasswordAnswers << FPassphrase;
    ClickButton(remember);
    EXPECT_TRUE(remember->isChecked());
    const std::string file = ReadFileBytes(ConfigFile());
    EXPECT_NE(file.find("\"SealPassphrase\""), std::string::npos);
    EXPECT_EQ(file.find(Utf8(FPassphrase)), std::string::npos);
    // Searching for a single word of the passphrase also catches a form in which only part of it
    // was stored in the clear.
    EXPECT_EQ(file.find("mühür"), std::string::npos);
    TConfigManager saved = Reread();
    EXPECT_EQ(saved.GetSetting("RememberPasswordForScheduledTasks", "?"), "true");
    // Recalled through a newly read configuration with the same FAuth: what the file holds is
    // enough to get the passphrase back at a later start.
    EXPECT_EQ(TRememberedPassphrase(saved, FAuth).Recall(), Utf8(FPassphrase));
    EXPECT_TRUE(MakeSealPage()->findChild<QCheckBox*>("chkRememberPassword")->isChecked());

    ClickButton(remember);
    EXPECT_FALSE(remember->isChecked());
    // Unticking removes the entry from the file at once, without a press of the save button.
    EXPECT_EQ(ReadFileBytes(ConfigFile()).find("SealPassphrase"), std::string::npos);
    EXPECT_EQ(Reread().GetSetting("RememberPasswordForScheduledTasks", "?"), "false");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(FMessages.PasswordPrompts.size(), 3); // unticking asks nothing
}

// Ticked before the key exists, the passphrase is kept when the key is made.
TEST_F(SettingsPageTest, RememberTickedBeforeTheKeyKeepsThePassphraseItIsMadeWith) {
    auto page = MakeSealPage();
    ClickButton(Check(page.get(), "chkRememberPassword"));
    // With no key there is nothing to check a passphrase against, so ticking the box asks for none
    // and only notes the wish.
    EXPECT_TRUE(FMessages.PasswordPrompts.isEmpty());
    Fill(page.get(), "edtSealPassphrase", FPassphrase);
    Fill(page.get(), "edtSealPassphraseAgain", FPassphrase);
    Press(page.get(), "btnSealInit");
    ASSERT_TRUE(TSealKeys(SealFolder()).Exists()) << Utf8(LastMessage());
    TConfigManager saved = Reread();
    // The passphrase typed for the new key is the one remembered, so the user is not asked for it
    // a second time.
    EXPECT_EQ(TRememberedPassphrase(saved, FAuth).Recall(), Utf8(FPassphrase));
    EXPECT_EQ(ReadFileBytes(ConfigFile()).find(Utf8(FPassphrase)), std::string::npos);
}
