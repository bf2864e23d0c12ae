/*
 * Classifies key events by key code only; modifiers and auto-repeat are not checked.
 */
#include "Glimsora/Desktop/Controls/KeyActivation.hpp"

#include <QKeyEvent>

namespace glimsora {

bool isEnterKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

bool isActivationKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Space || isEnterKey(event);
}

} // namespace glimsora
