#pragma once
// Lets a second start of the program bring the running copy's window to the
// front instead of leaving the user with "already running" and no window (a
// desktop without a system tray has no other way back). The running copy
// listens on a local socket private to the user; a second copy calls it and
// ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class TInstanceBeacon : public QObject {
public:
    // AName: empty for the program's own name (per user and session).
    explicit TInstanceBeacon(const QString& AName = QString(), QObject* AParent = nullptr);

    // Starts listening; AOnCall runs on this thread each time another copy
    // calls. Only the copy that holds the single-instance guard may listen:
    // a socket left behind by a crashed copy is removed first.
    bool Listen(std::function<void()> AOnCall);

    // Asks the running copy to come to the front; false when none answered.
    bool CallRunning() const;

    const QString& Name() const { return FName; }

private:
    QString FName;
    QLocalServer* FServer = nullptr;
    std::function<void()> FOnCall;
};
