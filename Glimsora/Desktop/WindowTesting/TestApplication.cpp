#include "Glimsora/Desktop/WindowTesting/TestApplication.hpp"

#include <QElapsedTimer>
#include <QThread>

namespace glimsora::testing {

QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "glimsora-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own process-wide objects may be gone by the time static objects
    // are, and a QApplication destroyed after them crashes.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeout.count()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace glimsora::testing
