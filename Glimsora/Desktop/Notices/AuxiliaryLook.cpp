/*
 * Fixed colours, a font helper, simple drawn symbols and a style-sheet colour string for the look
 * namespace. Each colour is built fresh from fixed RGB values on every call. symbol paints into a
 * transparent square pixmap with a pen scaled to the size. It knows only checkmark and xmark, and
 * falls back to a filled disc carrying the name's first letter.
 */
#include "Glimsora/Desktop/Notices/AuxiliaryLook.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace glimsora::look {

QColor paper() { return QColor(251, 250, 248); }
QColor card() { return QColor(255, 255, 255); }
QColor cardSunken() { return QColor(241, 240, 235); }
QColor ink() { return QColor(21, 22, 27); }
QColor accent() { return QColor(26, 26, 32); }
QColor accentTint() { return QColor(239, 238, 234); }
QColor mute() { return QColor(107, 108, 116); }
QColor faint() { return QColor(156, 157, 164); }
QColor hairline() { return QColor(234, 233, 228); }
QColor live() { return QColor(31, 135, 90); }
QColor orange() { return QColor(255, 149, 0); }
QColor red() { return QColor(255, 59, 48); }

QColor withOpacity(QColor color, double opacity) {
    // Only the alpha changes; the colour's RGB is kept.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QFont font(double size, QFont::Weight weight, bool monospaced) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // The size rounds to whole pixels with a floor of 1, so 0.3 gives 1 and 12.6 gives 13.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QPixmap symbol(const QString& name, QColor color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the size, at least 1 pixel; an 18-pixel symbol strokes 2 pixels
    // wide.
    QPen pen(color, qMax(1.0, size / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double s = size;
    if (name == QLatin1String("checkmark")) {
        QPainterPath path;
        path.moveTo(0.18 * s, 0.52 * s);
        path.lineTo(0.42 * s, 0.76 * s);
        path.lineTo(0.84 * s, 0.26 * s);
        painter.drawPath(path);
    } else if (name == QLatin1String("xmark")) {
        painter.drawLine(QPointF(0.22 * s, 0.22 * s), QPointF(0.78 * s, 0.78 * s));
        painter.drawLine(QPointF(0.78 * s, 0.22 * s), QPointF(0.22 * s, 0.78 * s));
    } else {
        // Any other name draws a disc over the middle 60% of the square, with the name's first
        // letter upper-cased in white at 45% of the size.
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s));
        painter.setPen(Qt::white);
        painter.setFont(font(0.45 * s, QFont::Bold));
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, name.left(1).toUpper());
    }
    return pixmap;
}

QString css(QColor color) {
    // Produces the rgba form in every case, with alpha to three decimals; red() gives "rgba(255,
    // 59, 48, 1.000)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace glimsora::look
