/*
 * Connects to a caption's beacon socket, writes the show request, then waits for one answer line,
 * giving each wait its own timeout.
 */
#include "windowfinder.h"

#include "windowbeacon.h"

#include <QLocalSocket>

namespace kestravo::platform {

bool WindowFinder::BringToFront(const QString &caption, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(WindowBeacon::SocketPath(caption));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(WindowBeacon::ShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer may come in pieces, so this waits until a whole line is buffered.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == WindowBeacon::ShownAnswer;
}

} // namespace kestravo::platform
