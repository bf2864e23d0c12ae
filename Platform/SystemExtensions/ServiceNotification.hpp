#pragma once

namespace sysext {

// Tells the service manager that started this process (a unit of Type=notify, which names its
// socket in $NOTIFY_SOCKET) that the extension now serves: the start of the unit ends here, and
// those who wait for it find the extension ready. Does nothing when no manager asks for it.
// False when the manager asked but could not be told.
bool notifyServiceManagerReady();

} // namespace sysext
