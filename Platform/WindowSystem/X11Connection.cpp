/*
 * Wraps xcb for the connection Qt opened: interning atoms, finding the first screen, and finding
 * the owner of a per-screen selection whose name ends in the screen number from DISPLAY. Each
 * request waits for its reply, and ReplyPointer frees it.
 */
#include "Platform/WindowSystem/X11Connection.hpp"

#include <QGuiApplication>

#include <cstdint>

namespace windowing::x11 {

xcb_connection_t* connection() {
    // qGuiApp is null before the application exists, and the native interface is null when not on
    // X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    // only_if_exists is 0, so the server creates the atom if it is new; XCB_ATOM_NONE comes back
    // only when the reply fails.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_screen_t* screen(xcb_connection_t* connection) {
    const auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return iterator.rem > 0 ? iterator.data : nullptr;
}

int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    const std::string text(display);
    const auto dot = text.rfind('.');
    const auto colon = text.rfind(':');
    // ":0.1" gives 1; ":0" gives 0, and so does "host.lan:0", because its dot lies before the
    // colon.
    if (dot == std::string::npos || colon == std::string::npos || dot < colon) return 0;
    // atoi yields 0 for text that is not a number.
    return std::atoi(text.c_str() + dot + 1);
}

xcb_window_t selectionOwner(xcb_connection_t* connection, const std::string& name) {
    // "_NET_SYSTEM_TRAY_S" on screen 1 becomes "_NET_SYSTEM_TRAY_S1".
    const xcb_atom_t selection = atom(connection, name + std::to_string(defaultScreenNumber()));
    if (selection == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    ReplyPointer<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace windowing::x11
