#pragma once

class QKeyEvent;

namespace glimsora {

// Whether `event` is one of the keys that press a focused control: Space, Return or Enter. Only
// a dialog's default button takes Return and Enter in Qt; the app's own controls take them all.
bool isActivationKey(const QKeyEvent& event);

// Return or Enter, which Qt's buttons outside a dialog leave alone.
bool isEnterKey(const QKeyEvent& event);

} // namespace glimsora
