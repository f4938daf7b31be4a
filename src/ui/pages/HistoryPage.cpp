#include "ui/pages/HistoryPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

THistoryPage::THistoryPage(QWidget* AParent) : TMainPage(AParent) {
    FHistoryList = AddList("ListView1");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Excel' e Aktar"), "scGPButton11");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Pdf' e Aktar"), "scGPButton12");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Mail' e Aktar"), "scGPButton3");
}
