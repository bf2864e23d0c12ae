#pragma once

#include "Glimsora/Desktop/Shell/InstanceLock.hpp"
#include "Glimsora/Desktop/Shell/StartPace.hpp"
#include "Platform/LocalSocket/Acceptor.hpp"
#include "Platform/LocalSocket/RefusalLog.hpp"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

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
// user are refused. Starts beyond a person's pace (StartPace) are turned away at once, and the
// socket is not watched again until the next one is due: a program that starts Glimsora in a loop
// then waits in the kernel's queue instead of costing the app its work and its log. The listener keeps listening when the process runs out of descriptors, and a
// connection that stays silent is closed. Once the application's event loop has ended (the Quit
// command, SIGTERM), the instance takes no more arguments: it answers each start that it is
// quitting and keeps the connection until the process ends, so that the start can wait for that
// and then run itself. The instance holds a lock beside the socket (InstanceLock) for its whole
// life, so a later start can tell a Glimsora that cannot answer from none at all.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // "glimsora/app.sock" in the user's runtime folder (foundation::userRuntimeFolder); throws
    // std::system_error, naming the folder, when the user has none of their own.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr,
                            std::chrono::milliseconds idleTimeout = std::chrono::seconds(5),
                            localsocket::AcceptPause acceptPause = {}, StartPace::Limits pace = {});
    ~SingleInstance() override;

    // What became of arguments handed to a running instance.
    enum class HandOver {
        taken,
        // The instance took nothing and has ended since, without a word or after saying that
        // it was quitting: nothing listens there now.
        runningOneEnded,
        // The instance was quitting and had not ended within the wait.
        runningOneStillQuitting,
        // The instance did not answer within the wait (stopped, busy, or ending without its event
        // loop) and has not ended.
        runningOneSilent,
        // The instance turned it away: starts came faster than a person makes them.
        turnedAway,
        // Nobody took them: nothing listens, or, without a byte sent, the socket's folder is not
        // one that only we can change or the listener runs as another user.
        notTaken,
    };

    // Hands `arguments` (within HandOverLimits, or the instance refuses them) to the instance
    // listening at `socketPath`, waiting up to `wait` in all for it to answer, or, when it is
    // quitting, to end.
    static HandOver forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                             std::chrono::milliseconds wait = std::chrono::seconds(30));

    enum class Listening {
        started,
        // Another Glimsora process lives, answering or not: it holds the instance's lock, or,
        // of a build before that lock, answers at the socket. It is the one instance.
        anotherRuns,
        // Nothing else runs, but listening failed (the folder is not ours alone, say); logged.
        failed,
    };
    // Takes the instance's lock and listens. A socket left behind by a process that is gone is
    // replaced.
    Listening listen();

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
    // Before the listener: the socket goes before the lock is let go.
    std::optional<InstanceLock> lock_;
    localsocket::AcceptPause acceptPause_;
    StartPace pace_;
    localsocket::RefusalLog paceRefusals_;
    std::unique_ptr<localsocket::ListeningSocket> listener_;
    std::unique_ptr<localsocket::Acceptor> acceptor_;
    QSocketNotifier* notifier_ = nullptr;
    bool quitting_ = false;
};

} // namespace glimsora
