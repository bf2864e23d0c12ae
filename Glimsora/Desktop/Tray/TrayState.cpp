#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

TrayStatus trayStatus(const TrayState& state) {
    // While loading, the look the settings hold is the defaults', not the user's.
    const QString word = state.cameraActive                      ? "Active"
                         : state.loadState == LoadState::loading ? "Loading"
                         : state.filterEnabled                   ? "On"
                                                                 : "Off";
    QColor dot = BrandTheme::faint();
    if (state.cameraActive) {
        dot = BrandTheme::live();
    } else if (state.saveState == SaveState::error || state.loadState == LoadState::error) {
        dot = BrandTheme::orange();
    }
    return {word, dot};
}

} // namespace glimsora
