#pragma once

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Notices/CameraApprovalNotification.hpp"

#include <chrono>

namespace glimsora {

// How long quitting may take, from the event loop's end to the end of the process. A push takes
// well under a second on a working connection; on a network that does not answer the user's Quit
// (or the logout) must not hang on it.
inline constexpr std::chrono::seconds quitLimit{5};
// What the end of the process takes once the last push is given up: the windows, the model, its
// background jobs, the preview and the camera's child process go (a few tenths of a second, more
// than half a second on a loaded machine), with room to spare.
inline constexpr std::chrono::milliseconds endOfProcessAllowance{1500};
// How long the end of the process waits for the last settings push, and for the approval's
// notification to go, both at once: what the quit's limit leaves.
inline constexpr std::chrono::milliseconds quitPushLimit = quitLimit - endOfProcessAllowance;

// Runs the event loop until a Quit command or SIGTERM ends it, then gives the model's last change
// its save and its push, and `approvalNotification` (if any) its going from the screen, until
// `pushLimit` after the quit began. Returns the event loop's exit status.
int runUntilQuit(GlimsoraAppModel& model, CameraApprovalNotification* approvalNotification = nullptr,
                 std::chrono::milliseconds pushLimit = quitPushLimit);

} // namespace glimsora
