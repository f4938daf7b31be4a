/*
 * Passes one short message between two copies of the program over a local socket. Listen keeps a
 * server on the name and runs the stored callback when a connection sends the call; CallRunning
 * connects to the same name, writes the call and waits for the hang-up. The listening side answers
 * from its event loop, so that loop has to be running.
 */
#include "ui/InstanceBeacon.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char kCall[] = "show\n";
constexpr int kWaitMs = 2000;

// One name per user and session: the same inputs the single-instance guard
// depends on, so the copy that holds the guard is the one that answers.
QString DefaultName() {
    const QByteArray key = qgetenv("XDG_RUNTIME_DIR") + '|' + QDir::homePath().toUtf8() + '|' +
                           qgetenv("USER") + qgetenv("USERNAME");
    return "kestrivo-" +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

TInstanceBeacon::TInstanceBeacon(const QString& AName, QObject* AParent)
    : QObject(AParent), FName(AName.isEmpty() ? DefaultName() : AName) {}

bool TInstanceBeacon::Listen(std::function<void()> AOnCall) {
    // Replaced even when already listening; the handlers read the member at the time of a call.
    FOnCall = std::move(AOnCall);
    if (FServer == nullptr) {
        FServer = new QLocalServer(this);
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(FServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = FServer->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    if (socket->readAll().startsWith(kCall) && FOnCall) {
                        FOnCall();
                    }
                    socket->disconnectFromServer();
                });
            }
        });
    }
    if (FServer->isListening()) {
        return true;
    }
    QLocalServer::removeServer(FName);
    return FServer->listen(FName);
}

// Each of the three waits may last 2000 ms, so this can block for about 6 seconds. Once the call
// is written the answer is true, even if the hang-up does not come in time.
bool TInstanceBeacon::CallRunning() const {
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(kWaitMs)) {
        return false;
    }
    socket.write(kCall);
    if (!socket.waitForBytesWritten(kWaitMs)) {
        return false;
    }
    // The running copy hangs up once it has read the call.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWaitMs);
    }
    return true;
}
