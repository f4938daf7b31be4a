#include "ui/pages/HistoryPage.h"

#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

THistoryPage::THistoryPage(QWidget* AParent) : TMainPage(AParent) {
    FHistoryList = new QTreeWidget(this);
    FHistoryList->setObjectName("ListView1");
    FHistoryList->setRootIsDecorated(false);
    FHistoryList->setHeaderHidden(true);
    ContentLayout()->addWidget(FHistoryList, 1);
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Excel' e Aktar"), "scGPButton11");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Pdf' e Aktar"), "scGPButton12");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Mail' e Aktar"), "scGPButton3");
}
