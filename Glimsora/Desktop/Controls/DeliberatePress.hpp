#pragma once

class QAbstractButton;
class QWidget;

namespace glimsora {

// Lets `button`, one whose action cannot be taken back (sign out, uninstall), act on a pointer
// press only once it has stood still in its window for a moment: a press within a double-click's
// interval after the button was shown (its window opened under the pointer), after the app
// brought its window forward (bringForward) or after it moved in its window (a message appeared
// above it) was aimed at what lay there before, and is dropped with its release. A click by which
// the user brings an open window forward is aimed at what it lands on, and acts. Keys still press
// it at once.
void acceptOnlyDeliberatePresses(QAbstractButton& button);

// Raises the top-level `window` and gives it the keyboard on the app's own account (a second
// "Settings…", a later start), so that the guarded buttons in it take a moment before they act
// on the pointer.
void bringForward(QWidget& window);

} // namespace glimsora
