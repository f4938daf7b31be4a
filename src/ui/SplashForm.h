#pragma once
// The start-up window: shows the steps of the start while it prepares the
// program's folders, then closes itself with Accepted. The steps follow one
// another on timers, so the window keeps painting between them. A failing step
// shows the error and closes the window with Rejected.

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QTimer;
class TLogger;
class IMessageService;

class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    // ABasePath: the base folder (ending with a delimiter) the steps work in.
    TfrmSplash(TLogger& ALogger, IMessageService& AMessages, const std::string& ABasePath,
               QWidget* AParent = nullptr);

    int32_t Progress() const { return FProgress; }
    // The message of the step that failed; empty when none did.
    const QString& FailureMessage() const { return FFailure; }

    void UpdateStatus(const QString& AText, int32_t AProgress);

protected:
    // The start cannot be broken off from the splash (Escape, the window
    // manager's close): only a failing step closes it early.
    void reject() override {}

signals:
    // After each status change, once the window shows it.
    void StatusChanged(const QString& AText, int32_t AProgress);

private:
    void tmrProgressTimer();
    void RunStep(size_t AIndex);
    void Fail(const QString& AMessage);

    TLogger& FLogger;
    IMessageService& FMessages;
    std::string FBasePath;
    int32_t FProgress = 0;
    int32_t FMaxProgress = 100;
    QString FFailure;

    QWidget* pnlMain;
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblStatus;
    QWidget* pnlProgress;
    QWidget* pnlProgressBar;
    QTimer* tmrProgress;
};
