#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace glimsora::testing {

// What `widget` draws, children included, over `backdrop`, one image pixel per widget pixel.
// Draw a parent of a card with a drop shadow: Qt leaves out the children of a widget with a
// graphics effect when that widget is drawn alone.
inline QImage drawnImage(QWidget& widget, const QColor& backdrop = Qt::white) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(backdrop);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How far apart two colours are: the largest difference of one channel.
inline int colourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Whether `pixel` lies between `background` and `ink`: that ink, anti-aliased into the background.
inline bool blendsInto(const QColor& pixel, const QColor& background, const QColor& ink, int tolerance = 24) {
    const int p[] = {pixel.red(), pixel.green(), pixel.blue()};
    const int b[] = {background.red(), background.green(), background.blue()};
    const int i[] = {ink.red(), ink.green(), ink.blue()};
    int widest = 0;
    for (int c = 1; c < 3; ++c) {
        if (std::abs(i[c] - b[c]) > std::abs(i[widest] - b[widest])) widest = c;
    }
    if (i[widest] == b[widest]) return colourDistance(pixel, background) <= tolerance;
    const double share = std::clamp(double(p[widest] - b[widest]) / (i[widest] - b[widest]), 0.0, 1.0);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(b[c] + share * (i[c] - b[c]) - p[c]) > tolerance) return false;
    }
    return true;
}

// The drawn pixel of `area` farthest from `background`: the heart of a glyph, where text is drawn
// in its own colour rather than blended into the background at its edges.
inline QColor strongestInk(const QImage& image, const QRect& area, const QColor& background) {
    QColor strongest = background;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (colourDistance(pixel, background) > colourDistance(strongest, background)) strongest = pixel;
        }
    }
    return strongest;
}

// The smallest rectangle of `area` that holds every pixel `isInk` accepts; empty when none.
inline QRect inkBounds(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& isInk) {
    QRect bounds;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (isInk(image.pixelColor(x, y))) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Accepts pixels at least `threshold` away from `background` in some channel.
inline std::function<bool(const QColor&)> differsFrom(const QColor& background, int threshold = 60) {
    return [background, threshold](const QColor& pixel) { return colourDistance(pixel, background) >= threshold; };
}

} // namespace glimsora::testing
