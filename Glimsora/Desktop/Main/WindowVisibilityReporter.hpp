#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace glimsora {

// Tells its owner whether the window of `trackingView` can be seen: false when the window is
// minimised or closes, true when it comes back from the taskbar or becomes active, and, one
// event-loop turn after the tracking view joins a window, whether that window is minimised. Being
// covered, on another workspace or losing focus reports nothing. Repeated reports of one value are
// passed on.
class WindowVisibilityReporter : public QObject {
    Q_OBJECT

public:
    WindowVisibilityReporter(QWidget* trackingView, std::function<void(bool visible)> onChange);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachToWindow();

    QWidget* trackingView_;
    std::function<void(bool)> onChange_;
    QPointer<QWidget> window_;
};

} // namespace glimsora
