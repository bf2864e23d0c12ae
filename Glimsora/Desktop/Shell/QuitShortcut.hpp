#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace glimsora {

// Ctrl+Q quits from every window of the application, as it does from the main window's menu:
// each window, once shown, takes the shortcut, unless it has a Ctrl+Q command of its own (the
// main window's "Quit Glimsora"), or is a menu, which would list it as an item.
class QuitShortcut : public QObject {
    Q_OBJECT

public:
    explicit QuitShortcut(std::function<void()> quit, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void offerTo(QWidget& window);

    QAction* action_;
};

} // namespace glimsora
