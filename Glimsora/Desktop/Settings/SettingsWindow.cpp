#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/ScreenFit.hpp"

#include <QApplication>
#include <QShortcut>

namespace glimsora {

SettingsWindow::SettingsWindow(GlimsoraAppModel& model, SystemExtensionManager& extensionManager, QWidget* parent)
    : SettingsView(parent), model_(model) {
    // A dialog, as the update window is: the window manager keeps it in front of the window it
    // was opened from (presentOver).
    setWindowFlag(Qt::Dialog);
    // Smaller than its 520 x 440 where the screen has less room; the form scrolls.
    keepOnScreen(*this);
    // Escape closes it as the window manager's close does, wherever the focus is in it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // The camera's status line is the model's copy of the manager's state, as every window shows it.
    if (model.extensionManager() != &extensionManager) model.attach(extensionManager);
    for (auto changed : {&GlimsoraAppModel::authPhaseChanged, &GlimsoraAppModel::previewEnabledChanged,
                         &GlimsoraAppModel::probeChanged, &GlimsoraAppModel::settingsChanged,
                         &GlimsoraAppModel::cameraStateChanged}) {
        connect(&model, changed, this, &SettingsWindow::refresh);
    }

    connect(this, &SettingsView::signOutRequested, &model, &GlimsoraAppModel::signOut);
    connect(this, &SettingsView::previewSwitched, &model, &GlimsoraAppModel::setPreviewEnabled);
    // The switch shows the model's value, whatever the model made of the flip.
    connect(this, &SettingsView::previewSwitched, this, &SettingsWindow::refresh);
    connect(this, &SettingsView::startPreviewRequested, &model, &GlimsoraAppModel::startPreview);
    connect(this, &SettingsView::installRequested, &extensionManager, &SystemExtensionManager::install);
    connect(this, &SettingsView::uninstallRequested, &extensionManager, &SystemExtensionManager::uninstall);
    connect(this, &SettingsView::revealSettingsRequested, this, [this] { model_.settingsStore().revealSettings(); });
    refresh();
}

void SettingsWindow::present() {
    presentOver(*this, QApplication::activeWindow());
}

void SettingsWindow::refresh() {
    const CameraState& camera = model_.cameraState();
    // The failure's command goes with the status that gives it, not with a later step's.
    const bool statusGivesCommand =
        !camera.failureCommand.empty() && camera.status.find(camera.failureCommand) != std::string::npos;
    setState({model_.authPhase(), model_.previewEnabled(), model_.selectedCamera().has_value(),
              QString::fromStdString(camera.status),
              statusGivesCommand ? QString::fromStdString(camera.failureCommand) : QString()});
}

} // namespace glimsora
