#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QWidget>

#include <algorithm>

namespace glimsora {

namespace {

constexpr qreal ringWidth = 2;
// Between a dark fill's edge and the white ring inside it.
constexpr qreal darkFillInset = 2;

bool isDark(const QColor& color) {
    return color.alpha() > 0 && color.lightnessF() < 0.5;
}

} // namespace

bool showsFocusRing(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& shape, qreal radius,
                    const QColor& surface) {
    if (!showsFocusRing(widget)) return;
    if (!isDark(surface)) {
        strokeInnerBorder(painter, shape, radius, BrandTheme::accent(), ringWidth);
        return;
    }
    const QRectF inside = shape.adjusted(darkFillInset, darkFillInset, -darkFillInset, -darkFillInset);
    strokeInnerBorder(painter, inside, std::max(0.0, radius - darkFillInset), Qt::white, ringWidth);
}

} // namespace glimsora
