#pragma once

class QAbstractButton;

namespace glimsora {

// Lets `button`, one whose action cannot be taken back (sign out, uninstall), act on a pointer
// press only once it has stood still in its window for a moment: a press within a double-click's
// interval after the button was shown (its window opened, or came forward, under the pointer) or
// moved in its window (a message appeared above it) was aimed at what lay there before, and is
// dropped with its release. Keys still press it at once.
void acceptOnlyDeliberatePresses(QAbstractButton& button);

} // namespace glimsora
