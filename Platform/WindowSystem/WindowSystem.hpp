#pragma once

#include <QRect>

#include <optional>

class QWindow;

// What floating panels and dialogs need of the window system beyond Qt's own window flags:
// whether windows can be translucent, showing a window on every workspace, and keeping a shown
// dialog in front of another window. On X11 these speak the ICCCM and EWMH conventions to the
// window manager; elsewhere they do what the platform allows.
namespace windowing {

// True when a compositing manager draws the screen, so a window's transparent pixels show what
// lies beneath it. Without one, transparent pixels come out black: callers shape the window with
// a mask instead.
bool compositorRunning();

// Asks the window manager to show the window on every workspace (virtual desktop). Works on a
// window that is shown already and on one that is not yet: the request is repeated as the window
// manager expects in each case.
void showOnAllWorkspaces(QWindow& window);

// Makes `window` a dialog of `parent`, which the window manager keeps it in front of, also while
// `window` is shown: Qt tells the window manager of a window's transient parent only when it
// shows the window.
void setTransientParent(QWindow& window, QWindow& parent);

// Where the window really is on the screen, asked of the window server. Qt keeps the position
// it last set, which is wrong for a window that another program has reparented (a tray icon
// embedded in a tray). None when the window server cannot tell.
std::optional<QRect> geometryOnScreen(const QWindow& window);

} // namespace windowing
