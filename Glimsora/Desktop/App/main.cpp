#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachController.hpp"
#include "Glimsora/Desktop/Main/ApplicationExit.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Notices/CameraApprovalNotification.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"
#include "Glimsora/Desktop/Shell/InstanceStart.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/SharedContainerCheck.hpp"

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <system_error>

namespace {

using namespace glimsora;

// The application: its objects besides the model and the extension manager, made once at start
// and living until the end.
struct PallavornCameraApp {
    PallavornCameraApp(GlimsoraAppModel& model, SystemExtensionManager& extensionManager)
        : appDelegate(model, extensionManager, desktopWorkspaceParts(),
                  {.checkForUpdates = [this] { updater.controller().checkForUpdates(); },
                   .openSettings = [this, &model, &extensionManager] {
                       if (!settings) settings = std::make_unique<SettingsWindow>(model, extensionManager);
                       settings->present();
                   }}),
          tray(model, extensionManager, [this] { updater.controller().checkForUpdates(); }),
          approvalNotification(extensionManager,
                               {.hasTray = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                .showTrayMessage =
                                    [this](const QString& title, const QString& text) {
                                        tray.icon().systemTrayIcon().showMessage(title, text, QSystemTrayIcon::Warning);
                                    },
                                .showMainWindow = [this] { appDelegate.showMainWindow(); }}) {
        appDelegate.setCanCheckForUpdates(updater.canCheckForUpdates());
        QObject::connect(&updater, &UpdaterModel::canCheckForUpdatesChanged, &appDelegate,
                         [this] { appDelegate.setCanCheckForUpdates(updater.canCheckForUpdates()); });
        bindToUpdater(updateWindow, updater, [this] { return appDelegate.dialogOpener(); });
    }

    UpdaterModel updater;
    UpdateWindow updateWindow;
    std::unique_ptr<SettingsWindow> settings;
    GlimsoraAppDelegate appDelegate;
    TrayController tray;
    CameraApprovalNotification approvalNotification;
};

// Says why on standard error and, unless the user has been told already, in a window, and gives
// the exit status of a start that failed.
int refuseToStart(const QString& reason, bool told = false) {
    foundation::Logger("com.durnvexel.glimsora", "App").fault(reason.toStdString());
    if (!told) QMessageBox::critical(nullptr, QStringLiteral("Glimsora"), reason);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("glimsora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimsora"));
    QApplication::setApplicationVersion(QStringLiteral(GLIMSORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("glimsora"));

    // Another user who could write there could make Glimsora read and write files of theirs.
    if (const auto problem = foundation::sharedContainerProblem()) {
        return refuseToStart(QString::fromStdString(*problem));
    }
    QString socketPath;
    try {
        socketPath = SingleInstance::defaultSocketPath();
    } catch (const std::system_error& error) {
        return refuseToStart(QStringLiteral("Glimsora cannot start: it has no runtime folder of its own (%1).")
                                 .arg(QString::fromLocal8Bit(error.what())));
    }
    const QStringList arguments = QApplication::arguments().mid(1);
    SingleInstance instance(socketPath);
    // Another Glimsora that runs for this user takes over this start's links.
    const InstanceStart start = startSingleInstance(instance, arguments);
    if (start.kind == InstanceStart::Kind::handedOver) return 0;
    if (start.kind == InstanceStart::Kind::refused) return refuseToStart(start.refusal, start.told);

    applyBrandAppearance(application);
    // Closing the main window leaves Glimsora running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    installApplicationDesktopEntry(QApplication::applicationFilePath());

    SystemExtensionManager extensionManager(SystemExtensionManager::Dependencies::standard());
    GlimsoraAppModelEnvironment environment = GlimsoraAppModelEnvironment::standard();
    environment.coachController = std::make_shared<CallCoachController>();
    GlimsoraAppModel model(std::move(environment));
    PallavornCameraApp app(model, extensionManager);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app.appDelegate,
                     &GlimsoraAppDelegate::handleArguments);
    // Without a tray (plain GNOME) the main window is the way in: closing it keeps Glimsora
    // running, and starting Glimsora again brings it back.
    const bool trayShown = app.tray.show();
    app.appDelegate.launch(LaunchOptions::parse(arguments), trayShown);
    return runUntilQuit(model, &app.approvalNotification);
}
