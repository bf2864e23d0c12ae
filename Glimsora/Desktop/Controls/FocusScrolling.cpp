#include "Glimsora/Desktop/Controls/FocusScrolling.hpp"

#include <QApplication>
#include <QScrollArea>

namespace glimsora {

namespace {

// Room kept between a focused control and the area's edge, enough for its ring and a glimpse
// of what lies beyond.
constexpr int focusMargin = 16;

} // namespace

void scrollFocusIntoView(QScrollArea& area) {
    area.setFocusPolicy(Qt::NoFocus);
    // The connection ends with the area.
    QObject::connect(qApp, &QApplication::focusChanged, &area, [&area](QWidget*, QWidget* now) {
        if (!now || !area.widget() || !area.widget()->isAncestorOf(now)) return;
        area.ensureWidgetVisible(now, focusMargin, focusMargin);
    });
}

} // namespace glimsora
