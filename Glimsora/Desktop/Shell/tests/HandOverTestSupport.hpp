#pragma once

#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QApplication>

#include <chrono>
#include <future>
#include <ostream>

namespace glimsora {

inline void PrintTo(SingleInstance::HandOver handOver, std::ostream* out) {
    constexpr const char* names[] = {"taken", "runningOneEnded", "runningOneStillQuitting", "notTaken"};
    *out << names[static_cast<int>(handOver)];
}

} // namespace glimsora

namespace glimsora::testing {

// Hands `arguments` over from another thread, as a later start does: the listening side needs
// this thread's event loop meanwhile.
inline SingleInstance::HandOver handOverWhileServing(const QString& path, const QStringList& arguments,
                                                     int timeoutMilliseconds = 3000,
                                                     std::chrono::milliseconds quitWait = std::chrono::seconds(30)) {
    auto handedOver = std::async(std::launch::async, [&] {
        return SingleInstance::forwardToRunningInstance(path, arguments, timeoutMilliseconds, quitWait);
    });
    while (handedOver.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QApplication::processEvents();
    }
    // What the listener emitted on taking them.
    QApplication::processEvents();
    return handedOver.get();
}

} // namespace glimsora::testing
