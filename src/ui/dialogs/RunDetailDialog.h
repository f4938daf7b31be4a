#pragma once
// A run's details from the history: what ran, when and how it ended, each
// database with its outcome, and each file with its size and SHA-256 (the
// value to compare a copy against). Read only, but for "Geri yükle", which
// the history turns on for a run it can restore.

#include "backup/RunJournal.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTableWidget;

class TRunDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRunDetailDialog(const TJournalRecord& ARecord, QWidget* AParent = nullptr);

    QTableWidget* Databases() const { return FDatabases; }
    QTableWidget* Files() const { return FFiles; }

    // "Geri yükle": on when AUnavailable is empty (a click calls AStart),
    // else off with AUnavailable as its tooltip. Off until this is called.
    void SetRestore(const QString& AUnavailable, std::function<void()> AStart);

private:
    QTableWidget* FDatabases = nullptr;
    QTableWidget* FFiles = nullptr;
    QPushButton* FRestore = nullptr;
    std::function<void()> FStartRestore;
};
