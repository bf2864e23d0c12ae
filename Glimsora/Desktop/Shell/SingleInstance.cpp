#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/RuntimeFolder.hpp"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <unistd.h>

namespace glimsora {

namespace {

// Arguments travel as one JSON array of strings ended by a newline. A sign-in link is short;
// anything far longer is not ours.
constexpr qint64 maximumMessageBytes = 64 * 1024;

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "SingleInstance");
    return logger;
}

std::optional<QStringList> decodeArguments(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isArray()) return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace

QString SingleInstance::defaultSocketPath() {
    std::filesystem::path base;
    try {
        base = foundation::userRuntimeFolder();
    } catch (const std::system_error& error) {
        // Listening there fails, and the start says why.
        log().error(std::string("no runtime folder: ") + error.what());
        base = std::filesystem::path("/run/user") / std::to_string(getuid());
    }
    return QString::fromStdString((base / "glimsora/app.sock").string());
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), socketPath_(std::move(socketPath)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

bool SingleInstance::forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                              int timeoutMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMilliseconds)) return false;
    // The running instance answers once it has the whole message.
    return socket.waitForReadyRead(timeoutMilliseconds) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen() {
    try {
        foundation::createDirectories(QFileInfo(socketPath_).absolutePath().toStdString(), 0700);
    } catch (const std::exception& error) {
        log().error(std::string("cannot create the instance socket folder: ") + error.what());
    }
    // Listening would replace the socket of a live instance, so ask first whether one answers.
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(socketPath_);
    if (server_.listen(socketPath_)) return true;
    log().error("cannot listen for other starts: " + server_.errorString().toStdString());
    return false;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto peer = vcam::socket::peerCredentials(int(socket->socketDescriptor()));
        if (!peer || peer->uid != getuid()) {
            log().error("refused a start handed over by another user");
            socket->abort();
            continue;
        }
        auto readMessage = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maximumMessageBytes) socket->abort();
                return;
            }
            const auto arguments = decodeArguments(socket->readLine(maximumMessageBytes).trimmed());
            if (!arguments) {
                socket->abort();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(*arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessage);
        // The message may have arrived before the connection was taken.
        if (socket->bytesAvailable() > 0) readMessage();
    }
}

} // namespace glimsora
