#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QPainter>

namespace glimsora {

CardStyle CardStyle::rail(qreal radius) {
    return {radius, BrandTheme::card(), BrandTheme::hairline(), {withOpacity(Qt::black, 0.045), 5, {0, 2}}};
}

CardFrame::CardFrame(const CardStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
    applyDropShadow(this, style_.shadow);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(roundedRectPath(bounds, style_.radius), style_.fill);
    strokeInnerBorder(painter, bounds, style_.radius, style_.border);
}

GlassCapsule::GlassCapsule(QWidget* parent) : QWidget(parent) {}

void GlassCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // No backdrop blur exists for widgets; a light translucent fill keeps the text readable over
    // any picture while the picture still shows through.
    painter.fillPath(capsulePath(bounds), withOpacity(Qt::white, 0.72));
    strokeInnerBorder(painter, bounds, bounds.height() / 2, withOpacity(Qt::white, 0.14));
}

} // namespace glimsora
