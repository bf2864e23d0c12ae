#include "Glimsora/Desktop/Shell/MainWindow.hpp"

#include "Glimsora/Desktop/Controls/ScreenFit.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

namespace glimsora {

MainWindow::MainWindow(MainWindowCommands commands, QWidget* parent) : QMainWindow(parent), commands_(std::move(commands)) {
    setObjectName(QLatin1String(mainWindowIdentifier));
    setWindowTitle(QStringLiteral("Glimsora"));
    setMinimumSize(1040, 600);
    resize(1180, 640);
    // At a large scale on a small screen the design's sizes run off the screen; the inspector
    // scrolls in a smaller window.
    keepOnScreen(*this);

    QMenu* application = menuBar()->addMenu(QStringLiteral("&Glimsora"));
    about_ = addCommand(application, QStringLiteral("About Glimsora"), [this] {
        QMessageBox::about(this, QStringLiteral("About Glimsora"),
                           QStringLiteral("Glimsora %1\nA retouching camera for video calls.")
                               .arg(QApplication::applicationVersion()));
    });
    // The update check sits right after the About item.
    checkForUpdates_ = addCommand(application, QStringLiteral("Check for Updates…"), commands_.checkForUpdates);
    checkForUpdates_->setEnabled(false);
    application->addSeparator();
    settings_ = addCommand(application, QStringLiteral("Settings…"), commands_.openSettings);
    settings_->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    application->addSeparator();
    quit_ = addCommand(application, QStringLiteral("Quit Glimsora"), commands_.quit);
    quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help_ = addCommand(help, QStringLiteral("Glimsora Help"), commands_.openHelp);
    help_->setShortcuts({QKeySequence(QStringLiteral("Ctrl+?")), QKeySequence(Qt::Key_F1)});
    licenses_ = addCommand(help, QStringLiteral("Open Source Licenses"), commands_.openLicenses);
}

QAction* MainWindow::addCommand(QMenu* menu, const QString& title, std::function<void()> command) {
    QAction* action = menu->addAction(title);
    // The shortcuts work while the window is active, with or without the menu bar focused.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [command = std::move(command)] {
        if (command) command();
    });
    return action;
}

void MainWindow::setCanCheckForUpdates(bool canCheck) {
    checkForUpdates_->setEnabled(canCheck);
}

} // namespace glimsora
