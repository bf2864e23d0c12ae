#include "Glimsora/Desktop/Theme/ApertureMark.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QPainter>

#include <cmath>

namespace glimsora {

ApertureMark::ApertureMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    applyDropShadow(this, {withOpacity(BrandTheme::ink(), 0.22), shadowBlur(), {0, shadowOffset()}});
}

void ApertureMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, size_, size_);
    painter.fillPath(roundedRectPath(tile, cornerRadius()), BrandTheme::ink());
    SymbolImage::paint(painter, tile, QStringLiteral("camera.aperture"), glyphSize(), Qt::white);
    strokeInnerBorder(painter, tile, cornerRadius(), withOpacity(Qt::white, 0.14));
}

} // namespace glimsora
