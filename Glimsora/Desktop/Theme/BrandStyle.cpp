#include "Glimsora/Desktop/Theme/BrandStyle.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace glimsora {

namespace {

// Just rounder than Fusion's own 2-px corners, so the ring covers them.
constexpr qreal ringRadius = 4;

void paintRing(QPainter& painter, const QWidget* widget) {
    if (!widget) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Qt's controls sit on the light card and paper of the app's windows.
    paintFocusRing(painter, *widget, QRectF(widget->rect()), ringRadius, BrandTheme::card());
    painter.restore();
}

// `option` without the focus, so that Fusion draws its plain look under the ring.
template <class Option>
Option unfocused(const Option& option) {
    Option copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    return copy;
}

} // namespace

BrandStyle::BrandStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void BrandStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    // A button's frame goes round the whole button; an item view's, round one item, stays Fusion's.
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton*>(widget)) return paintRing(*painter, widget);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void BrandStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button) return QProxyStyle::drawControl(element, option, painter, widget);
    const QStyleOptionButton plain = unfocused(*button);
    QProxyStyle::drawControl(element, &plain, painter, widget);
    paintRing(*painter, widget);
}

void BrandStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || !combo) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QStyleOptionComboBox plain = unfocused(*combo);
    QProxyStyle::drawComplexControl(control, &plain, painter, widget);
    paintRing(*painter, widget);
}

} // namespace glimsora
