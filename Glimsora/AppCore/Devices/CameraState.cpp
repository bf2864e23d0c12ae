/*
 * Turns the camera extension's health, together with whether the approval dialog is open and what
 * stopped the install, into the condition the app shows.
 */
#include "Glimsora/AppCore/Devices/CameraState.hpp"

namespace glimsora {

// needsApproval splits on the open dialog, failed on a canceled approval; any other health value
// reads as checking.
CameraCondition CameraState::condition() const {
    switch (health) {
    case ExtensionHealth::checking: return CameraCondition::checking;
    case ExtensionHealth::active: return CameraCondition::on;
    case ExtensionHealth::installing: return CameraCondition::installing;
    case ExtensionHealth::needsApproval:
        return approvalDialogOpen ? CameraCondition::waitingForApproval : CameraCondition::needsApproval;
    case ExtensionHealth::needsReboot: return CameraCondition::needsReboot;
    case ExtensionHealth::failed:
        return obstacle == InstallObstacle::approvalCanceled ? CameraCondition::approvalCanceled : CameraCondition::failed;
    case ExtensionHealth::notInstalled: return CameraCondition::notInstalled;
    case ExtensionHealth::notInApplications: return CameraCondition::notInApplications;
    }
    return CameraCondition::checking;
}

} // namespace glimsora
