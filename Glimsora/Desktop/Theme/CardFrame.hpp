#pragma once

#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QWidget>

namespace glimsora {

// How a card surface looks: its fill, 1 px inner edge, corner radius and drop shadow.
struct CardStyle {
    qreal radius = 0;
    QColor fill;
    QColor border;
    ShadowStyle shadow;

    // The inspector's card: white, hairline edge, a faint shadow 2 px down.
    static CardStyle rail(qreal radius);
};

// A container that paints a card behind its children; the caller gives it a layout and pads
// its content through the layout's margins.
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(const CardStyle& style, QWidget* parent = nullptr);

    const CardStyle& cardStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardStyle style_;
};

// The floating controls' backdrop: a translucent light capsule with a faint white edge, drawn
// behind the children. Adds no padding of its own.
class GlassCapsule : public QWidget {
    Q_OBJECT

public:
    explicit GlassCapsule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace glimsora
