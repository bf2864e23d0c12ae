#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

TrayStatus trayStatus(const TrayState& state) {
    const bool needsApproval = state.cameraHealth == ExtensionHealth::needsApproval;
    const bool cameraFailed = state.cameraHealth == ExtensionHealth::failed;
    // While loading, the look the settings hold is the defaults', not the user's.
    const QString word = state.cameraActive                      ? "Active"
                         : needsApproval                         ? "Approve camera"
                         : cameraFailed                          ? "No camera"
                         : state.loadState == LoadState::loading ? "Loading"
                         : state.filterEnabled                   ? "On"
                                                                 : "Off";
    QColor dot = BrandTheme::faint();
    if (state.cameraActive) {
        dot = BrandTheme::live();
    } else if (needsApproval || cameraFailed || state.saveState == SaveState::error ||
               state.loadState == LoadState::error) {
        dot = BrandTheme::orange();
    }
    return {word, dot};
}

QString traySymbol(const TrayState& state) {
    if (state.cameraActive) return state.symbol;
    if (state.cameraHealth == ExtensionHealth::needsApproval) return "shield.lefthalf.filled";
    if (state.cameraHealth == ExtensionHealth::failed) return "exclamationmark.triangle";
    return state.symbol;
}

} // namespace glimsora
