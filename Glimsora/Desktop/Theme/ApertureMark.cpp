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

void ApertureMark::paintTile(QPainter& painter, const QRectF& tile) {
    const qreal radius = tile.width() * cornerShare;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(tile, radius), BrandTheme::ink());
    SymbolImage::paint(painter, tile, QStringLiteral("camera.aperture"), tile.width() * glyphShare, Qt::white);
    strokeInnerBorder(painter, tile, radius, withOpacity(Qt::white, 0.14));
}

void ApertureMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTile(painter, QRectF(0, 0, size_, size_));
}

} // namespace glimsora
