/*
 * Wires a GlimsoraAppModel to a TrayIcon. Six model change signals each call refresh, which
 * rebuilds a whole TrayState from the model and hands it to the icon. The content view's picks and
 * actions go to the model, the extension manager's install, the update callback or the
 * application's quit. The constructor ends with one refresh, so the icon shows the current state
 * before any change arrives.
 */
#include "Glimsora/Desktop/Tray/TrayController.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"

#include <QCoreApplication>

namespace glimsora {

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
    MenuBarContentView& content = icon_.content();
    connect(&content, &MenuBarContentView::lookPresetChosen, &model, &GlimsoraAppModel::changeLookPreset);
    connect(&content, &MenuBarContentView::sharpenChosen, &model, &GlimsoraAppModel::changeSharpen);
    connect(&content, &MenuBarContentView::openRequested, &model, &GlimsoraAppModel::openMainWindow);
    connect(&content, &MenuBarContentView::repairRequested, &extensionManager, &SystemExtensionManager::install);
    // The callback is moved into the lambda. An empty function makes the update action do nothing.
    connect(&content, &MenuBarContentView::updateCheckRequested, this, [check = std::move(checkForUpdates)] {
        if (check) check();
    });
    connect(&content, &MenuBarContentView::quitRequested, this, [] { QCoreApplication::quit(); });
    refresh();
}

void TrayController::refresh() {
    const VcamControlSettings& settings = model_.settings();
    const CameraState& camera = model_.cameraState();
    // Aggregate initialisation fills TrayState's fields in declaration order, so these values must
    // stay in that order. A camera without a failure reason contributes an empty string.
    icon_.setState({QString::fromStdString(model_.menuBarSystemImage()), model_.activity().active,
                    settings.filter.enabled, settings.lookPreset, settings.filter.quality, model_.saveState(),
                    model_.loadState(), camera.condition(), cameraFailureReason(camera).value_or(QString()),
                    QString::fromStdString(camera.failureCommand)});
}

} // namespace glimsora
