#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Main/GlimsoraApplication.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace glimsora;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("glimsora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimsora"));
    QApplication::setApplicationVersion(QStringLiteral(GLIMSORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("glimsora"));

    const QStringList arguments = QApplication::arguments().mid(1);
    SingleInstance instance;
    if (!instance.listen()) {
        // Another Glimsora runs for this user: it takes over this start's links.
        return SingleInstance::forwardToRunningInstance(instance.socketPath(), arguments) ? 0 : 1;
    }

    applyBrandAppearance(application);
    // Closing the main window leaves Glimsora running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    installApplicationDesktopEntry(QApplication::applicationFilePath());

    SystemExtensionManager extensionManager(SystemExtensionManager::Dependencies::standard());
    GlimsoraAppModel model(GlimsoraAppModelEnvironment::standard());
    GlimsoraApplication desktop(model, extensionManager, WorkspaceParts{}, GlimsoraApplication::Commands{});
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &desktop, &GlimsoraApplication::handleArguments);
    desktop.launch(LaunchOptions::parse(arguments));
    return QApplication::exec();
}
