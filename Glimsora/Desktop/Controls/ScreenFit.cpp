#include "Glimsora/Desktop/Controls/ScreenFit.hpp"

#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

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
        // The window manager's frame arrives with moves, resizes and the first expose after the
        // window is shown. Later moves are the user's, who may put the window where they like,
        // but a frame that changes (it is learnt in steps) is fitted again, and so is a window
        // that grows.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
            if (const auto frame = settledFrame();
                frame && (placing_ || frame != fittedFrame_ || event->type() == QEvent::Resize)) {
                fit();
                placing_ = false;
            }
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

    // The window manager's frame around the window, once it has mapped and framed it. Until then
    // the frame and the position are in flux: Qt may report a frame smaller than the window
    // while it is reparented, and a move asked for then can land off by the frame's width.
    std::optional<QMargins> settledFrame() const {
        const QWindow* handle = window_.windowHandle();
        if (!window_.isVisible() || !handle || !handle->isExposed()) return std::nullopt;
        const QMargins frame = handle->frameMargins();
        if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) return std::nullopt;
        return frame;
    }

    // Fits the window to its screen's free area.
    void fit() {
        QWindow* handle = window_.windowHandle();
        const bool centring = placing_ && opener_;
        // A window opened over another comes up on that one's screen, which need not be the one
        // Qt gave the window before it was placed.
        const QScreen* screen = centring ? opener_->screen() : window_.screen();
        if (!handle || !screen || fitting_) return;
        fitting_ = true;
        const QRect area = screen->availableGeometry();
        fittedFrame_ = settledFrame();
        // Until the window is framed, the opener's frame stands for its own.
        const QMargins frame = fittedFrame_ ? *fittedFrame_ : centring ? frameOf(*opener_) : QMargins();
        const QSize room = (area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
                               .expandedTo(QSize(1, 1));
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
        const QRect framed = fittedFrame_ ? onScreen(window_, frame) : window_.geometry().marginsAdded(frame);
        QRect placed = framed;
        if (centring) placed.moveCenter(onScreen(*opener_, frameOf(*opener_)).center());
        const QPoint inside(std::clamp(placed.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())),
                            std::clamp(placed.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
        // The window's own position, which the window manager keeps whatever its frame; a
        // position that includes the frame is read against Qt's idea of the frame, which lags
        // while the window is framed.
        if (inside != framed.topLeft()) handle->setPosition(inside + QPoint(frame.left(), frame.top()));
        fitting_ = false;
        // Later moves are the user's.
        if (fittedFrame_) opener_ = nullptr;
    }

    static QMargins frameOf(const QWidget& window) {
        return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    }

    // Where `window` and `frame` are on the screen: the X server's word, as Qt's record of a
    // move can lag behind it.
    static QRect onScreen(const QWidget& window, const QMargins& frame) {
        return QRect(window.mapToGlobal(QPoint()), window.size()).marginsAdded(frame);
    }

    QWidget& window_;
    QPointer<QWidget> opener_;
    const QSize minimum_;
    const QSize maximum_;
    QWindow* watching_ = nullptr;
    QMetaObject::Connection areaChanges_;
    std::optional<QMargins> fittedFrame_;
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
        // A dialog for the opener, which the window manager keeps above it: the second press of
        // the double-click that opened it lands on the opener, which would otherwise come forward
        // over it.
        window.winId();
        window.windowHandle()->setTransientParent(opener->window()->windowHandle());
    }
    window.show();
    bringForward(window);
}

} // namespace glimsora
