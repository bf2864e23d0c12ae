#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

#include <vector>

namespace glimsora {

namespace {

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
        // An open window brought forward again (a second "Settings…") comes up under the pointer
        // as a new one does.
        case QEvent::WindowActivate:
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
        default: break;
        }
        return false;
    }

private:
    QPoint placeInWindow() const { return button_.mapTo(button_.window(), QPoint()); }

    bool isSettling() const {
        return settle_.isValid() && settle_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    }

    // The containers between the button and its window: any of them moving moves the button. The
    // window is watched for coming forward; its own moves are left out: the user drags it, and
    // the pointer with it.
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

} // namespace glimsora
