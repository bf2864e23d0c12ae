#pragma once

#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <ostream>

namespace glimsora {

inline void PrintTo(SingleInstance::HandOver handOver, std::ostream* out) {
    constexpr const char* names[] = {"taken", "runningOneEnded", "runningOneStillQuitting", "runningOneSilent",
                                     "turnedAway", "notTaken"};
    *out << names[static_cast<int>(handOver)];
}

inline void PrintTo(SingleInstance::Listening listening, std::ostream* out) {
    constexpr const char* names[] = {"started", "anotherRuns", "failed"};
    *out << names[static_cast<int>(listening)];
}

} // namespace glimsora

namespace glimsora::testing {

// An instance listening in a fresh folder of its own, and the arguments it took.
struct ListeningInstance {
    QTemporaryDir folder;
    QString path = folder.filePath("glimsora/app.sock");
    SingleInstance instance{path};
    bool listening = instance.listen() == SingleInstance::Listening::started;
    QSignalSpy received{&instance, &SingleInstance::argumentsReceived};
};

// What `work` gives, run on another thread as a later start runs: the listening side needs this
// thread's event loop meanwhile.
template <typename Work>
auto whileServing(Work work) {
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QApplication::processEvents();
    }
    // What the listener emitted on taking it.
    QApplication::processEvents();
    return done.get();
}

inline SingleInstance::HandOver handOverWhileServing(const QString& path, const QStringList& arguments) {
    return whileServing([&] { return SingleInstance::forwardToRunningInstance(path, arguments); });
}

// The listener's answer to `message` sent as it stands; empty when it closed the connection.
inline QByteArray answerWhileServing(const QString& path, const QByteArray& message) {
    return whileServing([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(3000)) return QByteArray("no connection");
        socket.write(message);
        socket.waitForBytesWritten(3000);
        socket.waitForReadyRead(3000);
        return socket.readAll();
    });
}

} // namespace glimsora::testing
