#pragma once
// "Depolama Alanları": capacity and usage of the drives. The cards come with
// the storage page; "Sil" is a placeholder command, "Yeni Hedef Ekle" has no
// handler.

#include "ui/pages/MainPage.h"

class TStoragePage : public TMainPage {
    Q_OBJECT
public:
    explicit TStoragePage(QWidget* AParent = nullptr);

    // Re-reads the drives into the cards. Nothing to show yet.
    void Refresh() {}
};
