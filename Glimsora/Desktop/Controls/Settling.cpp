/*
 * Waits for a window to come to rest. isAnimating scans a root's QAbstractAnimation descendants,
 * and waitUntilSettled alternates runs of the event loop with that scan.
 */
#include "Glimsora/Desktop/Controls/Settling.hpp"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace glimsora {

bool isAnimating(const QObject& root) {
    for (const QAbstractAnimation* animation : root.findChildren<QAbstractAnimation*>()) {
        // A negative totalDuration marks an endless animation, which would otherwise keep the
        // window animating forever.
        if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0) return true;
    }
    return false;
}

bool waitUntilSettled(QWidget& widget, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QWidget& window = *widget.window();
    while (true) {
        // Layout requests travel up one parent per turn of the event loop.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
        if (!isAnimating(window)) return true;
        // The deadline is checked only after a scan, so even a zero timeout returns true for a
        // window that is already still.
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
}

} // namespace glimsora
