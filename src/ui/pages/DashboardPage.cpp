#include "ui/pages/DashboardPage.h"

#include <QVBoxLayout>

TDashboardPage::TDashboardPage(QWidget* AParent) : TMainPage(AParent) {
    ContentLayout()->addStretch(1);
}
