/*
 * Walks a widget tree depth first. Each widget's layout items come first, in layout order, then
 * its unplaced children sorted by position. Every Tab-focusable widget is recorded before its own
 * descendants, and orderFocusChain links the result pair by pair.
 */
#include "Glimsora/Desktop/Controls/ReadingOrder.hpp"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <set>
#include <tuple>

namespace glimsora {

namespace {

bool takesTabFocus(const QWidget& widget) {
    // StrongFocus and WheelFocus include the TabFocus bit, but ClickFocus alone does not.
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void collectLayout(QLayout& layout, std::vector<QWidget*>& children) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        // Spacers, which hold neither a widget nor a layout, are skipped.
        if (QWidget* widget = item->widget()) children.push_back(widget);
        else if (QLayout* nested = item->layout()) collectLayout(*nested, children);
    }
}

// `widget`'s child widgets in reading order.
std::vector<QWidget*> orderedChildren(QWidget& widget) {
    std::vector<QWidget*> placed;
    if (QLayout* layout = widget.layout()) collectLayout(*layout, placed);
    const std::set<QWidget*> inLayout(placed.begin(), placed.end());
    std::vector<QWidget*> free;
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!inLayout.contains(child)) free.push_back(child);
    }
    const bool rightToLeft = widget.layoutDirection() == Qt::RightToLeft;
    std::stable_sort(free.begin(), free.end(), [rightToLeft](const QWidget* a, const QWidget* b) {
        const auto key = [rightToLeft](const QWidget* child) {
            // Top first, then leading edge: right-to-left negates the right edge, so a child
            // ending at 200 comes before one ending at 100.
            return std::tuple(child->y(), rightToLeft ? -child->geometry().right() : child->x());
        };
        return key(a) < key(b);
    });
    placed.insert(placed.end(), free.begin(), free.end());
    return placed;
}

void collect(QWidget& widget, std::vector<QWidget*>& order) {
    for (QWidget* child : orderedChildren(widget)) {
        // A child that is a window is skipped together with everything under it.
        if (child->isWindow()) continue;
        // A widget with a focus proxy is left out, but its children are still walked.
        if (takesTabFocus(*child) && !child->focusProxy()) order.push_back(child);
        collect(*child, order);
    }
}

} // namespace

std::vector<QWidget*> readingOrder(QWidget& root) {
    std::vector<QWidget*> order;
    collect(root, order);
    return order;
}

void orderFocusChain(QWidget& root) {
    const std::vector<QWidget*> order = readingOrder(root);
    // With fewer than two widgets, the chain is left as it is.
    for (std::size_t index = 1; index < order.size(); ++index) QWidget::setTabOrder(order[index - 1], order[index]);
}

} // namespace glimsora
