#include "Glimsora/Desktop/Controls/FocusScrolling.hpp"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>

namespace glimsora {

namespace {

// Room kept between a focused control and the area's edge, enough for its ring and a glimpse
// of what lies beyond.
constexpr int focusMargin = 16;

// Brings the focused control into view when it takes the focus and when the area's view shrinks
// around it (a window made smaller); a child of the area, so it ends with it.
class FocusScroller : public QObject {
public:
    explicit FocusScroller(QScrollArea& area) : QObject(&area), area_(area) {
        area.viewport()->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { show(now); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) show(QApplication::focusWidget());
        return false;
    }

private:
    void show(QWidget* focused) {
        // The area's whole content, which takes the focus only to pass it on, stays as it is.
        if (!focused || !area_.widget() || focused == area_.widget() || !area_.widget()->isAncestorOf(focused)) return;
        area_.ensureWidgetVisible(focused, focusMargin, focusMargin);
    }

    QScrollArea& area_;
};

} // namespace

void scrollFocusIntoView(QScrollArea& area) {
    area.setFocusPolicy(Qt::NoFocus);
    new FocusScroller(area);
}

} // namespace glimsora
