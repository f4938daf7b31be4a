#pragma once
// The connection dialog: the user enters or corrects how to log on to one
// detected database service (server, port, database, user name, password,
// Windows authentication for SQL Server), may check the connection against
// the server, and is warned before saving unchecked or failed details. It
// stores nothing itself; the caller saves what GetConnectionInfo returns.

#include "discovery/DBDetector.h"

#include <QDialog>

#include <string>

class IMessageService;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmDBConnection : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBConnection(IMessageService& AMessages, QWidget* AParent = nullptr);
    ~TfrmDBConnection() override;

    // Remembers the service and pre-fills the fields from it.
    void LoadDatabaseInfo(const TDetectedDatabase& ADetectedDB);
    // Overlays the saved details that are present; the detected type stays.
    void LoadSavedConnection(const TDatabaseConnection& AConnection);
    // The details as entered.
    TDatabaseConnection GetConnectionInfo() const;

    // A check ran to its end in this showing, and what it found.
    bool ConnectionTested() const { return FConnectionTested; }
    bool ConnectionSuccess() const { return FConnectionSuccess; }
    // A check is waiting for the server.
    bool CheckRunning() const { return FCheckRunning; }

    // The engine's display name, as the engine table gives it.
    static QString TypeName(TDatabaseType AType);

signals:
    // A check ended (also one that only judged the fields).
    void connectionChecked(bool ASuccess);

private:
    void BuildControls();
    void ConfigureForDatabaseType();
    void chkWindowsAuthClick();
    void btnTestClick();
    void btnSaveClick();
    // Starts the check after the field checks; false when a field stopped it.
    bool TestConnection();
    void FinishCheck(bool ASuccess, const std::string& AReason);
    void SetStatus(const QString& AText, const QColor& AColour, const QString& AToolTip = {});

    IMessageService& FMessages;
    TDetectedDatabase FDetectedDB;
    bool FConnectionTested = false;
    bool FConnectionSuccess = false;
    bool FCheckRunning = false;

    QLabel* lblTitle = nullptr;
    QLineEdit* edtDBType = nullptr;
    QLineEdit* edtServer = nullptr;
    QLineEdit* edtPort = nullptr;
    QLabel* lblDatabase = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QCheckBox* chkWindowsAuth = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};
