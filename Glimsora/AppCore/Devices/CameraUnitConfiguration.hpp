#pragma once

#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

namespace glimsora {

// The camera's kernel module: the virtual video device that call applications open.
extern const sysext::SystemPart cameraSystemPart;

// The camera daemon's unit for the running application: the shared container this start uses,
// named explicitly (the user's service manager may lack the session's XDG_DATA_HOME) and
// writable; the start's GLIMSORA_* variables that the daemon follows too, so that both see the
// same cameras and resources; "glimsora" in the runtime folder for its socket.
sysext::UserUnitExtensionManager::Configuration cameraUnitConfiguration(const sysext::ApplicationLocation& application);

} // namespace glimsora
