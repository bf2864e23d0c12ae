#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;
class QWidget;

namespace glimsora {

// A drop shadow as the design gives it: colour (with its opacity), blur radius and offset.
struct ShadowStyle {
    QColor color;
    qreal blur = 0;
    QPointF offset;
};

// A rounded rectangle; corners of `radius` (clamped to half the shorter side).
QPainterPath roundedRectPath(const QRectF& rect, qreal radius);
// A capsule: a rounded rectangle whose corners are half its height.
QPainterPath capsulePath(const QRectF& rect);
// Strokes a border of `width` that lies wholly inside `path`'s rounded rectangle.
void strokeInnerBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width = 1);
// Paints a soft shadow of the rounded rectangle under it, for surfaces that repaint often (a
// graphics effect would blur the whole surface again on every repaint).
void paintSoftShadow(QPainter& painter, const QRectF& rect, qreal radius, const ShadowStyle& shadow);
// Gives `widget` a drop shadow drawn outside its bounds; a transparent shadow removes it.
void applyDropShadow(QWidget* widget, const ShadowStyle& shadow);

} // namespace glimsora
