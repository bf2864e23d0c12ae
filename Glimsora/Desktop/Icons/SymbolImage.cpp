/*
 * Turns the named SVG bodies into pixmaps and draws them, either directly through SymbolImage or
 * through a SymbolView widget. pixmap looks up the body and fills in colour and stroke width. It
 * renders the result into a square transparent pixmap at device resolution and keeps it in the
 * global QPixmapCache. paint and SymbolView::paintEvent both go through pixmap and centre the
 * image in a rectangle.
 */
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"

#include "Glimsora/Desktop/Icons/SymbolDrawings.hpp"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace glimsora {

namespace {

// Stroke widths on the 24-unit grid that read like the system font's weights.
double strokeWidth(QFont::Weight weight) {
    // Weights at or below Light get 1.5; Normal is below Medium, so it gets 1.8; Medium gets 2.0,
    // and DemiBold and heavier get 2.3.
    if (weight <= QFont::Light) return 1.5;
    if (weight < QFont::Medium) return 1.8;
    if (weight < QFont::DemiBold) return 2.0;
    return 2.3;
}

QByteArray svgDocument(const QString& body, const QColor& color, QFont::Weight weight) {
    QString filled = body;
    // The colour goes in as #rrggbb with its alpha dropped; the alpha is carried by the root's
    // opacity instead, so a colour at alpha 0.5 draws the whole symbol at half opacity.
    filled.replace(QLatin1String("INK"), color.name(QColor::HexRgb));
    filled.replace(QLatin1String("STROKE"), QString::number(strokeWidth(weight)));
    const QString opacity = QString::number(color.alphaF());
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" opacity="%1">%2</svg>)")
        .arg(opacity, filled)
        .toUtf8();
}

} // namespace

bool SymbolImage::contains(const QString& name) {
    return symbolDrawings().contains(name);
}

QStringList SymbolImage::names() {
    QStringList names = symbolDrawings().keys();
    names.sort();
    return names;
}

QPixmap SymbolImage::pixmap(const QString& name, qreal size, const QColor& color, QFont::Weight weight,
                            qreal devicePixelRatio) {
    const auto drawing = symbolDrawings().constFind(name);
    if (drawing == symbolDrawings().constEnd() || size <= 0) return {};
    // The side in device pixels, at least 1: size 13.5 at ratio 1.5 gives ceil(20.25) = 21.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    // The key holds the colour with its alpha, so colours that differ only in alpha get separate
    // images.
    const QString key = QStringLiteral("glimsora-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(side)
                            .arg(color.name(QColor::HexArgb))
                            .arg(int(weight));
    QPixmap image;
    if (QPixmapCache::find(key, &image)) return image;

    image = QPixmap(side, side);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svgDocument(*drawing, color, weight));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // With the ratio set, the pixmap's logical size is side / ratio, which comes back to about
    // `size`.
    image.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, image);
    return image;
}

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const QString& name, qreal size, const QColor& color,
                        QFont::Weight weight) {
    // Renders at the target device's ratio so the image is sharp there; with no device it renders
    // at 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, size, color, weight, ratio);
    if (image.isNull()) return;
    // A square of `size` centred on the rect's centre whatever the rect's own size, so a wider box
    // only adds space around the symbol.
    const QRectF target(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.drawPixmap(target, image, QRectF(image.rect()));
}

SymbolView::SymbolView(QString name, qreal size, QColor color, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)), weight_(weight) {
    // Mouse events pass through to the widget underneath, so the symbol never takes a click meant
    // for its parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void SymbolView::setBoxWidth(qreal width) {
    boxWidth_ = width;
    updateGeometry();
}

QSize SymbolView::sizeHint() const {
    const int side = int(std::ceil(size_));
    // The height is always ceil(size); the width is the box width when set: size 17.5 with box 24
    // hints 24 x 18, and without a box 18 x 18.
    return {boxWidth_ > 0 ? int(std::ceil(boxWidth_)) : side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolImage::paint(painter, QRectF(rect()), name_, size_, color_, weight_);
}

} // namespace glimsora
