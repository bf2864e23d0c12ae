#pragma once

#include <QLabel>
#include <QPushButton>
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

} // namespace glimsora::testing
