#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryLook.hpp"

#include <QBoxLayout>
#include <QPainter>
#include <QTimerEvent>

namespace glimsora::widgets {

QLabel* label(const QString& text, double size, QFont::Weight weight, QColor color, bool wraps) {
    auto* label = new QLabel(text);
    label->setFont(look::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look::css(color)));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

QLabel* symbol(const QString& name, double size, QColor color) {
    auto* label = new QLabel;
    const int pixels = qRound(size * 1.2);
    label->setPixmap(look::symbol(name, color, pixels));
    label->setFixedSize(pixels, pixels);
    label->setObjectName(QStringLiteral("symbol:") + name);
    return label;
}

QPushButton* plainButton(const QString& text, double size, QFont::Weight weight, QColor color) {
    auto* button = new QPushButton(text);
    button->setFont(look::font(size, weight));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "padding: 0; text-align: left; }"
                                         "QPushButton:pressed { color: %2; }")
                              .arg(look::css(color), look::css(look::withOpacity(color, 0.6))));
    return button;
}

QPushButton* primaryButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFont(look::font(14, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                         "border-radius: 10px; padding: 11px 0; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(look::css(look::ink()), look::css(look::withOpacity(look::ink(), 0.82))));
    return button;
}

RoundedFrame::RoundedFrame(QColor fill, double radius, QColor border, QWidget* parent)
    : QFrame(parent), fill_(fill), radius_(radius), border_(border) {}

void RoundedFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(border_.alpha() > 0 ? QPen(border_, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill_);
    painter.drawRoundedRect(outline, radius_, radius_);
}

QFrame* hairline() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(look::css(look::hairline())));
    return line;
}

void fillBackground(QWidget& widget, QColor color) {
    widget.setAutoFillBackground(true);
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, color);
    widget.setPalette(colours);
}

void clear(QBoxLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        if (auto* nested = qobject_cast<QBoxLayout*>(item->layout())) clear(*nested);
        delete item;
    }
}

Disc::Disc(int diameter, QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setFixedSize(diameter, diameter);
}

void Disc::setSymbol(const QString& name, int size, QColor color) {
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
        const int pixels = qRound(symbolSize_ * 1.2);
        const QPixmap pixmap = look::symbol(symbol_, foreground_, pixels);
        painter.drawPixmap((width() - pixels) / 2, (height() - pixels) / 2, pixmap);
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
    painter.setPen(QPen(look::faint(), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(rect().adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return;
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::showEvent(QShowEvent*) {
    if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

} // namespace glimsora::widgets
