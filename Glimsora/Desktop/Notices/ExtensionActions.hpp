#pragma once

#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

namespace glimsora {

class GlimsoraAppModel;

// Copies Glimsora into ~/Applications through the model's extension manager; a failed move sets
// the model's moveToApplicationsFailed. Without a manager, nothing happens.
void moveToApplications(GlimsoraAppModel& model);

// Does what a click on the extension notice asks.
void performExtensionNoticeAction(ExtensionNoticeAction action, GlimsoraAppModel& model);

} // namespace glimsora
