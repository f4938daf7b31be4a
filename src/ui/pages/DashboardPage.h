#pragma once
// "Kontrol Paneli": task totals and shares, the engine's state, the last
// successful and the next backup, and from the run journal the outcomes of
// the last seven days, the week table, today's runs, the last run and the
// most recent runs.

#include <QWidget>

#include <string>

class TBackupEngine;
class TConfigManager;
struct TRunProgressSnapshot;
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
    // The most recent runs the list shows.
    static constexpr size_t RecentRows = 50;

    // AJournalPath: the run journal the run figures come from. AEngine: the
    // engine whose running flag is shown; nullptr means the process-wide
    // engine at the time of each refresh.
    TDashboardPage(TConfigManager& AConfigManager, std::string AJournalPath, TBackupEngine* AEngine = nullptr,
                   QWidget* AParent = nullptr);

    // Rewrites every computed label, progress and the state from the tasks
    // and the journal.
    void RefreshDashboard();

    // The "Veri Akışı" card during a run: what is backed up, what was
    // written and how fast, and for how long.
    void ShowRunProgress(const TRunProgressSnapshot& AProgress);

    // The recent runs (time, task, storage, size, state).
    QTableWidget* HistoryList() const { return FHistory; }

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    QLabel* AddLabel(const char* AName, const QString& AText);

    TConfigManager& FConfigManager;
    std::string FJournalPath;
    TBackupEngine* FEngine;
    QTableWidget* FHistory = nullptr;
};
