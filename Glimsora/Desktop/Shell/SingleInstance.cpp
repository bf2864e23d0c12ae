#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include "Glimsora/Desktop/Shell/HandOverCall.hpp"
#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/RuntimeFolder.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"
#include "Platform/LocalSocket/PeerCredentials.hpp"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace glimsora {

namespace {

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "SingleInstance");
    return logger;
}

bool isOurUser(int descriptor) {
    const auto peer = localsocket::peerCredentials(descriptor);
    return peer && peer->uid == getuid();
}

// Answers a start at once, unread: what it sent is dropped, since data left unread would end the
// connection with an error instead of the answer.
void turnAwayUnread(int descriptor) {
    char dropped[4096];
    for (qsizetype read = 0; read < HandOverLimits::messageBytes;) {
        const ssize_t received = ::recv(descriptor, dropped, sizeof dropped, MSG_DONTWAIT);
        if (received <= 0) break;
        read += received;
    }
    [[maybe_unused]] const ssize_t sent = ::send(descriptor, "busy\n", 5, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(descriptor);
}

} // namespace

QString SingleInstance::defaultSocketPath() {
    return QString::fromStdString((foundation::userRuntimeFolder() / "glimsora/app.sock").string());
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent, std::chrono::milliseconds idleTimeout,
                               localsocket::AcceptPause acceptPause, StartPace::Limits pace)
    : QObject(parent), socketPath_(std::move(socketPath)), idleTimeout_(idleTimeout), acceptPause_(acceptPause),
      pace_(pace), paceRefusals_(log(), "Instance socket", acceptPause.episodeCalm) {
    // The quit's last save and upload run after the event loop; a start handed over meanwhile
    // would be lost with the process.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    }
}

// The notifier goes before the listening socket whose descriptor it watches.
SingleInstance::~SingleInstance() { delete notifier_; }

SingleInstance::HandOver SingleInstance::forwardToRunningInstance(const QString& socketPath,
                                                                  const QStringList& arguments,
                                                                  std::chrono::milliseconds wait) {
    return HandOverCall(socketPath, arguments).await(wait);
}

SingleInstance::Listening SingleInstance::listen() {
    try {
        if (!lock_) lock_ = InstanceLock::take((socketPath_ + QStringLiteral(".lock")).toStdString());
        if (!lock_) return Listening::anotherRuns;
        listener_ = std::make_unique<localsocket::ListeningSocket>(socketPath_.toStdString());
    } catch (const std::system_error& error) {
        // A Glimsora of a build before the lock answers there: it takes this start's arguments.
        if (error.code().value() == EADDRINUSE) return Listening::anotherRuns;
        log().error(std::string("cannot listen for other starts: ") + error.what());
        return Listening::failed;
    }
    acceptor_ = std::make_unique<localsocket::Acceptor>(listener_->descriptor(), log(), "Instance socket", acceptPause_);
    notifier_ = new QSocketNotifier(listener_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return Listening::started;
}

void SingleInstance::acceptConnections() {
    std::uint64_t turnedAway = 0;
    while (const std::optional<int> descriptor = acceptor_->next()) {
        if (pace_.admit(StartPace::Clock::now())) {
            serve(*descriptor);
        } else {
            turnAwayUnread(*descriptor);
            ++turnedAway;
        }
    }
    auto pausedUntil = acceptor_->pausedUntil();
    if (turnedAway > 0) {
        paceRefusals_.refused("starts come faster than a person makes them", turnedAway);
        // Until then the next starts wait in the kernel's queue, which holds up a loop of them.
        pausedUntil = std::max(pausedUntil.value_or(pace_.nextDue()), pace_.nextDue());
    }
    notifier_->setEnabled(!pausedUntil);
    if (pausedUntil) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*pausedUntil - localsocket::Acceptor::Clock::now());
        QTimer::singleShot(std::max(wait, std::chrono::milliseconds(0)), this, &SingleInstance::acceptConnections);
    }
}

void SingleInstance::serve(int descriptor) {
    if (!isOurUser(descriptor)) {
        log().error("refused a start handed over by another user");
        ::close(descriptor);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
    // A start hands its arguments over at once; a connection that says nothing only holds a
    // descriptor. Once quitting, every start is kept waiting for the end, silent or not.
    QTimer::singleShot(idleTimeout_, socket, [this, socket] {
        if (!quitting_) socket->abort();
    });
    // The message may have arrived before the connection was taken.
    if (socket->bytesAvailable() > 0) readMessage(socket);
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    if (quitting_) {
        turnAway(socket);
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > HandOverLimits::messageBytes) socket->abort();
        return;
    }
    const auto arguments = decodeHandOver(socket->readLine(HandOverLimits::messageBytes).trimmed());
    if (!arguments) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(*arguments);
}

void SingleInstance::turnAway(QLocalSocket* socket) {
    disconnect(socket, nullptr, this, nullptr);
    // What it sends is dropped: data left unread would end the connection with an error instead.
    connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->readAll();
    socket->write("quitting\n");
    socket->flush();
}

} // namespace glimsora
