#pragma once
// "Geçmiş": the backup files found in the tasks' backup folders, nine columns;
// each refresh also fills the dashboard's history list.

#include <QWidget>

class IMessageService;
class TConfigManager;
class TDashboardPage;
class QMenu;
class QTableWidget;

class THistoryPage : public QWidget {
    Q_OBJECT
public:
    // ADashboard: the dashboard whose history list mirrors this one; may be
    // nullptr.
    THistoryPage(TConfigManager& AConfigManager, IMessageService& AMessages,
                 TDashboardPage* ADashboard = nullptr, QWidget* AParent = nullptr);

    // Scans the tasks' backup folders and rebuilds both history lists.
    void RefreshHistory();

    // "Log Geçmişini Temizle": empties both lists; no file is touched.
    void ClearHistory();

    QTableWidget* HistoryList() const { return FList; }
    QMenu* PopupMenu() const { return FPopup; }

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    TConfigManager& FConfigManager;
    IMessageService& FMessages;
    TDashboardPage* FDashboard;
    QTableWidget* FList = nullptr;
    QMenu* FPopup = nullptr;
};
