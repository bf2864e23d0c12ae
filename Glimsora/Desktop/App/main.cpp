#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace glimsora;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("glimsora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimsora"));
    QApplication::setDesktopFileName(QStringLiteral("glimsora"));

    const QStringList arguments = QApplication::arguments().mid(1);
    SingleInstance instance;
    if (!instance.listen()) {
        // Another Glimsora runs for this user: it takes over this start's links.
        return SingleInstance::forwardToRunningInstance(instance.socketPath(), arguments) ? 0 : 1;
    }
    const LaunchOptions options = LaunchOptions::parse(arguments);

    applyBrandAppearance(application);
    // Closing the main window leaves Glimsora running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    installApplicationDesktopEntry(QApplication::applicationFilePath());

    MainWindow window({
        .checkForUpdates = {},
        .openSettings = {},
        .openHelp = [] { workspace::openURL(GlimsoraConstants::helpURL().absoluteString()); },
        .openLicenses = [] { workspace::openURL(GlimsoraConstants::licensesURL().absoluteString()); },
        .quit = [] { QApplication::quit(); },
    });
    window.show();
    if (options.loginItem) closeMainWindowsSoon();
    return QApplication::exec();
}
