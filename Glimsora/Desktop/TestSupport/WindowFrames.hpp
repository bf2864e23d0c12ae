#pragma once

#include <QRect>
#include <QWidget>
#include <QWindow>

#include <string>

namespace glimsora::testing {

// Where `window`'s frame is on the X server: its own place, which mapping to the screen asks the
// server, within the frame the window manager put round it. Qt's record of a window's frame
// (frameGeometry) can lag a move, and even keep the 1x1 frame seen while the window manager
// reparented the window.
inline QRect placedFrame(const QWidget& window) {
    return QRect(window.mapToGlobal(QPoint()), window.size()).marginsAdded(window.windowHandle()->frameMargins());
}

// Whether the window manager has shown `window` in its frame, where Qt believes it is (no move
// asked for is still on its way).
inline bool framed(const QWidget& window) {
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
           placedFrame(window).height() > window.height() && window.mapToGlobal(QPoint()) == window.geometry().topLeft();
}

// "WIDTHxHEIGHT+X+Y", as X11 geometry reads.
inline std::string describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" +
           std::to_string(rect.y());
}

} // namespace glimsora::testing
