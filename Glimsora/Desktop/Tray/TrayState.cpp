#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryLook.hpp"

namespace glimsora {

TrayStatus trayStatus(const TrayState& state) {
    const QString word = state.cameraActive ? "Active" : state.filterEnabled ? "On" : "Off";
    QColor dot = look::faint();
    if (state.cameraActive) {
        dot = look::live();
    } else if (state.saveState == SaveState::error || state.loadState == LoadState::error) {
        dot = look::orange();
    }
    return {word, dot};
}

} // namespace glimsora
