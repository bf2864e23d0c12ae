#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace glimsora::testing {

// One stop of the Tab key in a window: the widget that took the focus, how it (or the card that
// frames it, see markArea) looked with the focus and how once the focus had moved on.
struct KeyboardStop {
    QWidget* widget = nullptr;
    QImage focused;
    QImage unfocused;
    // Its place in the window with the focus on it, and the part of that place not hidden by
    // the edges of its parents (a scrolled-away control is hidden by its scroll area's).
    QRect place;
    QRect shown;
    // The stop's own rectangle in the pictures.
    QRect inPicture;
};

// A stop as a failure message names it: its class and its text or accessible name.
inline QString describeStop(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && name.isEmpty()) {
        name = button->text();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && name.isEmpty()) name = combo->currentText();
    return QString::fromLatin1(widget->metaObject()->className()) + " \"" + name + "\"";
}

// The part of `widget` that its parents up to `window` leave in view, in window coordinates.
inline QRect shownPart(const QWidget* widget, const QWidget* window) {
    QRect shown(widget->mapTo(window, QPoint()), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
        shown &= QRect(parent->mapTo(window, QPoint()), parent->size());
    }
    return shown & window->rect();
}

// Where `stop` shows that it has the focus: in itself, or in its parent when that holds no other
// control taking the focus by Tab (a card may draw its one control's focus along its edge).
inline QWidget* markArea(QWidget* stop) {
    QWidget* parent = stop->parentWidget();
    if (!parent || parent->isWindow()) return stop;
    for (const QWidget* other : parent->findChildren<QWidget*>()) {
        if (other != stop && !stop->isAncestorOf(other) && other->isVisibleTo(parent) &&
            (other->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            return stop;
        }
    }
    return parent;
}

// Presses Tab in the active `window` until the focus comes back to the first stop (at most
// `limit` presses) and gives every stop on the way, in order.
inline std::vector<KeyboardStop> tabThrough(QWidget& window, int limit = 80) {
    std::vector<KeyboardStop> stops;
    const auto pressTab = [&window] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == &window ? target : &window, Qt::Key_Tab);
        QApplication::processEvents();
    };
    // The first press starts keyboard navigation from wherever the focus is.
    pressTab();
    for (int presses = 0; presses < limit; ++presses) {
        QWidget* now = QApplication::focusWidget();
        if (!now || (!stops.empty() && now == stops.front().widget)) break;
        QWidget* area = markArea(now);
        stops.push_back({now, area->grab().toImage(), {}, QRect(now->mapTo(&window, QPoint()), now->size()),
                         shownPart(now, &window), QRect(now->mapTo(area, QPoint()), now->size())});
        pressTab();
        stops.back().unfocused = markArea(stops.back().widget)->grab().toImage();
    }
    return stops;
}

// Whether a pixel differs clearly between two pictures of one widget, its opacity included: a
// control without a background of its own is transparent where its mark is not.
inline bool changedPixel(const QImage& a, const QImage& b, const QPoint& at) {
    const QColor p = a.pixelColor(at), q = b.pixelColor(at);
    return std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue()),
                     std::abs(p.alpha() - q.alpha())}) >= 40;
}

// How many pixels differ clearly between two pictures of one widget.
inline int changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (changedPixel(a, b, QPoint(x, y))) ++changed;
        }
    }
    return changed;
}

// How deep into `area` of the pictures the focus mark reaches at its shallowest side: on the
// middle row and column, from each edge, the run of pixels that change with the focus, from the
// first of them within a few pixels of that edge. The brand's ring is 2 px deep on every side;
// an outline of 1 px, 1.
inline int focusMarkDepth(const QImage& focused, const QImage& unfocused, const QRect& area) {
    if (focused.size() != unfocused.size() || area.isEmpty()) return 0;
    const QRect inside = area & focused.rect();
    const auto changed = [&](const QPoint& at) { return changedPixel(focused, unfocused, at); };
    const QPoint middle = inside.center();
    const std::pair<QPoint, QPoint> sides[] = {{{inside.left(), middle.y()}, {1, 0}},
                                               {{inside.right(), middle.y()}, {-1, 0}},
                                               {{middle.x(), inside.top()}, {0, 1}},
                                               {{middle.x(), inside.bottom()}, {0, -1}}};
    int shallowest = inside.width() + inside.height();
    for (const auto& [edge, inward] : sides) {
        QPoint at = edge;
        for (int skipped = 0; skipped < 6 && inside.contains(at) && !changed(at); ++skipped) at += inward;
        int depth = 0;
        for (; inside.contains(at) && changed(at); at += inward) ++depth;
        shallowest = std::min(shallowest, depth);
    }
    return shallowest;
}

// The depth of `stop`'s focus mark, drawn round the stop itself or round the card that frames it.
inline int focusMarkDepth(const KeyboardStop& stop) {
    return std::max(focusMarkDepth(stop.focused, stop.unfocused, stop.focused.rect()),
                    focusMarkDepth(stop.focused, stop.unfocused, stop.inPicture));
}

// Every widget of `window` that Tab can reach now: shown, enabled and taking focus by Tab.
inline std::vector<QWidget*> reachableByTab(const QWidget& window) {
    std::vector<QWidget*> reachable;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() == &window && widget->isVisibleTo(&window) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()) {
            reachable.push_back(widget);
        }
    }
    return reachable;
}

} // namespace glimsora::testing
