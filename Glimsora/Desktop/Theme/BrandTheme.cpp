#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QFontDatabase>

namespace glimsora {

// Each colour is made once, on first use; function-local statics make that safe across threads.
#define GLIMSORA_BRAND_COLOR(name, red, green, blue)                                             \
    const QColor& BrandTheme::name() {                                                           \
        static const QColor color = QColor::fromRgb(red, green, blue);                           \
        return color;                                                                            \
    }

GLIMSORA_BRAND_COLOR(paper, 251, 250, 248)
GLIMSORA_BRAND_COLOR(card, 255, 255, 255)
GLIMSORA_BRAND_COLOR(cardSunken, 241, 240, 235)
GLIMSORA_BRAND_COLOR(sidebar, 239, 237, 230)
GLIMSORA_BRAND_COLOR(ink, 21, 22, 27)
GLIMSORA_BRAND_COLOR(accent, 26, 26, 32)
GLIMSORA_BRAND_COLOR(accentTint, 239, 238, 234)
GLIMSORA_BRAND_COLOR(mute, 107, 108, 116)
GLIMSORA_BRAND_COLOR(faint, 156, 157, 164)
GLIMSORA_BRAND_COLOR(hairline, 234, 233, 228)
GLIMSORA_BRAND_COLOR(live, 31, 135, 90)
GLIMSORA_BRAND_COLOR(orange, 255, 149, 0)
GLIMSORA_BRAND_COLOR(red, 255, 59, 48)

#undef GLIMSORA_BRAND_COLOR

QFont BrandTheme::font(qreal size, QFont::Weight weight, FontDesign design) {
    QFont font = design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Inter (installed with the app) is the closest match to the design's system font; the
    // desktop's own font stands in where it is missing.
    if (design == FontDesign::standard) font.setFamilies({QStringLiteral("Inter"), font.family()});
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QColor withOpacity(const QColor& color, qreal opacity) {
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

} // namespace glimsora
