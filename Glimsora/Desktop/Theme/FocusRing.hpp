#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace glimsora {

// Whether `widget` shows the keyboard's focus now: it has the focus and its window came to it
// by keyboard (Tab, a shortcut), not by a click.
bool showsFocusRing(const QWidget& widget);

// While `widget` shows the keyboard's focus, paints its ring: 2 px wide just inside the rounded
// rectangle `shape` of `radius`. Over a light `surface` it is drawn in the accent colour along
// the edge; on a dark fill, where the accent would not show, in white 2 px further in, so that
// the fill frames it.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& shape, qreal radius,
                    const QColor& surface);

} // namespace glimsora
