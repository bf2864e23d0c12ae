#pragma once

namespace glimsora {

// Where the camera daemon's installation stands.
enum class ExtensionHealth {
    checking,          // asking whether the daemon is installed
    active,            // installed and running (or a request finished)
    installing,        // an activation request is pending
    needsApproval,     // waiting for the user to approve loading the camera's kernel module
    needsReboot,       // activation finishes after the next restart
    failed,            // no daemon inside the application, or a request failed
    notInstalled,      // the daemon is not installed: it was removed, or never installed
    notInApplications, // the application does not run from ~/Applications
};

// What keeps the camera from installing when neither trying again nor moving Glimsora by hand
// gets past it (the user has to change something first), or the user's own choice.
enum class InstallObstacle {
    none,
    approvalCanceled,           // failed: the user canceled the password dialog
    folderNameNotUTF8,          // failed: systemd cannot run the daemon from the folder's name
    moduleOfAnotherProgram,     // failed: v4l2loopback is loaded without the Glimsora camera
    applicationsRunsNoPrograms, // notInApplications: the moved copy cannot start (a noexec home)
};

} // namespace glimsora
