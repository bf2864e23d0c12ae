/*
 * Gives each shown top-level window one shared Ctrl+Q action that calls the quit function. The
 * constructor offers it to windows that are already visible, and the application-wide event filter
 * offers it to each window as it is shown. offerTo skips menus, windows that already hold the
 * action, and windows with another Ctrl+Q action among their children.
 */
#include "Glimsora/Desktop/Shell/QuitShortcut.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace glimsora {

namespace {

const QKeySequence quitKeys(QStringLiteral("Ctrl+Q"));

bool quitsByItself(const QWidget& window, const QAction* shared) {
    const QList<QAction*> actions = window.findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(), [&](const QAction* action) {
        return action != shared && action->shortcuts().contains(quitKeys);
    });
}

} // namespace

QuitShortcut::QuitShortcut(std::function<void()> quit, QObject* parent) : QObject(parent), action_(new QAction(this)) {
    action_->setShortcut(quitKeys);
    // The one action fires only in whichever active window it was added to.
    action_->setShortcutContext(Qt::WindowShortcut);
    connect(action_, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });
    qApp->installEventFilter(this);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) offerTo(*window);
    }
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) offerTo(*widget);
    }
    // Returning false lets the Show event go on to the window.
    return false;
}

void QuitShortcut::offerTo(QWidget& window) {
    if (qobject_cast<QMenu*>(&window) || window.actions().contains(action_) || quitsByItself(window, action_)) return;
    window.addAction(action_);
}

} // namespace glimsora
