#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"

#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Platform/WindowSystem/WindowSystem.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <QApplication>
#include <QWindow>

#include <chrono>
#include <utility>

namespace glimsora {

namespace {

void quitApplication() { QApplication::quit(); }

} // namespace

GlimsoraAppDelegate::GlimsoraAppDelegate(GlimsoraAppModel& model, SystemExtensionManager& extensionManager,
                                         WorkspaceParts parts, Commands commands, QObject* parent)
    : QObject(parent), model_(model), extensionManager_(extensionManager), parts_(std::move(parts)),
      commands_(std::move(commands)), quitShortcut_(quitApplication) {
    connect(&model_, &GlimsoraAppModel::mainWindowRequested, this, &GlimsoraAppDelegate::showMainWindow);
    raiseCalm_.setSingleShot(true);
    raiseCalm_.setInterval(std::chrono::milliseconds(500));
    connect(&raiseCalm_, &QTimer::timeout, this, [this] {
        if (!raiseAskedInCalm_) return;
        raiseAskedInCalm_ = false;
        bringMainWindowForward();
    });
}

GlimsoraAppDelegate::~GlimsoraAppDelegate() {
    delete window_;
}

void GlimsoraAppDelegate::launch(const LaunchOptions& options, bool trayShown) {
    if (options.loginItem && !trayShown) {
        // Shown minimised from the start, it never comes up over the desktop at login.
        ensureMainWindow().showMinimized();
    } else {
        showMainWindow();
        if (options.loginItem) closeMainWindowsSoon();
    }
    openURLs(options);
}

void GlimsoraAppDelegate::handleArguments(const QStringList& arguments) {
    const LaunchOptions options = LaunchOptions::parse(arguments);
    if (options.urls.empty()) bringMainWindowForward();
    openURLs(options);
}

void GlimsoraAppDelegate::bringMainWindowForward() {
    // A program that starts Glimsora in a loop would otherwise raise the window thousands of
    // times a second over whatever the user is doing.
    if (raiseCalm_.isActive()) {
        raiseAskedInCalm_ = true;
        return;
    }
    showMainWindow();
    raiseCalm_.start();
}

void GlimsoraAppDelegate::openURLs(const LaunchOptions& options) {
    for (const QString& url : options.urls) model_.handleOpenURL(url.toStdString());
}

void GlimsoraAppDelegate::showMainWindow() {
    MainWindow& window = ensureMainWindow();
    if (window.isMinimized()) window.showNormal();
    window.show();
    // Once the window manager has the new window, before it brings it forward: the dialogs that
    // stand in front of no shown window become its own, which the window manager keeps in front
    // of it. Settings stood in front of a main window that was closed since (the window manager
    // forgets them with it); the update window may have come from the tray, with no main window.
    QWindow& shown = *window.windowHandle();
    for (QWindow* dialog : QGuiApplication::topLevelWindows()) {
        const QWindow* standsBefore = dialog->transientParent();
        if (dialog != &shown && dialog->type() == Qt::Dialog && dialog->isVisible() &&
            !(standsBefore && standsBefore->isVisible())) {
            windowing::setTransientParent(*dialog, shown);
        }
    }
    bringForward(window);
}

QWidget* GlimsoraAppDelegate::dialogOpener() const {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && active->windowType() != Qt::Popup) return active;
    return window_ && window_->isVisible() && !window_->isMinimized() ? window_.data() : nullptr;
}

MainWindow& GlimsoraAppDelegate::ensureMainWindow() {
    if (!window_) {
        auto command = [](const std::function<void()>& action) {
            return [&action] {
                if (action) action();
            };
        };
        window_ = new MainWindow({
            .checkForUpdates = command(commands_.checkForUpdates),
            .openSettings = command(commands_.openSettings),
            .openHelp = [] { workspace::openURL(GlimsoraConstants::helpURL().absoluteString()); },
            .openLicenses = [] { workspace::openURL(GlimsoraConstants::licensesURL().absoluteString()); },
            .quit = quitApplication,
        });
        // Closing destroys the window's views; the next opening builds new ones over the same model.
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setCentralWidget(new ContentView(model_, extensionManager_, parts_));
        window_->setCanCheckForUpdates(canCheckForUpdates_);
    }
    return *window_;
}

void GlimsoraAppDelegate::setCanCheckForUpdates(bool canCheck) {
    canCheckForUpdates_ = canCheck;
    if (window_) window_->setCanCheckForUpdates(canCheck);
}

} // namespace glimsora
