#pragma once

#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"
#include "Glimsora/Desktop/Shell/QuitShortcut.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace glimsora {

class SystemExtensionManager;

// The application's delegate, around the model: it opens the main window (again after it was
// closed), with the dialogs that stand in front of no other window in front of it, serves the
// menu commands (Ctrl+Q in every window of the app), passes sign-in links to the model and, after
// a login start, keeps the main window out of the way.
class GlimsoraAppDelegate : public QObject {
    Q_OBJECT

public:
    // Commands served by the application's other objects; empty ones do nothing.
    struct Commands {
        std::function<void()> checkForUpdates;
        std::function<void()> openSettings;
    };

    GlimsoraAppDelegate(GlimsoraAppModel& model, SystemExtensionManager& extensionManager, WorkspaceParts parts,
                        Commands commands, QObject* parent = nullptr);
    ~GlimsoraAppDelegate() override;

    // Opens the main window and hands the start's links to the model. A login start closes the
    // main window again one event-loop turn later when `trayShown` (the tray icon is the way
    // back); without a tray it opens the main window minimised instead, so that it stays in the
    // task bar.
    void launch(const LaunchOptions& options, bool trayShown);
    // A later start's arguments: its links go to the model; a start without links brings the
    // main window forward, once however many such starts come at a time.
    void handleArguments(const QStringList& arguments);
    // Shows the main window, building it anew when it was closed, and brings it forward.
    void showMainWindow();
    // "Check for Updates…" follows the updater.
    void setCanCheckForUpdates(bool canCheck);

    // The open main window; null while it is closed.
    MainWindow* mainWindow() const { return window_; }
    // The window that a dialog opening now stands in front of: the app's active window, or, while
    // none is (the tray opened the dialog over another program), the main window while it shows.
    QWidget* dialogOpener() const;

private:
    // The main window, built anew when it was closed.
    MainWindow& ensureMainWindow();
    void openURLs(const LaunchOptions& options);
    void bringMainWindowForward();

    GlimsoraAppModel& model_;
    SystemExtensionManager& extensionManager_;
    WorkspaceParts parts_;
    Commands commands_;
    bool canCheckForUpdates_ = false;
    QPointer<MainWindow> window_;
    // After a start raised the window, the starts of a short while raise it once more at its end.
    QTimer raiseCalm_;
    bool raiseAskedInCalm_ = false;
    QuitShortcut quitShortcut_;
};

} // namespace glimsora
