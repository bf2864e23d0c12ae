/*
 * Turns a widget's top-level window state into visible/not-visible calls. The reporter filters the
 * tracking view's events to notice when the view is shown or reparented, then moves its filter
 * onto the view's current window and maps minimise, restore, activation and close into onChange_.
 * It is a child of the tracking view, so it is destroyed with it; window_ is a QPointer and reads
 * null once that window is destroyed.
 */
#include "Glimsora/Desktop/Main/WindowVisibilityReporter.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace glimsora {

WindowVisibilityReporter::WindowVisibilityReporter(QWidget* trackingView, std::function<void(bool)> onChange)
    : QObject(trackingView), trackingView_(trackingView), onChange_(std::move(onChange)) {
    trackingView_->installEventFilter(this);
    // A view that is already visible has had its Show event, so the reporter attaches now.
    if (trackingView_->isVisible()) attachToWindow();
}

void WindowVisibilityReporter::attachToWindow() {
    QWidget* window = trackingView_->window();
    // Repeated Show events for the same window neither re-install the filter nor report again.
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window_) return;
    window_->installEventFilter(this);
    // Reported one turn later, with the window's state at that moment.
    QTimer::singleShot(0, this, [this] {
        // The QPointer is checked again because the window may have been destroyed before the
        // queued call runs.
        if (window_) onChange_(!window_->isMinimized());
    });
}

bool WindowVisibilityReporter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trackingView_) {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) attachToWindow();
        // Returning false lets the view still receive every event.
        return false;
    }
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Comparing the old flag with the new one reports only transitions into or out of
        // minimised; maximising or going full-screen reports nothing.
        const bool wasMinimized = change->oldState().testFlag(Qt::WindowMinimized);
        if (window_->isMinimized() && !wasMinimized) onChange_(false);
        if (!window_->isMinimized() && wasMinimized) onChange_(true);
        break;
    }
    case QEvent::WindowActivate:
        onChange_(true);
        break;
    case QEvent::Close:
        onChange_(false);
        break;
    default:
        break;
    }
    return false;
}

} // namespace glimsora
