#include "Glimsora/Desktop/Controls/SegmentButton.hpp"

#include "Glimsora/Desktop/Controls/KeyActivation.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace glimsora {

namespace {

// The selected look's corner radius, in the control's thumb and in a raised tone chip.
constexpr qreal cellRadius = 7;

} // namespace

SegmentButton::SegmentButton(const QString& label, bool selected, qreal verticalPadding, QWidget* parent)
    : QAbstractButton(parent), verticalPadding_(verticalPadding) {
    setText(label);
    setCheckable(true);
    setChecked(selected);
    setFocusPolicy(Qt::TabFocus);
    // Cells of one row share its width equally, whatever their labels.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    updateFont();
}

void SegmentButton::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    updateFont();
    update();
}

void SegmentButton::updateFont() {
    setFont(BrandTheme::font(12, isChecked() ? QFont::DemiBold : QFont::Medium));
}

QColor SegmentButton::labelColor() const {
    return isChecked() || hovering_ ? BrandTheme::ink() : BrandTheme::mute();
}

int SegmentButton::cellHeight(qreal verticalPadding) {
    return int(std::ceil(QFontMetricsF(BrandTheme::font(12, QFont::DemiBold)).height() + 2 * verticalPadding));
}

QSize SegmentButton::sizeHint() const {
    // Semibold is the wider weight; measuring with it keeps the width steady across selections.
    const QFontMetricsF metrics(BrandTheme::font(12, QFont::DemiBold));
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 12)), cellHeight(verticalPadding_)};
}

QSize SegmentButton::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void SegmentButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SegmentButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SegmentButton::keyPressEvent(QKeyEvent* event) {
    // Enter picks a segment as Space does.
    if (isEnterKey(*event)) {
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SegmentButton::paintBackground(QPainter&) {}

QRectF SegmentButton::shape() const {
    return QRectF(rect());
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter);
    painter.setFont(font());
    painter.setPen(labelColor());
    const QRectF textRect = QRectF(rect()).adjusted(4, 0, -4, 0);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, shown);
    // The thumb and the track behind a cell are both light.
    paintFocusRing(painter, *this, shape(), cellRadius, BrandTheme::card());
}

} // namespace glimsora
