/*
 * Paints the logo tile: a rounded square in the ink colour with the aperture symbol centred on it.
 * The framed form adds a faint white inner border. Framed tiles use a radius of 0.3 × size and a
 * white glyph at 60%; unframed ones use 8/28 and a paper-coloured glyph at 16/28.
 */
#include "Glimsora/Desktop/Notices/BrandMark.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryLook.hpp"

#include <QPainter>
#include <QPainterPath>

namespace glimsora {

BrandMark::BrandMark(int size, bool framed, QWidget* parent) : QWidget(parent), size_(size), framed_(framed) {
    setFixedSize(size, size);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, size_, size_);
    const double radius = framed_ ? 0.3 * size_ : size_ * 8.0 / 28.0;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    painter.fillPath(shape, look::ink());
    const int glyph = qRound((framed_ ? 0.6 : 16.0 / 28.0) * size_);
    const QColor glyphColor = framed_ ? QColor(Qt::white) : look::paper();
    // Integer halves centre the glyph; a 28-pixel unframed tile gets a 16-pixel glyph at offset 6.
    painter.drawPixmap((size_ - glyph) / 2, (size_ - glyph) / 2, look::symbol("camera.aperture", glyphColor, glyph));
    if (framed_) {
        painter.setPen(QPen(look::withOpacity(Qt::white, 0.14), 1));
        // Inset by half a pixel so the 1-pixel pen lies wholly inside the tile, with the radius
        // shrunk to match.
        painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

} // namespace glimsora
