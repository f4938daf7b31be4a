#pragma once
// The destination dialog: a new destination, or a stored one changed. The
// kind (S3-compatible storage, an SFTP server, a folder) picks its fields;
// "Test" tries the whole way on a worker thread; OK saves through the
// configuration store, which checks the record and the name, and the dialog
// stays open on a refusal. Nothing is saved on Cancel. A stored secret is
// never shown: its field stays empty, and empty keeps it.

#include "core/Destination.h"

#include <QDialog>

#include <functional>
#include <string>

class IMessageService;
class TConfigManager;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// Tests the destination's whole way (Test of its transport) on a worker
// thread and tells the outcome through AMessages. An SFTP server whose key
// is not pinned yet is asked about ("Bu anahtara güveniyor musunuz?"); on
// Yes APin keeps the key (false when it could not, having said why) and the
// test runs again with it. True when the test passed.
bool TestDestinationInteractively(QWidget* AParent, IMessageService& AMessages, TDestination ADestination,
                                  const std::function<bool(const std::string& AFingerprint)>& APin);

class TfrmDestination : public QDialog {
    Q_OBJECT
public:
    TfrmDestination(IMessageService& AMessages, TConfigManager& AConfig, QWidget* AParent = nullptr);

    // Shows a stored destination to change; its secrets stay out of the fields.
    void LoadDestination(const TDestination& ADestination);
    bool IsNew() const { return FStored.ID.empty(); }

    // The record the fields make, with the stored secrets the empty fields keep.
    TDestination EnteredDestination() const;
    // The record saved by OK.
    const TDestination& Saved() const { return FSaved; }

private:
    QWidget* BuildS3Page();
    QWidget* BuildSftpPage();
    QWidget* BuildFolderPage();
    TDestinationKind SelectedKind() const;
    void SelectKind(TDestinationKind AKind);
    void UpdateSignInControls();
    void ShowPinnedKey();
    void btnTestClick();
    void btnOKClick();
    void btnBrowseKeyClick();
    void btnBrowseFolderClick();

    IMessageService& FMessages;
    TConfigManager& FConfig;
    TDestination FStored; // empty ID for a new one
    TDestination FSaved;
    // The server key shown (stored, or accepted here) and the server it is
    // of: another host or port in the fields hides it.
    std::string FPinnedHostKey;
    std::string FPinnedHost;
    int FPinnedPort = 0;

    QLineEdit* edtName = nullptr;
    QComboBox* cmbKind = nullptr;
    QStackedWidget* FPages = nullptr;
    // S3
    QLineEdit* edtEndpoint = nullptr;
    QLineEdit* edtRegion = nullptr;
    QLineEdit* edtBucket = nullptr;
    QLineEdit* edtPrefix = nullptr;
    QLineEdit* edtAccessKey = nullptr;
    QLineEdit* edtSecret = nullptr;
    QCheckBox* chkPathStyle = nullptr;
    QCheckBox* chkChecksums = nullptr;
    // SFTP
    QLineEdit* edtHost = nullptr;
    QSpinBox* spnPort = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtRemotePath = nullptr;
    QRadioButton* rbPassword = nullptr;
    QRadioButton* rbKeyFile = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtKeyFile = nullptr;
    QPushButton* btnBrowseKey = nullptr;
    QLineEdit* edtKeyPassphrase = nullptr;
    QLineEdit* edtHostKey = nullptr;
    // Folder
    QLineEdit* edtFolder = nullptr;
    QPushButton* btnBrowseFolder = nullptr;

    QPushButton* btnTest = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
