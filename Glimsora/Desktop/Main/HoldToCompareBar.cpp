#include "Glimsora/Desktop/Main/HoldToCompareBar.hpp"

#include "Glimsora/Desktop/Controls/KeyActivation.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace glimsora {

HoldToCompareBar::HoldToCompareBar(QWidget* parent) : GlassCapsule(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Hold to compare"));
    // A press on the bar reaches the picture beneath, and never the overlay card's buttons.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HoldToCompareBar::paintEvent(QPaintEvent* event) {
    GlassCapsule::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule is a light glass over any picture.
    paintFocusRing(painter, *this, QRectF(rect()), height() / 2.0, Qt::white);
}

void HoldToCompareBar::keyPressEvent(QKeyEvent* event) {
    if (!isActivationKey(*event)) return GlassCapsule::keyPressEvent(event);
    setHeld(true);
}

void HoldToCompareBar::keyReleaseEvent(QKeyEvent* event) {
    if (!isActivationKey(*event)) return GlassCapsule::keyReleaseEvent(event);
    // A key held down repeats as releases and presses; only the last release lets go.
    if (!event->isAutoRepeat()) setHeld(false);
}

void HoldToCompareBar::focusOutEvent(QFocusEvent* event) {
    setHeld(false);
    GlassCapsule::focusOutEvent(event);
}

void HoldToCompareBar::hideEvent(QHideEvent* event) {
    setHeld(false);
    GlassCapsule::hideEvent(event);
}

void HoldToCompareBar::setHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    emit heldChanged(held);
}

} // namespace glimsora
