#pragma once

#include <QMainWindow>

#include <functional>

class QAction;

namespace glimsora {

// What the main window's menu commands do; the application wires them to its objects.
struct MainWindowCommands {
    std::function<void()> checkForUpdates;
    std::function<void()> openSettings;
    std::function<void()> openHelp;
    std::function<void()> openLicenses;
    std::function<void()> quit;
};

// The main window (identifier "main"): 1180 x 640 at first, never smaller than 1040 x 600 unless
// its screen has less room, with the application's menu bar. Its content is the root view, set by
// the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowCommands commands, QWidget* parent = nullptr);

    QAction* aboutAction() const { return about_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    QAction* helpAction() const { return help_; }
    QAction* licensesAction() const { return licenses_; }

    // "Check for Updates…" is enabled only while the updater can check.
    void setCanCheckForUpdates(bool canCheck);

private:
    QAction* addCommand(QMenu* menu, const QString& title, std::function<void()> command);

    MainWindowCommands commands_;
    QAction* about_;
    QAction* checkForUpdates_;
    QAction* settings_;
    QAction* quit_;
    QAction* help_;
    QAction* licenses_;
};

} // namespace glimsora
