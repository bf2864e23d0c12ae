#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPushButton>

class QBoxLayout;
class QFrame;

// Small building blocks shared by the tray window, the Settings window, the account screen, the
// call coach and the inspector's rows, on top of the brand theme.
namespace glimsora::widgets {

// A plain-text label; `wraps` lets it take as many lines as its width needs.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color, bool wraps = false);

// A symbol of the icon set in `color`, the size of a glyph of the system font at `size`.
QWidget* symbol(const QString& name, qreal size, const QColor& color, QFont::Weight weight = QFont::Normal);

// A button without bezel or background: only its text (and icon, when given) shows.
QPushButton* plainButton(const QString& text, qreal size, QFont::Weight weight, const QColor& color);

// A plain button that the keyboard reaches too, on the paper of a window: Tab stops on it, the
// brand's ring shows round it while it has the keyboard's focus, and Space, Return or Enter press
// it. Its text sits `keyboardPlainButtonRoom` inside its edges, keeping the ring off the letters.
QPushButton* keyboardPlainButton(const QString& text, qreal size, QFont::Weight weight, const QColor& color);
inline constexpr QMargins keyboardPlainButtonRoom{4, 2, 4, 2};

// A container filled with `fill` in a rounded rectangle of `radius`, with a 1-pixel border
// inside its edge (none when `border` is transparent) and no shadow.
QWidget* roundedFrame(const QColor& fill, qreal radius, const QColor& border = Qt::transparent);

// A 1-pixel line in the hairline colour, as wide as its layout offers.
QFrame* hairline();

// Fills `widget`'s background with `color` (the paper of a window).
void fillBackground(QWidget& widget, const QColor& color);

// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor& color);

// Removes every item of `layout` and its nested layouts. The widgets leave the window at once and
// are deleted once control returns to the event loop: one of them may be the button whose click
// asked for the change.
void clear(QBoxLayout& layout);

// A filled circle of `diameter` with a symbol or a short text centred on it.
class Disc : public QWidget {
public:
    Disc(int diameter, QColor fill, QWidget* parent = nullptr);
    void setSymbol(const QString& name, qreal size, QColor color);
    void setText(const QString& text, QFont font, QColor color);
    QString text() const { return text_; }
    QString symbolName() const { return symbol_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QString symbol_;
    qreal symbolSize_ = 0;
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
