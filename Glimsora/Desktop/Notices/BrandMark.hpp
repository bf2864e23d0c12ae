#pragma once

#include <QWidget>

namespace glimsora {

// The logo tile: the aperture symbol in white on a dark rounded square of `size` pixels.
// `framed` adds the faint inner border and the soft shadow of the full mark.
class BrandMark : public QWidget {
public:
    explicit BrandMark(int size, bool framed = true, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    bool framed_;
};

} // namespace glimsora
