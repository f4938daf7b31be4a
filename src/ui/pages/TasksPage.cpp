#include "ui/pages/TasksPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TTasksPage::TTasksPage(QWidget* AParent) : TMainPage(AParent) {
    auto* actions = new QHBoxLayout();
    actions->setObjectName("pnlLocalTaskActions");
    actions->setSpacing(6);
    // Connected by the tasks page's own work: create, rename, delete.
    AddButton(actions, QStringLiteral("Yeni Görev"), "scGPButton7");
    AddButton(actions, QStringLiteral("İsim Değiştir"), "scGPButton8");
    AddButton(actions, QStringLiteral("Görev Sil"), "scGPButton9");
    AddPlaceholderButton(actions, QStringLiteral("Görev Kopyala"), "scGPButton10");
    actions->addStretch(1);
    ContentLayout()->addLayout(actions);

    FTaskList = AddList("ListView2");

    // Connected by the tasks page's own work: run, test, cancel, pause.
    AddButton(FooterLayout(), QStringLiteral("Yedeklemeyi Başlat"), "btnStartBackup");
    AddButton(FooterLayout(), QStringLiteral("Test Yedekleme"), "btnTestBackup");
    AddButton(FooterLayout(), QStringLiteral("İptal Et"), "btnCancelBackup");
    AddButton(FooterLayout(), QStringLiteral("Duraklat"), "btnPauseBackup");
}
