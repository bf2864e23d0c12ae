/*
 * Paints the spinner's turning arc and the small switch's capsule with its knob. The spinner's
 * timer runs only between show and hide, and each tick advances the arc and repaints.
 */
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QPainter>

namespace glimsora {

namespace {

// The switch's track, and the ring's room on each side of it.
constexpr QSize switchTrack(28, 16);
// With 3 px on each side for the focus ring, the switch's size hint is 28+6 by 16+6, that is 34 by
// 22.
constexpr int switchRingRoom = 3;

} // namespace

ProgressSpinner::ProgressSpinner(Size size, QWidget* parent) : QWidget(parent) {
    const int side = size == Size::large ? 32 : 16;
    setFixedSize(side, side);
    // At 6 degrees every 16 ms, a full turn takes 60 ticks, about 0.96 s, and the modulo keeps the
    // angle between 0 and 354.
    turn_.setInterval(16);
    connect(&turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    turn_.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the side (1.6 px small, 3.2 px large), and the ring is inset by that
    // width so the stroke stays inside the widget.
    const qreal line = width() / 10.0;
    const QRectF ring = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(withOpacity(BrandTheme::mute(), 0.2), line));
    painter.drawEllipse(ring);
    painter.setPen(QPen(BrandTheme::mute(), line, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise, so the negated angle turns the
    // 100-degree arc clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

SmallSwitch::SmallSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SmallSwitch::sizeHint() const {
    return switchTrack + QSize(2 * switchRingRoom, 2 * switchRingRoom);
}

void SmallSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = switchRingRoom + 0.5;
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.fillPath(capsulePath(track), isChecked() ? BrandTheme::accent() : BrandTheme::hairline());
    // At the hinted size the track is 22 - 7 = 15 px tall, so the knob is 12 px, 1.5 px inside the
    // track, at the right end while checked.
    const qreal knob = track.height() - 3;
    const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    const QRectF knobRect(x, track.top() + 1.5, knob, knob);
    paintSoftShadow(painter, knobRect, knob / 2, {withOpacity(Qt::black, 0.15), 1, {0, 0.5}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    paintFocusRing(painter, *this, QRectF(rect()), height() / 2.0, BrandTheme::paper());
}

} // namespace glimsora
