#include "Glimsora/Desktop/Theme/BrandButton.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace glimsora {

namespace {

constexpr qreal cornerRadius = 10;
constexpr qreal verticalPadding = 11;
constexpr qreal iconSpacing = 6;

} // namespace

BrandPrimaryButtonStyle::BrandPrimaryButtonStyle()
    : BrandButtonStyle{BrandTheme::ink(), Qt::white, Qt::transparent, QFont::DemiBold, 0.82, true} {}

BrandSecondaryButtonStyle::BrandSecondaryButtonStyle()
    : BrandButtonStyle{BrandTheme::card(), BrandTheme::ink(), BrandTheme::hairline(), QFont::Medium, 0.7, false} {}

BrandButton::BrandButton(const BrandButtonStyle& style, const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), style_(style), symbol_(symbol) {
    setText(title);
    setFont(BrandTheme::font(14, style.weight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateShadow();
    connect(this, &QAbstractButton::pressed, this, &BrandButton::updateShadow);
    connect(this, &QAbstractButton::released, this, &BrandButton::updateShadow);
}

qreal BrandButton::drawOpacity() const {
    return isDown() ? style_.pressedOpacity : 1.0;
}

void BrandButton::updateShadow() {
    if (!style_.castsShadow) return;
    // The pressed dimming applies to the shadow as well as to the fill and the label.
    applyDropShadow(this, {withOpacity(BrandTheme::ink(), 0.20 * drawOpacity()), 10, {0, 4}});
}

QSize BrandButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(text()) + 2 * cornerRadius;
    if (!symbol_.isEmpty()) width += metrics.height() + iconSpacing;
    return {int(std::ceil(width)), int(std::ceil(metrics.height() + 2 * verticalPadding))};
}

QSize BrandButton::minimumSizeHint() const {
    return sizeHint();
}

bool BrandButton::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void BrandButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawOpacity());
    const QRectF bounds(rect());
    painter.fillPath(roundedRectPath(bounds, cornerRadius), style_.fill);
    strokeInnerBorder(painter, bounds, cornerRadius, style_.edge);
    paintFocusRing(painter, *this, bounds, cornerRadius, style_.fill);

    const QColor& foreground = style_.foreground;
    const QFontMetricsF metrics(font());
    const qreal iconSize = symbol_.isEmpty() ? 0 : std::round(metrics.height() * 0.9);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal contentWidth = textWidth + (iconSize > 0 ? iconSize + iconSpacing : 0);
    qreal x = bounds.center().x() - contentWidth / 2;
    if (iconSize > 0) {
        SymbolImage::paint(painter, QRectF(x, bounds.center().y() - iconSize / 2, iconSize, iconSize), symbol_,
                           iconSize, foreground, font().weight());
        x += iconSize + iconSpacing;
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace glimsora
