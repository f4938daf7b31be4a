#pragma once
// "Kontrol Paneli": task totals and shares, the engine's state, the last and
// the next backup, and the most recent backup files (filled by the history
// page's refresh).

#include "backup/BackupHistory.h"

#include <QWidget>

#include <vector>

class TBackupEngine;
class TConfigManager;
class QLabel;
class QProgressBar;
class QTableWidget;

// A round progress indicator: an arc for the value and the percent inside.
class TCircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit TCircularProgress(QWidget* AParent = nullptr);
    int value() const { return FValue; }
    void setValue(int AValue);
    QSize sizeHint() const override { return QSize(76, 76); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FValue = 0;
};

class TDashboardPage : public QWidget {
    Q_OBJECT
public:
    // AEngine: the engine whose running flag is shown; nullptr means the
    // process-wide engine at the time of each refresh.
    explicit TDashboardPage(TConfigManager& AConfigManager, TBackupEngine* AEngine = nullptr,
                            QWidget* AParent = nullptr);

    // Rewrites every computed label, progress and the state from the tasks.
    void RefreshDashboard();

    // The dashboard's history list (time, task, storage, size, state).
    void SetHistoryRows(const std::vector<THistoryRow>& ARows);
    void ClearHistory();
    QTableWidget* HistoryList() const { return FHistory; }

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    QLabel* AddLabel(const char* AName, const QString& AText);

    TConfigManager& FConfigManager;
    TBackupEngine* FEngine;
    QTableWidget* FHistory = nullptr;
};
