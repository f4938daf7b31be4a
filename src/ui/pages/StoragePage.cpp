#include "ui/pages/StoragePage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TStoragePage::TStoragePage(QWidget* AParent) : TMainPage(AParent) {
    ContentLayout()->addStretch(1);
    AddButton(FooterLayout(), QStringLiteral("Yeni Hedef Ekle"), "btnStorageAddTarget");
    AddPlaceholderButton(FooterLayout(), QStringLiteral("Sil"), "btnStorageDeleteTarget");
}
