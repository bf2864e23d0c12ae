/*
 * Makes small window-manager requests over Qt's X11 connection, for translucency, workspaces,
 * transient dialogs and window position. Each function first looks up the connection; without one
 * they fall back to what Qt does alone, to what Wayland guarantees, or to nothing. Requests that
 * need no reply are flushed at once, because xcb only buffers them.
 */
#include "Platform/WindowSystem/WindowSystem.hpp"

#include "Platform/WindowSystem/X11Connection.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>

namespace windowing {
namespace {

// Every desktop at once: the all-desktops value of _NET_WM_DESKTOP.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

} // namespace

bool compositorRunning() {
    const QString platform = QGuiApplication::platformName();
    // Wayland compositors always composite, so no selection is asked.
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    xcb_connection_t* connection = x11::connection();
    // The compositing manager owns _NET_WM_CM_S followed by the screen number, for example
    // _NET_WM_CM_S0.
    return connection && x11::selectionOwner(connection, "_NET_WM_CM_S") != XCB_WINDOW_NONE;
}

void showOnAllWorkspaces(QWindow& window) {
    xcb_connection_t* connection = x11::connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = x11::atom(connection, "_NET_WM_DESKTOP");
    // Without the atom there is nothing to ask the window manager.
    if (desktop == XCB_ATOM_NONE) return;
    // Before the window is mapped the window manager reads the property; afterwards it listens
    // only to a client message sent to the root window.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    if (window.isVisible()) {
        xcb_screen_t* screen = x11::screen(connection);
        if (screen) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = desktop;
            event.data.data32[0] = allDesktops;
            event.data.data32[1] = 1; // sent by an ordinary application
            // Goes to the root window with both substructure masks, where the window manager
            // listens for such requests; propagate is off.
            xcb_send_event(connection, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&event));
        }
    }
    // Without the flush the requests would wait in xcb's buffer until Qt next writes to the
    // connection.
    xcb_flush(connection);
}

void setTransientParent(QWindow& window, QWindow& parent) {
    // Qt keeps its own record as well, so the relation holds again whenever Qt shows the window.
    window.setTransientParent(&parent);
    xcb_connection_t* connection = x11::connection();
    // A hidden window needs nothing more, since Qt writes the property when it shows it; the
    // parent's handle is checked so that winId() does not create a native parent.
    if (!connection || !window.isVisible() || !parent.handle()) return;
    const auto parentId = static_cast<xcb_window_t>(parent.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parentId);
    xcb_flush(connection);
}

std::optional<QRect> geometryOnScreen(const QWindow& window) {
    xcb_connection_t* connection = x11::connection();
    xcb_screen_t* screen = connection ? x11::screen(connection) : nullptr;
    if (!screen || !window.handle()) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Translating the window's point (0,0) into root coordinates gives its position however deeply
    // it is reparented.
    x11::ReplyPointer<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    // X11 counts physical pixels; Qt's geometry is in device-independent pixels.
    const qreal ratio = window.devicePixelRatio();
    // Example: dst_x 300 at a ratio of 2 gives x 150. Only the position comes from the server; the
    // size is Qt's.
    return QRect(QPoint(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio)), window.size());
}

} // namespace windowing
