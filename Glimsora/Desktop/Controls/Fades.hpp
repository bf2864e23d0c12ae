#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <functional>

class QGraphicsOpacityEffect;
class QWidget;

namespace glimsora {

// The standard ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1) of the short fades.
QEasingCurve easeInOutCurve();

// Shows or hides a widget at once or by fading its opacity; a fade towards hidden hides the
// widget when it has faded out. The newest change wins: a fade starts from the opacity shown
// now, and a change at once stops a running fade. A widget whose parent is not on screen
// changes at once.
class WidgetFade : public QObject {
    Q_OBJECT

public:
    // Attaches to `widget` (its child, it lives as long as the widget) and takes over its
    // graphics effect.
    WidgetFade(QWidget* widget, int milliseconds, const QEasingCurve& curve);

    // What the widget shows or is fading to.
    bool isShown() const { return shown_; }
    bool isFading() const { return animation_.state() == QAbstractAnimation::Running; }
    // The widget's opacity now: 1 unless it is fading.
    qreal opacity() const;
    // Does nothing when `shown` is already what the widget shows or fades to, so that an
    // unchanged value leaves a running fade alone.
    void setShown(bool shown, bool animated);

private:
    void settle();

    QWidget* widget_;
    QGraphicsOpacityEffect* effect_;
    QPropertyAnimation animation_{this}; // a child, so that isAnimating finds it
    bool shown_;
};

// A colour that moves to a new value at once or through a timed blend, handing every step to
// `apply`. The newest change wins as with WidgetFade.
class ColorFade : public QObject {
    Q_OBJECT

public:
    ColorFade(QColor color, int milliseconds, const QEasingCurve& curve, std::function<void(const QColor&)> apply,
              QObject* parent = nullptr);

    // The colour shown now.
    QColor current() const;
    // The colour shown or blended to.
    const QColor& target() const { return target_; }
    bool isFading() const { return animation_.state() == QAbstractAnimation::Running; }
    // Does nothing when `color` is already the target.
    void setColor(const QColor& color, bool animated);

private:
    QColor target_;
    std::function<void(const QColor&)> apply_;
    QVariantAnimation animation_{this}; // a child, so that isAnimating finds it
};

} // namespace glimsora
