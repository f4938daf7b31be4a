#pragma once
// "Kontrol Paneli": task totals, engine state, last and next backup, recent
// backup files. Empty until the dashboard is built; the window already calls
// Refresh where the figures are to be recomputed.

#include "ui/pages/MainPage.h"

class TDashboardPage : public TMainPage {
    Q_OBJECT
public:
    explicit TDashboardPage(QWidget* AParent = nullptr);

    // Recomputes the figures (after Initialize, the start-up scan, every
    // minute while the page shows, after a backup). Nothing to show yet.
    void Refresh() {}
};
