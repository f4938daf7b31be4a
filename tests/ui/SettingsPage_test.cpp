#include "ui/pages/SettingsPage.h"

#include "ui/LogView.h"

#include "core/SyncContext.h"
#include "mail/MailManager.h"
#include "mail/MailText.h"
#include "support/smtp/SmtpTestServer.h"
#include "ui/dialogs/LoginForm.h"
#include "ui/support/PageFixture.h"
#include "ui/support/UiTestHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using testing_support::TSmtpServer;

namespace {

class SettingsPageTest : public PageFixture {
protected:
    std::unique_ptr<TSettingsPage> MakePage(TMailManager* AManager = nullptr) {
        return std::make_unique<TSettingsPage>(*FConfig, FLog.Logger(), FMessages, FAuth, AManager);
    }
    static void Click(QWidget* APage, const char* AButton) {
        QPushButton* button = APage->findChild<QPushButton*>(AButton);
        ASSERT_NE(button, nullptr) << AButton;
        button->click();
    }
    static QCheckBox* Check(QWidget* APage, const char* AName) { return APage->findChild<QCheckBox*>(AName); }
    static QLineEdit* Edit(QWidget* APage, const char* AName) { return APage->findChild<QLineEdit*>(AName); }
    // The settings as another program start would read them from config.json.
    TConfigManager Reread() { return TConfigManager(ConfigFile(), FAuth); }
};

} // namespace

TEST_F(SettingsPageTest, GeneralSettingsLoadByTheExactTrueRuleAndSaveTrimmed) {
    FConfig->SetSetting("ShowNotifications", "TRUE");
    FConfig->SetSetting("MinimizeToTrayOnStart", "true");
    FConfig->Save();
    auto page = MakePage();
    EXPECT_TRUE(Check(page.get(), "chkBackgroundMode")->isChecked()); // missing: default "true"
    EXPECT_FALSE(Check(page.get(), "chkShowNotifications")->isChecked());
    EXPECT_TRUE(Check(page.get(), "chkMinimizeToTray")->isChecked());
    EXPECT_FALSE(Check(page.get(), "chkStartWithWindows")->isChecked());
    EXPECT_EQ(Edit(page.get(), "edtSpeedLimit")->text(), "0");

    Edit(page.get(), "edtSpeedLimit")->setText(" 25 ");
    Click(page.get(), "scGPButtonSaveSettings");
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Ayarlar kaydedildi.");
    TConfigManager saved = Reread();
    EXPECT_EQ(saved.GetSetting("ShowNotifications", "?"), "false");
    EXPECT_EQ(saved.GetSetting("BackgroundMode", "?"), "true");
    EXPECT_EQ(saved.GetSetting("AutoStartWithWindows", "?"), "false");
    EXPECT_EQ(saved.GetSetting("RememberPasswordForScheduledTasks", "?"), "false");
    EXPECT_EQ(saved.GetSetting("MinimizeToTrayOnStart", "?"), "true");
    EXPECT_EQ(saved.GetSetting("SpeedLimitMBps", "?"), "25");
}

TEST_F(SettingsPageTest, MailPanelTogglesAndKeepsTheSettingsPageActive) {
    QTabWidget tabs;
    tabs.addTab(new QWidget(), "Kontrol Paneli");
    auto* page = new TSettingsPage(*FConfig, FLog.Logger(), FMessages, FAuth);
    tabs.addTab(page, "Ayarlar");
    auto* panel = page->findChild<QGroupBox*>("grpMailSettings");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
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
    Edit(page.get(), "edtSMTPPort")->setText("");
    Edit(page.get(), "edtSMTPUser")->setText(" ali ");
    Edit(page.get(), "edtSMTPPass")->setText("  gizli şifre  ");
    Edit(page.get(), "edtMailTo")->setText(" admin@example.com ");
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
    EXPECT_EQ(saved.GetSetting(MailCAFileSettingKey, ""), "/etc/ssl/özel-ca.pem");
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
    TScopedMainContext main;
    TSmtpServer server({});
    TMailManager manager(FConfig->GetMailSettings());
    auto page = MakePage(&manager);
    std::vector<bool> results;
    QObject::connect(page.get(), &TSettingsPage::testMailFinished, [&](bool ok) { results.push_back(ok); });
    ASSERT_FALSE(Check(page.get(), "chkMailEnabled")->isChecked());
    Edit(page.get(), "edtSMTPHost")->setText("127.0.0.1");
    Edit(page.get(), "edtSMTPPort")->setText(QString::number(server.Port()));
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
    EXPECT_EQ(server.Events("message").size(), 1u);
}

TEST_F(SettingsPageTest, TestMailUsesUnsavedSettingsWhileTheFileKeepsTheOldOnes) {
    TScopedMainContext main;
    TSmtpServer server({});
    TMailSettings old;
    old.Enabled = true;
    old.SMTPHost = "127.0.0.1";
    old.SMTPPort = 1; // nothing listens there
    old.UseTLS = false;
    old.FromAddress = "yedek@example.com";
    old.ToAddress = "eski@example.com";
    FConfig->SetMailSettings(old);
    TMailManager manager(old);
    auto page = MakePage(&manager);
    std::vector<bool> results;
    QObject::connect(page.get(), &TSettingsPage::testMailFinished, [&](bool ok) { results.push_back(ok); });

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
    EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json::array({"yeni@example.com"}));
    std::string body = messages[0]["parts"][1]["body"];
    EXPECT_NE(body.find("KESTRIVO E-posta Testi"), std::string::npos);
    EXPECT_NE(FLog.Contents().find("Test maili gönderiliyor..."), std::string::npos);

    EXPECT_EQ(manager.Settings().SMTPPort, server.Port());
    EXPECT_EQ(Reread().GetMailSettings().SMTPPort, 1);
    EXPECT_EQ(Reread().GetMailSettings().ToAddress, "eski@example.com");

    // A later notification goes the same way, to the changed recipient.
    TBackupResult result;
    result.Success = true;
    manager.SendBackupNotification("Günlük", result);
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return server.Events("message").size() == 2; }, 30000));
    EXPECT_EQ(server.Events("message")[1]["rcpt_tos"], nlohmann::json::array({"yeni@example.com"}));

    server.Stop();
    Click(page.get(), "btnTestMail");
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return results.size() == 2; }, 30000));
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(FMessages.Messages.back().Text.startsWith("Test maili gönderilemedi!\n\n"));
    EXPECT_GT(FMessages.Messages.back().Text.size(), QString("Test maili gönderilemedi!\n\n").size());
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
}

TEST_F(SettingsPageTest, ChangePasswordOpensTheLoginDialogInChangeMode) {
    auto page = MakePage();
    int mode = -1;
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
    EXPECT_EQ(page->LogView()->toPlainText(),
              "[15.12.2026 07:00:00] [Mail] [BİLGİ] Test maili gönderiliyor...\nikinci");
    EXPECT_TRUE(page->LogView()->textCursor().atEnd());
    // The run's start box sends the user to this group by its title.
    auto* group = qobject_cast<QGroupBox*>(page->LogView()->parentWidget());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title().trimmed(), "Log Kayıtları");
}
