#include "Glimsora/Desktop/Shell/HandOverCall.hpp"

#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/OwnFolder.hpp"
#include "Platform/LocalSocket/PeerCredentials.hpp"

#include <QFileInfo>

#include <algorithm>
#include <unistd.h>
#include <utility>

namespace glimsora {

namespace {

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "SingleInstance");
    return logger;
}

// How often a wait that may be stopped looks whether it is.
constexpr std::chrono::milliseconds stopCheck{50};

} // namespace

HandOverCall::HandOverCall(QString socketPath, QStringList arguments)
    : socketPath_(std::move(socketPath)), arguments_(std::move(arguments)) {}

bool HandOverCall::send(const std::function<int()>& left) {
    // Anyone else who may change the folder could listen there in our place, and a sign-in link
    // carries a token.
    if (const auto problem = foundation::whyNotOwnFolder(QFileInfo(socketPath_).absolutePath().toStdString())) {
        log().error("did not hand this start over: " + *problem);
        return false;
    }
    socket_.connectToServer(socketPath_);
    if (!socket_.waitForConnected(left())) return false;
    const auto peer = localsocket::peerCredentials(int(socket_.socketDescriptor()));
    if (!peer || peer->uid != getuid()) {
        log().error("did not hand this start over: another user listens at " + socketPath_.toStdString());
        return false;
    }
    socket_.write(encodeHandOver(arguments_));
    return true;
}

SingleInstance::HandOver HandOverCall::await(std::chrono::milliseconds wait, std::stop_token stop) {
    using HandOver = SingleInstance::HandOver;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto left = [deadline] {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<std::chrono::milliseconds::rep>(rest.count(), 0));
    };
    // A wait that may be stopped goes in short steps.
    const auto step = [&] { return stop.stop_possible() ? std::min(left(), int(stopCheck.count())) : left(); };
    const auto waiting = [&] { return socket_.state() == QLocalSocket::ConnectedState && left() > 0 && !stop.stop_requested(); };
    if (!sent_) {
        if (!send(left)) return HandOver::notTaken;
        sent_ = true;
    }
    if (!quitting_) {
        // The running instance answers once it has the whole message; one that is stopped or has
        // left its event loop answers late or never, and its connection ends with its process.
        while (!socket_.canReadLine() && waiting()) socket_.waitForReadyRead(step());
        if (!socket_.canReadLine()) {
            return socket_.state() == QLocalSocket::ConnectedState ? HandOver::runningOneSilent
                                                                    : HandOver::runningOneEnded;
        }
        const QByteArray answer = socket_.readLine(64).trimmed();
        if (answer == "ok") return HandOver::taken;
        if (answer == "busy") return HandOver::turnedAway;
        if (answer != "quitting") return HandOver::notTaken;
        quitting_ = true;
    }
    // The connection ends with the quitting process, however it ends.
    while (waiting()) socket_.waitForDisconnected(step());
    return socket_.state() == QLocalSocket::ConnectedState ? HandOver::runningOneStillQuitting
                                                            : HandOver::runningOneEnded;
}

} // namespace glimsora
