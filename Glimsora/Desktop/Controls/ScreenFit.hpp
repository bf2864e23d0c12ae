#pragma once

class QWidget;

namespace glimsora {

// Keeps the top-level `window`, frame included, inside the free area of its screen (the screen
// less its panels) at any scale: when the window is shown, placed or resized, and when it moves
// to another screen or that screen's free area changes, its minimum size and its size shrink to
// what the area leaves, and the window moves back inside the area. It never grows the window
// beyond the sizes it asked for. Call it once the window has its minimum size.
void keepOnScreen(QWidget& window);

// Shows the top-level `window`, kept on screen by keepOnScreen, and brings it forward. A window
// that opens comes up centred on `opener`, the window it was opened from (its place is the app's,
// not the window manager's: that may put it anywhere, under the pointer that opened it), within
// the free area, and, a dialog, stays in front of the opener while both are open; without an
// opener shown, the window manager places it. An open window stays where it is.
void presentOver(QWidget& window, QWidget* opener);

} // namespace glimsora
