#pragma once
// "Geçmiş": the runs of the run journal, newest first, marked and coloured by
// outcome; a run's details on double-click; removing one record or clearing
// the journal (never a backup file); the history as Excel, PDF or mail, and
// the same for one run from the context menu; "Geri yükle" of a run (the
// context menu and the detail dialog) through the restore dialog.

#include "backup/RunJournal.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IMessageService;
class QMenu;
class QTableWidget;
class TConfigManager;
class TRunOwner;

class THistoryPage : public QWidget {
    Q_OBJECT
public:
    // The most runs the page lists.
    static constexpr size_t MaxRows = 1000;

    THistoryPage(IMessageService& AMessages, std::string AJournalPath, QWidget* AParent = nullptr);

    // Reads the newest runs from the journal and rebuilds the list.
    void RefreshHistory();

    QTableWidget* HistoryList() const { return FList; }
    QMenu* PopupMenu() const { return FPopup; }
    // The records the list shows, row by row.
    const std::vector<TJournalRecord>& Records() const { return FRecords; }

    // The detail dialog of the list's row, shown modal; nothing on a row
    // without a run.
    void ShowRunDetail(int ARow);

    // What restoring needs: the tasks and destinations, the owner of the runs
    // (a restore and a backup never run together) and the passphrase kept on
    // this device. Without them "Geri yükle" stays off.
    void SetRestoreServices(const TConfigManager* AConfig, TRunOwner* ARuns,
                            std::function<std::optional<std::string>()> ARemembered);
    // Why the row's run cannot be restored; empty when it can.
    QString RestoreUnavailable(int ARow) const;
    // The restore dialog of the run, shown modal; the list reads the journal again after a restore.
    void ShowRestore(const TJournalRecord& ARun);

signals:
    void historyChanged();      // a record was removed, the journal cleared or a restore journaled
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    const TJournalRecord* SelectedRecord();
    void ExportWorkbook(const std::vector<TJournalRecord>& ARecords, const QString& AName);
    void ExportPdf(const std::vector<TJournalRecord>& ARecords, const QString& AName);
    void MailReport(const std::vector<TJournalRecord>& ARecords);
    void RemoveSelected();
    void ClearJournal();
    void UpdateRestoreAction();

    IMessageService& FMessages;
    std::string FJournalPath;
    std::vector<TJournalRecord> FRecords;
    QTableWidget* FList = nullptr;
    QMenu* FPopup = nullptr;
    QAction* FRestoreAction = nullptr;
    const TConfigManager* FConfig = nullptr;
    TRunOwner* FRuns = nullptr;
    std::function<std::optional<std::string>()> FRemembered;
};
