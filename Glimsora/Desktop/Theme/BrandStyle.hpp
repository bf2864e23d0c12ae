#pragma once

#include <QProxyStyle>

namespace glimsora {

// Fusion, except that Qt's own controls in the app's windows (push buttons, pop-up lists, check
// boxes and other buttons that ask for a focus frame) show the keyboard's focus with the brand's
// 2-px ring around the whole control, as the app's own controls do, in place of Fusion's 1-px
// outline.
class BrandStyle : public QProxyStyle {
    Q_OBJECT

public:
    BrandStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

} // namespace glimsora
