#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

namespace kestravo::platform {

// Makes a top-level window findable by its caption from other processes of the same
// user: it listens on a local socket named after the caption and the user. A request
// from `WindowFinder::BringToFront` shows the window normally (also when it is hidden),
// raises it and gives it the activation; `activated` follows.
class WindowBeacon : public QObject
{
    Q_OBJECT
public:
    WindowBeacon(QWidget *window, const QString &caption, QObject *parent = nullptr);
    ~WindowBeacon() override;

    // Starts listening. False when another live window already answers to this
    // caption or the socket cannot be made (`errorText`).
    bool Listen();
    bool isListening() const;
    QString errorText() const { return error; }

    // The one request and its answer on the socket.
    static constexpr char ShowRequest[] = "show\n";
    static constexpr char ShownAnswer[] = "shown\n";

    // The socket path for a caption (shared with WindowFinder).
    static QString SocketPath(const QString &caption);

signals:
    void activated();

private:
    void OnNewConnection();
    void BringWindowToFront();

    QPointer<QWidget> window;
    QString caption;
    QString error;
    QLocalServer *server = nullptr;
};

} // namespace kestravo::platform
