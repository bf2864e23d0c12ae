#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace glimsora {

// Our own small icon set, drawn as SVG and keyed by the design's symbol names ("video.slash",
// "camera.aperture", ...). Every symbol is drawn in one colour chosen per use; the weight
// (light, regular, medium, semibold) sets the stroke width.
struct SymbolImage {
    // True when the set has a drawing for `name`.
    static bool contains(const QString& name);
    // Every name the set draws, sorted.
    static QStringList names();
    // The symbol as an image `size` logical pixels square at `devicePixelRatio`; an unknown name
    // gives a null pixmap. Images are cached by name, size, colour and weight.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& color,
                          QFont::Weight weight = QFont::Normal, qreal devicePixelRatio = 1.0);
    // Draws the symbol centred in `rect` at `size`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, qreal size,
                      const QColor& color, QFont::Weight weight = QFont::Normal);
};

// A widget that shows one symbol, like a glyph of the system font at `size`.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(QString name, qreal size, QColor color, QFont::Weight weight = QFont::Normal,
               QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const QColor& color() const { return color_; }
    void setName(const QString& name);
    void setColor(const QColor& color);
    // Draws the symbol at `size` in a box `width` wide (the box is square when not set).
    void setBoxWidth(qreal width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal size_;
    QColor color_;
    QFont::Weight weight_;
    qreal boxWidth_ = 0;
};

} // namespace glimsora
