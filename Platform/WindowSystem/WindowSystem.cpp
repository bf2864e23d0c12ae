#include "Platform/WindowSystem/WindowSystem.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace windowing {
namespace {

// Every desktop at once: the all-desktops value of _NET_WM_DESKTOP.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_screen_t* screenOfWindow(xcb_connection_t* connection) {
    // Qt opens one X screen per connection; it is the first of the setup's list.
    const auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return iterator.rem > 0 ? iterator.data : nullptr;
}

int defaultScreenNumber() {
    // DISPLAY is ":N" or ":N.S"; the screen part, when present, names the screen number.
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    const std::string text(display);
    const auto dot = text.rfind('.');
    const auto colon = text.rfind(':');
    if (dot == std::string::npos || colon == std::string::npos || dot < colon) return 0;
    return std::atoi(text.c_str() + dot + 1);
}

} // namespace

bool compositorRunning() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    xcb_connection_t* connection = x11Connection();
    if (!connection) return false;
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S" + std::to_string(defaultScreenNumber()));
    if (selection == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void showOnAllWorkspaces(QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    // Before the window is mapped the window manager reads the property; afterwards it listens
    // only to a client message sent to the root window.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    if (window.isVisible()) {
        xcb_screen_t* screen = screenOfWindow(connection);
        if (screen) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = desktop;
            event.data.data32[0] = allDesktops;
            event.data.data32[1] = 1; // sent by an ordinary application
            xcb_send_event(connection, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&event));
        }
    }
    xcb_flush(connection);
}

std::optional<QRect> geometryOnScreen(const QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    xcb_screen_t* screen = connection ? screenOfWindow(connection) : nullptr;
    if (!screen || !window.handle()) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    // X11 counts physical pixels; Qt's geometry is in device-independent pixels.
    const qreal ratio = window.devicePixelRatio();
    return QRect(QPoint(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio)), window.size());
}

} // namespace windowing
