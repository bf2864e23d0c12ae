#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

// The X11 connection Qt opened, and the few requests the window-system helpers share.
namespace windowing::x11 {

// An xcb reply, freed as xcb asks.
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's connection; null when the application does not run on X11.
xcb_connection_t* connection();
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name);
// Qt opens one X screen per connection; it is the first of the setup's list.
xcb_screen_t* screen(xcb_connection_t* connection);
// The screen number that DISPLAY names (":N.S"), 0 without one.
int defaultScreenNumber();
// The window that owns the selection `name` of the default screen ("_NET_WM_CM_S" gives
// "_NET_WM_CM_S0"); XCB_WINDOW_NONE when nobody does.
xcb_window_t selectionOwner(xcb_connection_t* connection, const std::string& name);

} // namespace windowing::x11
