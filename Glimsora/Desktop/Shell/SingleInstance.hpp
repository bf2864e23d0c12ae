#pragma once

#include "Platform/LocalSocket/Acceptor.hpp"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalSocket;
class QSocketNotifier;

namespace localsocket {
class ListeningSocket;
} // namespace localsocket

namespace glimsora {

// Keeps Glimsora to one process per user: the first start listens on a local socket in the
// user's runtime folder; a later start (for example the browser handing over a "glimsora://auth?…"
// link) sends its arguments there and exits. Only a folder of our own, that nobody else may
// change, is used, and arguments go only to a listener of our own user; connections from another
// user are refused. The listener keeps listening when the process runs out of descriptors, and a
// connection that stays silent is closed. Once the application's event loop has ended (the Quit
// command, SIGTERM), the instance takes no more arguments: it answers each start that it is
// quitting and keeps the connection until the process ends, so that the start can wait for that
// and then run itself.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // "glimsora/app.sock" in the user's runtime folder (foundation::userRuntimeFolder); throws
    // std::system_error, naming the folder, when the user has none of their own.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr,
                            std::chrono::milliseconds idleTimeout = std::chrono::seconds(5),
                            localsocket::AcceptPause acceptPause = {});
    ~SingleInstance() override;

    // What became of arguments handed to a running instance.
    enum class HandOver {
        taken,
        // The instance was quitting and has ended since: nothing listens there now.
        runningOneEnded,
        // The instance was quitting and had not ended within the wait.
        runningOneStillQuitting,
        // Nobody took them: nothing answered, or, without a byte sent, the socket's folder is not
        // one that only we can change or the listener runs as another user.
        notTaken,
    };

    // Hands `arguments` (within HandOverLimits, or the instance refuses them) to the instance
    // listening at `socketPath`, waiting up to `quitWait` for one that is quitting to end.
    static HandOver forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                             int timeoutMilliseconds = 3000,
                                             std::chrono::milliseconds quitWait = std::chrono::seconds(30));
    // Starts listening. False when another live instance already listens there, or when the
    // folder is not ours; a socket left behind by a process that is gone is replaced.
    bool listen();

    const QString& socketPath() const { return socketPath_; }

signals:
    // Arguments forwarded by a later start, on the main thread.
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();
    void serve(int descriptor);
    void readMessage(QLocalSocket* socket);
    void turnAway(QLocalSocket* socket);

    QString socketPath_;
    std::chrono::milliseconds idleTimeout_;
    localsocket::AcceptPause acceptPause_;
    std::unique_ptr<localsocket::ListeningSocket> listener_;
    std::unique_ptr<localsocket::Acceptor> acceptor_;
    QSocketNotifier* notifier_ = nullptr;
    bool quitting_ = false;
};

} // namespace glimsora
