#pragma once
// A run's details from the history: what ran, when and how it ended, each
// database with its outcome, and each file with its size and SHA-256 (the
// value to compare a copy against). Read only; "Geri yükle" waits for the
// restore.

#include "backup/RunJournal.h"

#include <QDialog>

class QTableWidget;

class TRunDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRunDetailDialog(const TJournalRecord& ARecord, QWidget* AParent = nullptr);

    QTableWidget* Databases() const { return FDatabases; }
    QTableWidget* Files() const { return FFiles; }

private:
    QTableWidget* FDatabases = nullptr;
    QTableWidget* FFiles = nullptr;
};
