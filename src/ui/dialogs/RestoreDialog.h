#pragma once
// "Geri yükle" of one journaled run: which database (when the run has
// several), where to (a new name proposed), from where (the local file or a
// destination's copy), the passphrase of a sealed file when none is kept on
// this device, and the name typed again before anything existing is
// restored over. The restore runs on a worker thread beside the window, its
// progress shown and "İptal Et" ready, the outcome said at the end. What the
// dialog decides lives in app/RestoreChoices.

#include "app/BackupRestore.h"
#include "app/RestoreChoices.h"
#include "backup/RunJournal.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IMessageService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TConfigManager;
class TRunOwner;

class TRestoreDialog : public QDialog {
    Q_OBJECT
public:
    // ARemembered gives the passphrase kept on this device (asked once, for
    // a sealed file only). AConfig and ARuns outlive the dialog.
    TRestoreDialog(const TJournalRecord& ARun, const TConfigManager& AConfig, TRunOwner& ARuns,
                   IMessageService& AMessages, const std::function<std::optional<std::string>()>& ARemembered,
                   QWidget* AParent = nullptr);

    bool IsRestoring() const { return FRestoring; }
    // The server has been asked for its databases (answered or not).
    bool ListingDone() const { return FListingDone; }

signals:
    // A restore ended and was journaled (whatever its outcome).
    void restoreFinished();

public slots:
    // While a restore goes on, closing asks whether to cancel it instead.
    void reject() override;

private:
    const TBackupFileRecord* ChosenFile() const;
    void FillForDatabase();
    void AskExistingDatabases();
    TRestoreForm Form() const;
    void UpdateState();
    void ChooseFolder();
    void StartRestore();
    void CancelRestore();
    void Finished(const std::vector<TRestoreDone>* ADone, const std::string& AError);
    void ShowProgress();

    TJournalRecord FRun;
    const TConfigManager& FConfig;
    TRunOwner& FRuns;
    IMessageService& FMessages;
    std::optional<std::string> FRemembered; // only for a sealed file, only in memory
    TRestoreTargetKind FKind = TRestoreTargetKind::Database;
    std::vector<TBackupFileRecord> FFiles;
    std::vector<TRestoreSource> FSources;
    std::vector<std::string> FExisting;
    bool FListingDone = false;
    bool FRestoring = false;
    bool FCancelling = false;

    QComboBox* FDatabase = nullptr;
    QComboBox* FSource = nullptr;
    QLineEdit* FTarget = nullptr;
    QPushButton* FFolder = nullptr;
    QLabel* FOverwriteNote = nullptr;
    QLabel* FConfirmLabel = nullptr;
    QLineEdit* FConfirm = nullptr;
    QLabel* FPassphraseLabel = nullptr;
    QLineEdit* FPassphrase = nullptr;
    QLabel* FMissing = nullptr;
    QLabel* FProgress = nullptr;
    QPushButton* FStart = nullptr;
    QPushButton* FCancel = nullptr;
    QPushButton* FClose = nullptr;
    QTimer* FProgressTimer = nullptr;
};
