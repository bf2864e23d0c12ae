#pragma once

#include "Glimsora/AppCore/Devices/CameraState.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppCore/Model/SettingsEnums.hpp"

#include <QColor>
#include <QString>

namespace glimsora {

// What the tray icon, its window and its menu show, read from the model at every change.
struct TrayState {
    QString symbol = "sparkles"; // the model's tray symbol name
    bool cameraActive = false;   // the virtual camera is in use
    bool filterEnabled = false;
    LookPresetId lookPreset = LookPresetId::natural;
    QualityPresetId quality = QualityPresetId::none;
    SaveState saveState = SaveState::idle;
    LoadState loadState = LoadState::loading;
    CameraCondition camera = CameraCondition::checking;
    // Why the camera failed, as the main window's notice says it, and the command it tells the user
    // to run in a terminal; empty unless it failed (the command also when it tells none).
    QString cameraFailure;
    QString cameraFailureCommand{};
};

// The short status of the tray window's header and the colour of its dot. The word tells no error
// of the settings, only the dot does, and an active camera hides it; a camera that video apps
// cannot list (not installed, its module awaits approval, or its install failed) comes before
// the settings, and one that failed says why under them.
struct TrayStatus {
    QString word;
    QColor dot;
    QString failure; // empty unless the word tells of a failed camera
    QString failureCommand{}; // the failure's command to copy; empty without a failure
};

TrayStatus trayStatus(const TrayState& state);

// The symbol the icon shows: the model's, unless the camera needs the user.
QString traySymbol(const TrayState& state);

// Until the user's settings are loaded, or when they could not be, the model takes no change and
// holds the defaults: the pick lists are disabled and tick nothing.
inline bool settingsTakeChanges(const TrayState& state) { return state.loadState == LoadState::ready; }

} // namespace glimsora
