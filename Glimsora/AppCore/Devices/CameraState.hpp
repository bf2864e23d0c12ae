#pragma once

#include "Glimsora/AppCore/Devices/ExtensionHealth.hpp"

#include <string>

namespace glimsora {

// The camera as the user is told of it, in every window alike.
enum class CameraCondition {
    checking,           // asked at start whether it is there
    installing,         // an activation runs
    on,                 // installed and served by its module: video apps list it
    notInstalled,       // removed, or never installed
    needsApproval,      // its module waits for the user's approval; no password dialog is open
    waitingForApproval, // the system's password dialog is open for its module
    approvalCanceled,   // the user closed the password dialog: nothing went wrong
    failed,             // the installation or the approval failed, for the reason given
    needsReboot,        // finishes after the next restart
    notInApplications,  // Glimsora has to move into ~/Applications first
};

// Everything the windows say of the camera's installation: the extension manager publishes it as
// one value, which the tray, the main window's header and notice and Settings all read, so that
// no two of them can tell different states.
struct CameraState {
    ExtensionHealth health = ExtensionHealth::checking;
    // What the user has to change first, or the user's own cancel (see InstallObstacle).
    InstallObstacle obstacle = InstallObstacle::none;
    // What went wrong, in the user's words, while the health is failed; empty otherwise.
    std::string failure{};
    // The command that the failure tells the user to run in a terminal, for the windows to copy;
    // empty when it tells none.
    std::string failureCommand{};
    // The system's password dialog that approves the camera's module is open.
    bool approvalDialogOpen = false;
    // The last step, in one line, for Settings and the log.
    std::string status = "Ready to install the Glimsora camera.";

    CameraCondition condition() const;

    friend bool operator==(const CameraState&, const CameraState&) = default;
};

} // namespace glimsora
