#pragma once

#include <QEasingCurve>
#include <QObject>

#include <functional>

namespace glimsora {

// The duration and curve that stand for the design's quick spring (response 0.18 s).
constexpr int selectionAnimationMilliseconds = 180;
constexpr QEasingCurve::Type selectionAnimationCurve = QEasingCurve::OutCubic;

// Tells the changes a caller makes in answer to a press, which animate, from changes made
// elsewhere (the tray, a cloud pull), which show at once: the transaction stays open until
// control returns to the event loop.
class PressTransaction {
public:
    bool isOpen() const { return open_; }
    // Runs `report` with the transaction open. `owner` holds this transaction; `report` may
    // destroy it.
    void run(QObject* owner, const std::function<void()>& report);

private:
    bool open_ = false;
};

} // namespace glimsora
