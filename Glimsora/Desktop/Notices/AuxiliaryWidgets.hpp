#pragma once

#include <QFrame>
#include <QFont>
#include <QLabel>
#include <QPushButton>

class QBoxLayout;

// Small building blocks shared by the tray window, the Settings window, the account screen, the
// call coach and the call-test card.
namespace glimsora::widgets {

// A text label; `wraps` lets it take as many lines as its width needs.
QLabel* label(const QString& text, double size, QFont::Weight weight, QColor color, bool wraps = false);

// A design symbol drawn as a fixed-size picture.
QLabel* symbol(const QString& name, double size, QColor color);

// A button without bezel or background: only its text (and symbol, when given) shows.
QPushButton* plainButton(const QString& text, double size, QFont::Weight weight, QColor color);

// The full-width dark button of the brand.
QPushButton* primaryButton(const QString& text);

// A container filled with `fill` in a rounded rectangle of `radius`, with an optional 1-pixel
// border inside its edge.
class RoundedFrame : public QFrame {
public:
    RoundedFrame(QColor fill, double radius, QColor border = Qt::transparent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
    QColor border_;
};

inline QFrame* roundedFrame(QColor fill, double radius, QColor border = Qt::transparent) {
    return new RoundedFrame(fill, radius, border);
}

// A 1-pixel line in the hairline colour, as wide as its layout offers.
QFrame* hairline();

// Fills `widget`'s background with `color` (the paper of a window).
void fillBackground(QWidget& widget, QColor color);

// Removes every item of `layout`, deleting its widgets and nested layouts.
void clear(QBoxLayout& layout);

// A filled circle of `diameter` with a symbol or a short text centred on it.
class Disc : public QWidget {
public:
    Disc(int diameter, QColor fill, QWidget* parent = nullptr);
    void setSymbol(const QString& name, int size, QColor color);
    void setText(const QString& text, QFont font, QColor color);
    QString text() const { return text_; }
    QString symbolName() const { return symbol_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QString symbol_;
    int symbolSize_ = 0;
    QString text_;
    QFont font_;
    QColor foreground_;
};

// The platform's small indeterminate spinner: an arc turning while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

} // namespace glimsora::widgets
