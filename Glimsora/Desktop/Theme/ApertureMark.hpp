#pragma once

#include <QWidget>

namespace glimsora {

// The logo tile: the aperture symbol in white on an ink square with rounded corners, a faint
// inner edge and a soft shadow. Every measure follows `size` except the 1 px edge.
class ApertureMark : public QWidget {
    Q_OBJECT

public:
    explicit ApertureMark(qreal size, QWidget* parent = nullptr);

    qreal markSize() const { return size_; }
    qreal cornerRadius() const { return size_ * 0.3; }
    qreal glyphSize() const { return size_ * 0.6; }
    qreal shadowBlur() const { return size_ * 0.14; }
    qreal shadowOffset() const { return size_ * 0.07; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

} // namespace glimsora
