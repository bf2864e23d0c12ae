#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

#include <vector>

namespace glimsora {

namespace {

// Sent to a window that the app brings forward.
QEvent::Type broughtForward() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Watches the button and its containers on its behalf; a child of the button, so it ends with it.
class DeliberatePressGuard : public QObject {
public:
    explicit DeliberatePressGuard(QAbstractButton& button) : QObject(&button), button_(button) {
        button.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // Once shown, the button sits in its window's final tree of containers.
            if (watched == &button_) watchContainers();
            place_ = placeInWindow();
            settle_.start();
            break;
        case QEvent::Move:
            if (placeInWindow() != place_) {
                place_ = placeInWindow();
                settle_.start();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return watched == &button_ && isSettling();
        default:
            // An open window that the app brings forward comes up under the pointer as a new one
            // does; one that the user activates does not.
            if (event->type() == broughtForward()) settle_.start();
            break;
        }
        return false;
    }

private:
    QPoint placeInWindow() const { return button_.mapTo(button_.window(), QPoint()); }

    bool isSettling() const {
        return settle_.isValid() && settle_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    }

    // The containers between the button and its window: any of them moving moves the button. The
    // window is watched for being brought forward; its own moves are left out: the user drags it,
    // and the pointer with it.
    void watchContainers() {
        for (const QPointer<QWidget>& container : containers_) {
            if (container) container->removeEventFilter(this);
        }
        containers_.clear();
        for (QWidget* container = button_.parentWidget(); container; container = container->parentWidget()) {
            container->installEventFilter(this);
            containers_.emplace_back(container);
            if (container->isWindow()) break;
        }
    }

    QAbstractButton& button_;
    std::vector<QPointer<QWidget>> containers_;
    QPoint place_;
    QElapsedTimer settle_;
};

} // namespace

void acceptOnlyDeliberatePresses(QAbstractButton& button) {
    new DeliberatePressGuard(button);
}

void bringForward(QWidget& window) {
    window.raise();
    window.activateWindow();
    QEvent event(broughtForward());
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace glimsora
