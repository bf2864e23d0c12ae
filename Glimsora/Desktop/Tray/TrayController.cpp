#include "Glimsora/Desktop/Tray/TrayController.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <QCoreApplication>

namespace glimsora {

namespace {

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "tray");
    return logger;
}

} // namespace

TrayController::TrayController(GlimsoraAppModel& model, SystemExtensionManager& extensionManager,
                               std::function<void()> checkForUpdates, QObject* parent)
    : QObject(parent), model_(model) {
    // The camera's state is the model's copy of the manager's, as every window shows it.
    if (model.extensionManager() != &extensionManager) model.attach(extensionManager);
    for (auto changed : {&GlimsoraAppModel::activityChanged, &GlimsoraAppModel::settingsChanged,
                         &GlimsoraAppModel::saveStateChanged, &GlimsoraAppModel::loadStateChanged,
                         &GlimsoraAppModel::menuBarSystemImageChanged, &GlimsoraAppModel::cameraStateChanged}) {
        connect(&model, changed, this, &TrayController::refresh);
    }
    // Started at login only the tray is there to say that the camera is gone until approved.
    connect(&extensionManager, &SystemExtensionManager::approvalNeeded, this, [this] {
        const QString title = "The Glimsora camera needs your approval";
        icon_.systemTrayIcon().showMessage(
            title,
            "Video apps won't list the Glimsora camera until you allow its module with " +
                QString(sysext::approvalAsksForOwnPassword() ? "your password" : "an administrator's password") +
                ". Choose \"Install or repair camera\" in Glimsora's tray menu.",
            QSystemTrayIcon::Warning);
        log().notice("Notified: " + title.toStdString());
    });
    MenuBarContentView& content = icon_.content();
    connect(&content, &MenuBarContentView::lookPresetChosen, &model, &GlimsoraAppModel::changeLookPreset);
    connect(&content, &MenuBarContentView::sharpenChosen, &model, &GlimsoraAppModel::changeSharpen);
    connect(&content, &MenuBarContentView::openRequested, &model, &GlimsoraAppModel::openMainWindow);
    connect(&content, &MenuBarContentView::repairRequested, &extensionManager, &SystemExtensionManager::install);
    connect(&content, &MenuBarContentView::updateCheckRequested, this, [check = std::move(checkForUpdates)] {
        if (check) check();
    });
    connect(&content, &MenuBarContentView::quitRequested, this, [] { QCoreApplication::quit(); });
    refresh();
}

void TrayController::refresh() {
    const VcamControlSettings& settings = model_.settings();
    icon_.setState({QString::fromStdString(model_.menuBarSystemImage()), model_.activity().active,
                    settings.filter.enabled, settings.lookPreset, settings.filter.quality, model_.saveState(),
                    model_.loadState(), model_.cameraState().condition()});
}

} // namespace glimsora
