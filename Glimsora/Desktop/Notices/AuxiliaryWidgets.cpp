/*
 * Builds the small shared widgets of the widgets namespace: labels, symbols, borderless buttons,
 * frames, a hairline, background fills, layout clearing, and the Disc and Spinner classes.
 * Wrapping labels use a private QLabel subclass that refits its minimum height on every resize.
 * Plain buttons get a transparent style sheet; the keyboard variant also takes focus, clicks on
 * Enter keys and paints the brand focus ring. Each factory returns a new widget with no parent,
 * for the caller's layout to take.
 */
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include "Glimsora/Desktop/Controls/KeyActivation.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimerEvent>

namespace glimsora::widgets {
namespace {

// A wrapping label whose height always fits its text at its current width: layouts size a
// wrapping label from a guessed width, which can cut its last lines off.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // After the base resize, the minimum is dropped to 0 so heightForWidth is not floored by an
    // earlier value, then set to the fresh need. A non-positive answer keeps the old minimum.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // QLabel never answers below its minimum height: asked with the minimum in place, a label
        // once laid out narrow would keep the height of its narrowest width.
        const int current = minimumHeight();
        setMinimumHeight(0);
        const int needed = heightForWidth(width());
        setMinimumHeight(needed > 0 ? needed : current);
    }
};

// Only the text and icon of `button` show, in `color` (dimmed while pressed), `above` and
// `beside` pixels from its edges.
void stylePlainly(QPushButton& button, qreal size, QFont::Weight weight, const QColor& color, int above, int beside) {
    button.setFont(BrandTheme::font(size, weight));
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
    // The first arg fills %1 and %2 with the colour and its 60% pressed form; the next two fill %3
    // and %4 with the vertical and horizontal padding.
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                        "padding: %3px %4px; text-align: left; }"
                                        "QPushButton:pressed { color: %2; }")
                             .arg(css(color), css(withOpacity(color, 0.6)))
                             .arg(above)
                             .arg(beside));
}

// Push button that paints the brand ring in place of the style's focus frame and clicks on the
// Enter keys.
class KeyboardPlainButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The ring stands for the style's focus frame.
        option.state &= ~QStyle::State_HasFocus;
        painter.drawControl(QStyle::CE_PushButton, option);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, *this, QRectF(rect()), ringRadius, BrandTheme::paper());
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (isEnterKey(*event)) {
            // Auto-repeats are ignored, so holding Enter clicks once; the key is consumed either
            // way.
            if (!event->isAutoRepeat()) click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

private:
    static constexpr qreal ringRadius = 6;
};

} // namespace

QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color, bool wraps) {
    // Non-wrapping labels come from makeLabel; only wrapping ones need WrappingLabel's height
    // refit.
    if (!wraps) return makeLabel(text, BrandTheme::font(size, weight), color);
    auto* label = new WrappingLabel;
    // Plain text, so markup characters show as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(BrandTheme::font(size, weight));
    setLabelColor(label, color);
    label->setWordWrap(true);
    return label;
}

QWidget* symbol(const QString& name, qreal size, const QColor& color, QFont::Weight weight) {
    auto* view = new SymbolView(name, size, color, weight);
    // The object name is "symbol:" plus the symbol name, for example "symbol:eye".
    view->setObjectName(QStringLiteral("symbol:") + name);
    return view;
}

QPushButton* plainButton(const QString& text, qreal size, QFont::Weight weight, const QColor& color) {
    auto* button = new QPushButton(text);
    stylePlainly(*button, size, weight, color, 0, 0);
    // NoFocus keeps Tab from stopping here; keyboardPlainButton is the variant that takes focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* keyboardPlainButton(const QString& text, qreal size, QFont::Weight weight, const QColor& color) {
    auto* button = new KeyboardPlainButton(text);
    // The padding comes from keyboardPlainButtonRoom: 2 pixels above and below and 4 beside,
    // keeping the ring off the text.
    stylePlainly(*button, size, weight, color, keyboardPlainButtonRoom.top(), keyboardPlainButtonRoom.left());
    return button;
}

QWidget* roundedFrame(const QColor& fill, qreal radius, const QColor& border) {
    // The shadow colour is transparent, so the frame shows no shadow.
    return new CardFrame(CardStyle{radius, fill, border, ShadowStyle{Qt::transparent, 0, {}}});
}

QFrame* hairline() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(BrandTheme::hairline())));
    return line;
}

void fillBackground(QWidget& widget, const QColor& color) {
    // Without auto-fill, the palette's Window colour would not be painted behind the widget.
    widget.setAutoFillBackground(true);
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, color);
    widget.setPalette(colours);
}

QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

void clear(QBoxLayout& layout) {
    // takeAt(0) until null empties the layout from the front. Each widget is hidden and unparented
    // at once, then deleted later, since it may be the sender whose click is still running.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Nested box layouts are emptied the same way before their item is deleted.
        if (auto* nested = qobject_cast<QBoxLayout*>(item->layout())) clear(*nested);
        delete item;
    }
}

Disc::Disc(int diameter, QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setFixedSize(diameter, diameter);
}

void Disc::setSymbol(const QString& name, qreal size, QColor color) {
    // Each setter clears the other's content, so the disc shows at most one of symbol and text.
    symbol_ = name;
    symbolSize_ = size;
    foreground_ = color;
    text_.clear();
    update();
}

void Disc::setText(const QString& text, QFont font, QColor color) {
    text_ = text;
    font_ = font;
    foreground_ = color;
    symbol_.clear();
    update();
}

void Disc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawEllipse(rect());
    if (!symbol_.isEmpty()) {
        SymbolImage::paint(painter, rect(), symbol_, symbolSize_, foreground_, QFont::Bold);
    } else if (!text_.isEmpty()) {
        painter.setPen(foreground_);
        painter.setFont(font_);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(BrandTheme::faint(), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree. The 270° arc starts at -angle_, so as angle_ grows the
    // arc turns clockwise.
    painter.drawArc(rect().adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return;
    // 30° per 80 ms tick gives a full turn in 12 ticks, about 0.96 s.
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::showEvent(QShowEvent*) {
    // The timer runs only while shown; the guard stops a repeated show from starting a second
    // timer.
    if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    // Zero marks that no timer is running, which the next showEvent relies on to start one.
    timer_ = 0;
}

} // namespace glimsora::widgets
