#pragma once

#include <QColor>
#include <QFont>

namespace glimsora {

// The application's fixed palette and type: warm neutrals that ignore the desktop's theme.
struct BrandTheme {
    static const QColor& paper();
    static const QColor& card();
    static const QColor& cardSunken();
    static const QColor& sidebar();
    static const QColor& ink();
    static const QColor& accent();
    static const QColor& accentTint();
    static const QColor& mute();
    static const QColor& faint();
    static const QColor& hairline();
    static const QColor& live();
    // The platform's standard orange and red, used for warnings.
    static const QColor& orange();
    static const QColor& red();

    enum class FontDesign { standard, monospaced };
    // The system font at `size` pixels (the design's points) and `weight`.
    static QFont font(qreal size, QFont::Weight weight = QFont::Normal,
                      FontDesign design = FontDesign::standard);
};

// `color` at `opacity` (0...1) of its own alpha.
QColor withOpacity(const QColor& color, qreal opacity);

} // namespace glimsora
