#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace glimsora {

namespace {

// The design's blur radius is about one standard deviation of the shadow's falloff; Qt's
// effect takes a radius about twice that.
constexpr qreal qtBlurPerDesignBlur = 2.0;

} // namespace

QPainterPath roundedRectPath(const QRectF& rect, qreal radius) {
    const qreal clamped = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, clamped, clamped);
    return path;
}

QPainterPath capsulePath(const QRectF& rect) {
    return roundedRectPath(rect, rect.height() / 2);
}

void strokeInnerBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width) {
    if (color.alpha() == 0 || width <= 0) return;
    // The ring between the shape and the shape inset by `width`: exactly inside the edge, with
    // square corners where the radius is 0.
    QPainterPath ring = roundedRectPath(rect, radius);
    ring.addPath(roundedRectPath(rect.adjusted(width, width, -width, -width), std::max(0.0, radius - width)));
    ring.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring, color);
    painter.restore();
}

void paintSoftShadow(QPainter& painter, const QRectF& rect, qreal radius, const ShadowStyle& shadow) {
    if (shadow.color.alpha() == 0) return;
    // Layers from the widest to the narrowest, each adding a little of the colour: together they
    // fall off from the full colour inside the shape to nothing about two blur radii outside.
    const int layers = std::clamp(int(shadow.blur * 1.5), 1, 24);
    const qreal spread = shadow.blur * 2;
    const QRectF base = rect.translated(shadow.offset);
    QColor layerColor = shadow.color;
    layerColor.setAlphaF(float(1.0 - std::pow(1.0 - shadow.color.alphaF(), 1.0 / layers)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(layerColor);
    for (int layer = 0; layer < layers; ++layer) {
        const qreal grow = spread * (1.0 - (layer + 0.5) / layers) - shadow.blur / 2;
        painter.drawPath(roundedRectPath(base.adjusted(-grow, -grow, grow, grow), std::max(0.0, radius + grow)));
    }
    painter.restore();
}

void applyDropShadow(QWidget* widget, const ShadowStyle& shadow) {
    if (shadow.color.alpha() == 0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsDropShadowEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setColor(shadow.color);
    effect->setBlurRadius(shadow.blur * qtBlurPerDesignBlur);
    effect->setOffset(shadow.offset);
}

} // namespace glimsora
