/*
 * Turns a TrayState into what the tray shows: the header's word, dot colour and failure text, and
 * the icon's symbol. Both functions put an active camera first, then a camera condition that needs
 * the user, and only then fall back to the settings' state or the model's own symbol.
 */
#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <optional>

namespace glimsora {

namespace {

// The word for a camera that video apps cannot list; none while it is there or being set up.
std::optional<QString> missingCameraWord(CameraCondition camera) {
    // Checking, installing and on give no word, so the settings decide; every other condition
    // gives a word that replaces the settings' word.
    switch (camera) {
    case CameraCondition::checking:
    case CameraCondition::installing:
    case CameraCondition::on: return std::nullopt;
    case CameraCondition::needsApproval:
    case CameraCondition::approvalCanceled: return QString("Approve camera");
    case CameraCondition::waitingForApproval: return QString("Approving\u2026");
    case CameraCondition::failed: return QString("No camera");
    case CameraCondition::needsReboot: return QString("Restart needed");
    case CameraCondition::notInstalled:
    case CameraCondition::notInApplications: return QString("Not installed");
    }
    // Reached only when the condition holds a value that no case names.
    return std::nullopt;
}

} // namespace

// The word is chosen in order: active, missing camera, loading, then on or off. For example,
// needsApproval with the filter enabled gives "Approve camera", and loading with the camera on
// gives "Loading".
TrayStatus trayStatus(const TrayState& state) {
    const std::optional<QString> missingCamera = missingCameraWord(state.camera);
    // While loading, the look the settings hold is the defaults', not the user's.
    const QString word = state.cameraActive                      ? QString("Active")
                         : missingCamera                         ? *missingCamera
                         : state.loadState == LoadState::loading ? QString("Loading")
                         : state.filterEnabled                   ? QString("On")
                                                                 : QString("Off");
    // The dot stays faint unless something applies. Live wins over orange, and a save or load
    // error turns it orange even while the word still says "On" or "Off".
    QColor dot = BrandTheme::faint();
    if (state.cameraActive) {
        dot = BrandTheme::live();
    } else if (missingCamera || state.saveState == SaveState::error || state.loadState == LoadState::error) {
        dot = BrandTheme::orange();
    }
    // The failure text and command are passed on only for a failed camera that is not active, so
    // an active camera hides them.
    const bool failed = !state.cameraActive && state.camera == CameraCondition::failed;
    return {word, dot, failed ? state.cameraFailure : QString(), failed ? state.cameraFailureCommand : QString()};
}

// An active camera keeps the model's symbol even if the condition says failed or unapproved.
QString traySymbol(const TrayState& state) {
    if (state.cameraActive) return state.symbol;
    switch (state.camera) {
    case CameraCondition::needsApproval:
    case CameraCondition::waitingForApproval:
    case CameraCondition::approvalCanceled: return "shield.lefthalf.filled";
    case CameraCondition::failed: return "exclamationmark.triangle";
    case CameraCondition::notInstalled:
    case CameraCondition::notInApplications: return "video.slash";
    case CameraCondition::needsReboot: return "arrow.counterclockwise.circle";
    // These conditions fall through to the model's symbol, the same as the active case.
    case CameraCondition::checking:
    case CameraCondition::installing:
    case CameraCondition::on: break;
    }
    return state.symbol;
}

} // namespace glimsora
