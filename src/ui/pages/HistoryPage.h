#pragma once
// "Geçmiş": the backup files found in the tasks' backup folders. The list
// and its scan come with the history page; the export buttons are
// placeholder commands already.

#include "ui/pages/MainPage.h"

class QTreeWidget;

class THistoryPage : public TMainPage {
    Q_OBJECT
public:
    explicit THistoryPage(QWidget* AParent = nullptr);

    // Rescans the backup folders into the list. Nothing to show yet.
    void Refresh() {}

    QTreeWidget* HistoryList() const { return FHistoryList; } // lvModernHistory

private:
    QTreeWidget* FHistoryList;
};
