#include "Glimsora/Desktop/Controls/ScreenFit.hpp"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace glimsora {

namespace {

// Watches the window's events and its screen on its behalf; a child of the window, so it ends
// with it.
class ScreenFit : public QObject {
public:
    explicit ScreenFit(QWidget& window)
        : QObject(&window), window_(window), minimum_(window.minimumSize()), maximum_(window.maximumSize()) {
        window.installEventFilter(this);
    }

    // Until the window manager has framed the window, places it centred on `opener`.
    void centreOn(QWidget* opener) { opener_ = opener; }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            placing_ = true;
            watchScreen();
            fit();
            break;
        // The window manager's placement and frame arrive as moves and resizes after the window
        // is shown; later ones are the user's, who may put the window where they like.
        case QEvent::Move:
        case QEvent::Resize:
        // The frame's size is known once the framed window shows, even where the window manager
        // moved nothing.
        case QEvent::Expose:
            if (placing_ && window_.isVisible()) placing_ = !fit();
            break;
        default: break;
        }
        return false;
    }

private:
    void watchScreen() {
        QWindow* handle = window_.windowHandle();
        if (!handle || watching_ == handle) return;
        watching_ = handle;
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            watchArea(screen);
            fit();
        });
        watchArea(handle->screen());
    }

    void watchArea(QScreen* screen) {
        disconnect(areaChanges_);
        if (screen) areaChanges_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit(); });
    }

    // Fits the window to its screen's free area; true once the window manager's frame was known.
    bool fit() {
        const QScreen* screen = window_.screen();
        if (!screen || fitting_) return false;
        fitting_ = true;
        const QRect area = screen->availableGeometry();
        // What the window manager's frame takes; nothing until it has framed the window.
        const QSize frame = window_.frameGeometry().size() - window_.size();
        const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
        if (minimum_ == maximum_) {
            // A window of one size keeps one size, only smaller: made resizable, it would get
            // the window manager's resize handles, a taller frame than the one it was fitted to.
            window_.setFixedSize(minimum_.boundedTo(room));
        } else {
            window_.setMinimumSize(minimum_.boundedTo(room));
            if (window_.width() > room.width() || window_.height() > room.height()) {
                window_.resize(window_.size().boundedTo(room));
            }
        }
        QRect placed = window_.frameGeometry();
        // Where the frame is not known yet, the opener's frame stands for it; the position asked
        // for is then the window's own, inside that frame.
        QPoint unframedOffset;
        if (placing_ && opener_) {
            const QMargins guess = frame.isNull() && opener_->windowHandle() ? opener_->windowHandle()->frameMargins()
                                                                              : QMargins();
            placed = placed.marginsAdded(guess);
            placed.moveCenter(opener_->frameGeometry().center());
            unframedOffset = QPoint(guess.left(), guess.top());
        }
        const QPoint inside =
            QPoint(std::clamp(placed.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())),
                   std::clamp(placed.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height()))) +
            unframedOffset;
        if (inside != window_.frameGeometry().topLeft()) window_.move(inside);
        fitting_ = false;
        const bool framed = !frame.isNull();
        // Later moves are the user's.
        if (framed) opener_ = nullptr;
        return framed;
    }

    QWidget& window_;
    QPointer<QWidget> opener_;
    const QSize minimum_;
    const QSize maximum_;
    QWindow* watching_ = nullptr;
    QMetaObject::Connection areaChanges_;
    bool fitting_ = false;
    bool placing_ = false;
};

} // namespace

void keepOnScreen(QWidget& window) {
    new ScreenFit(window);
}

void presentOver(QWidget& window, QWidget* opener) {
    if (!window.isVisible() && opener && opener->isVisible()) {
        for (QObject* child : window.children()) {
            if (auto* fit = dynamic_cast<ScreenFit*>(child)) fit->centreOn(opener);
        }
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace glimsora
