#pragma once

#include <QWidget>

class QPainter;

namespace glimsora {

// The logo tile: the aperture symbol in white on an ink square with rounded corners, a faint
// inner edge and a soft shadow. Every measure follows `size` except the 1 px edge.
class ApertureMark : public QWidget {
    Q_OBJECT

public:
    explicit ApertureMark(qreal size, QWidget* parent = nullptr);

    // The tile without its shadow, as the application's icon shows it too.
    static void paintTile(QPainter& painter, const QRectF& tile);

    qreal markSize() const { return size_; }
    qreal cornerRadius() const { return size_ * cornerShare; }
    qreal glyphSize() const { return size_ * glyphShare; }
    qreal shadowBlur() const { return size_ * 0.14; }
    qreal shadowOffset() const { return size_ * 0.07; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr qreal cornerShare = 0.3;
    static constexpr qreal glyphShare = 0.6;

    qreal size_;
};

} // namespace glimsora
