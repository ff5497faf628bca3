#include "windowbeacon.h"

#include "runtimefolder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace kestravo::platform {

namespace {

// The socket already sits in a per-user folder with owner-only access; checking the
// peer's credentials as well keeps another user out when the folder is the shared
// temporary one.
bool PeerIsSameUser(QLocalSocket *socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}
} // namespace

WindowBeacon::WindowBeacon(QWidget *w, const QString &c, QObject *parent)
    : QObject(parent)
    , window(w)
    , caption(c)
{
}

WindowBeacon::~WindowBeacon()
{
    if (server)
        server->close();
}

QString WindowBeacon::SocketPath(const QString &caption)
{
    return RuntimeFolder::FileFor(QStringLiteral("window"), caption) + QStringLiteral(".sock");
}

bool WindowBeacon::isListening() const
{
    return server && server->isListening();
}

bool WindowBeacon::Listen()
{
    if (isListening())
        return true;
    const QString path = SocketPath(caption);
    // A socket file left by a process that died is removed; one that still answers
    // belongs to a live window and is left alone.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            probe.disconnectFromServer();
            error = QStringLiteral("Another window answers to this caption.");
            return false;
        }
    }
    QLocalServer::removeServer(path);
    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server, &QLocalServer::newConnection, this, &WindowBeacon::OnNewConnection);
    }
    if (!server->listen(path)) {
        error = server->errorString();
        return false;
    }
    return true;
}

void WindowBeacon::OnNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == WindowBeacon::ShowRequest) {
                BringWindowToFront();
                socket->write(WindowBeacon::ShownAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

void WindowBeacon::BringWindowToFront()
{
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    emit activated();
}

} // namespace kestravo::platform
