#include "ui/pages/SettingsPage.h"

#include "ui/LogView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TSettingsPage::TSettingsPage(QWidget* AParent) : TMainPage(AParent) {
    auto* general = new QGroupBox(QStringLiteral(" Genel Ayarlar "), this);
    auto* generalButtons = new QHBoxLayout(general);
    // Connected by the settings page's own work: save, mail settings.
    AddButton(generalButtons, QStringLiteral("Ayarları Kaydet"), "scGPButtonSaveSettings");
    AddPlaceholderButton(generalButtons, QStringLiteral("Genel Şifre Girişi"), "scGPButtonDecryptTool");
    AddButton(generalButtons, QStringLiteral("E-posta Ayarları"), "scGPButtonEmailSettings");
    generalButtons->addStretch(1);
    ContentLayout()->addWidget(general);

    auto* logs = new QGroupBox(QStringLiteral(" Log Kayıtları "), this);
    auto* logsLayout = new QVBoxLayout(logs);
    FLogView = new TLogView(logs);
    FLogView->setObjectName("Memo1");
    logsLayout->addWidget(FLogView);
    ContentLayout()->addWidget(logs, 1);
}
