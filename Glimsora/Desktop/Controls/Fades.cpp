/*
 * A WidgetFade shows or hides a widget, fading it through a disabled-between-fades opacity effect,
 * and a ColorFade blends a colour and hands each step to a callback. Both restart their animation
 * from the value shown now, so a new change reverses a running one smoothly.
 */
#include "Glimsora/Desktop/Controls/Fades.hpp"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace glimsora {

// The curve runs from (0, 0) to (1, 1) with control points (0.42, 0) and (0.58, 1).
QEasingCurve easeInOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

WidgetFade::WidgetFade(QWidget* widget, int milliseconds, const QEasingCurve& curve)
    : QObject(widget), widget_(widget), effect_(new QGraphicsOpacityEffect(widget)), shown_(!widget->isHidden()) {
    // Switched off between fades, so that the widget draws straight to the screen.
    effect_->setEnabled(false);
    // The widget takes ownership of the effect; the animation drives its opacity property.
    widget_->setGraphicsEffect(effect_);
    animation_.setTargetObject(effect_);
    animation_.setPropertyName("opacity");
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(curve);
    connect(&animation_, &QAbstractAnimation::finished, this, &WidgetFade::settle);
}

qreal WidgetFade::opacity() const {
    // Between fades the effect is off with opacity 1, so only a running fade has a meaningful
    // effect opacity.
    return isFading() ? effect_->opacity() : 1.0;
}

void WidgetFade::setShown(bool shown, bool animated) {
    if (shown == shown_) return;
    // Mid-fade the start is the current opacity: a fade out reversed at 0.4 climbs from 0.4 to 1,
    // not from 0.
    const qreal from = isFading() ? effect_->opacity() : (widget_->isHidden() ? 0.0 : 1.0);
    shown_ = shown;
    animation_.stop();
    const QWidget* parent = widget_->parentWidget();
    // Without animation, or with the parent off screen, settle applies the new visibility at once.
    if (!animated || !parent || !parent->isVisible()) {
        settle();
        return;
    }
    effect_->setOpacity(from);
    effect_->setEnabled(true);
    // Visible even when fading out, so the fade can be seen; settle hides it at the end.
    widget_->setVisible(true);
    animation_.setStartValue(from);
    animation_.setEndValue(shown ? 1.0 : 0.0);
    animation_.start();
}

void WidgetFade::settle() {
    // Disabling the effect and resetting its opacity lets the widget draw unfaded again.
    effect_->setEnabled(false);
    effect_->setOpacity(1.0);
    widget_->setVisible(shown_);
}

ColorFade::ColorFade(QColor color, int milliseconds, const QEasingCurve& curve,
                     std::function<void(const QColor&)> apply, QObject* parent)
    : QObject(parent), target_(std::move(color)), apply_(std::move(apply)) {
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(curve);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { apply_(value.value<QColor>()); });
    // The last step lands exactly on the target, whatever the curve's final interpolated value
    // was.
    connect(&animation_, &QAbstractAnimation::finished, this, [this] { apply_(target_); });
    // The first colour is applied at construction, so the owner needs no separate initial call.
    apply_(target_);
}

QColor ColorFade::current() const {
    return isFading() ? animation_.currentValue().value<QColor>() : target_;
}

void ColorFade::setColor(const QColor& color, bool animated) {
    if (color == target_) return;
    // Taken before the target changes, since current() returns the target when no fade runs.
    const QColor from = current();
    target_ = color;
    animation_.stop();
    if (!animated) {
        apply_(target_);
        return;
    }
    animation_.setStartValue(from);
    animation_.setEndValue(target_);
    animation_.start();
}

} // namespace glimsora
