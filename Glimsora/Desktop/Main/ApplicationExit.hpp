#pragma once

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include <chrono>

namespace glimsora {

// How long the end of the process waits for the last settings push. A push takes well under a
// second on a working connection; on a network that does not answer the user's Quit (or the
// logout) must not hang on it.
inline constexpr std::chrono::seconds quitPushLimit{5};

// Runs the event loop until a Quit command or SIGTERM ends it, then gives the model's last change
// its save and waits up to `pushLimit` for its push. Returns the event loop's exit status.
int runUntilQuit(GlimsoraAppModel& model, std::chrono::milliseconds pushLimit = quitPushLimit);

} // namespace glimsora
