#pragma once

#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

namespace glimsora {

// The camera's kernel module: the virtual video device that call applications open, labelled
// "Glimsora"; a module loaded without that device does not serve the camera.
sysext::SystemPart cameraSystemPart();

// Whether a video device listed in `videoDevices` (/sys/class/video4linux) has the name `label`.
bool hasDeviceLabelled(const std::filesystem::path& videoDevices, const std::string& label);

// The camera daemon's unit for the running application: the shared container this start uses,
// named explicitly (the user's service manager may lack the session's XDG_DATA_HOME) and
// writable; the start's GLIMSORA_* variables that the daemon follows too (resources, log level,
// timing), so that both use the same resources; "glimsora" in the runtime folder for its socket.
sysext::UserUnitExtensionManager::Configuration cameraUnitConfiguration(const sysext::ApplicationLocation& application);

} // namespace glimsora
