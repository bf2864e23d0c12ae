#pragma once

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QWidget>

namespace glimsora::testing {

// The visible push button of `view` titled `title`; null when there is none.
inline QPushButton* visibleButton(const QWidget& view, const QString& title) {
    for (QPushButton* candidate : view.findChildren<QPushButton*>()) {
        if (candidate->text() == title && candidate->isVisibleTo(&view)) return candidate;
    }
    return nullptr;
}

// Whether a visible label of `view` reads `text`.
inline bool showsText(const QWidget& view, const QString& text) {
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&view)) return true;
    }
    return false;
}

// Clicks `button` as a user who has seen it does: once it has stood still in its window for a
// double-click's interval, before which a button that cannot undo its action drops a press. A
// layout may still move it over a few turns of the event loop; coarse timers may end a wait a
// little early.
inline void clickOnceSettled(QAbstractButton* button) {
    QPoint place;
    do {
        place = button->mapTo(button->window(), QPoint());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    } while (button->mapTo(button->window(), QPoint()) != place);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Makes a double-click's interval `milliseconds` long while it lives: a loaded test machine may
// take longer than a person's double-click between showing a window and the press that follows.
class DoubleClickInterval {
public:
    explicit DoubleClickInterval(int milliseconds) : saved_(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(milliseconds);
    }
    ~DoubleClickInterval() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(saved_); }
    DoubleClickInterval(const DoubleClickInterval&) = delete;
    DoubleClickInterval& operator=(const DoubleClickInterval&) = delete;

private:
    int saved_;
};

} // namespace glimsora::testing
