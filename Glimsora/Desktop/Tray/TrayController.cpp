#include "Glimsora/Desktop/Tray/TrayController.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Tray/TrayWindow.hpp"

#include <QCoreApplication>

namespace glimsora {

TrayController::TrayController(GlimsoraAppModel& model, SystemExtensionManager& extensionManager,
                               std::function<void()> checkForUpdates, QObject* parent)
    : QObject(parent), model_(model) {
    for (auto changed : {&GlimsoraAppModel::activityChanged, &GlimsoraAppModel::settingsChanged,
                         &GlimsoraAppModel::saveStateChanged, &GlimsoraAppModel::loadStateChanged,
                         &GlimsoraAppModel::menuBarSystemImageChanged}) {
        connect(&model, changed, this, &TrayController::refresh);
    }
    TrayWindow& window = icon_.window();
    connect(&window, &TrayWindow::lookPresetChosen, &model, &GlimsoraAppModel::changeLookPreset);
    connect(&window, &TrayWindow::sharpenChosen, &model, &GlimsoraAppModel::changeSharpen);
    connect(&window, &TrayWindow::openRequested, &model, &GlimsoraAppModel::openMainWindow);
    connect(&window, &TrayWindow::repairRequested, &extensionManager, &SystemExtensionManager::install);
    connect(&window, &TrayWindow::updateCheckRequested, this, [check = std::move(checkForUpdates)] {
        if (check) check();
    });
    connect(&window, &TrayWindow::quitRequested, this, [] { QCoreApplication::quit(); });
    refresh();
}

void TrayController::refresh() {
    const VcamControlSettings& settings = model_.settings();
    icon_.setState({QString::fromStdString(model_.menuBarSystemImage()), model_.activity().active,
                    settings.filter.enabled, settings.lookPreset, settings.filter.quality, model_.saveState(),
                    model_.loadState()});
}

} // namespace glimsora
