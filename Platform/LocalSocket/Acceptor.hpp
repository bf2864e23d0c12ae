#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/LocalSocket/RefusalLog.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace localsocket {

// How the acceptor copes with a process out of descriptors.
struct AcceptPause {
    // Accepting pauses this long after a failure. A connection that closes meanwhile does not end
    // it: a peer that connects and closes in a loop would otherwise take the freed descriptor and
    // fail the next accept at once, again and again.
    std::chrono::milliseconds length{1000};
    // The shortage is logged as one episode (RefusalLog), which ends once none has been refused
    // for this long.
    std::chrono::milliseconds episodeCalm{10000};
};

// Takes connections off a non-blocking listening socket without ever spinning. When the process
// runs out of descriptors, the waiting clients are taken with a descriptor kept spare for that and
// closed at once (they see the refusal instead of hanging in connect), and accepting pauses; it
// tries again when the pause is over, so it accepts again only once descriptors are really free.
class Acceptor {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps `listener` (not owned) and `log` for its life; `socketName` ("Camera socket") starts
    // its log lines.
    Acceptor(int listener, const foundation::Logger& log, std::string socketName, AcceptPause pause = {});
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // The next waiting connection (non-blocking, close-on-exec); nothing when none waits, when
    // accepting failed or while it is paused.
    std::optional<int> next();
    // When a pause ends; nothing while accepting. The listener need not be watched until then.
    std::optional<Clock::time_point> pausedUntil() const { return pausedUntil_; }

private:
    // Closes every waiting connection; how many.
    std::uint64_t refuseWaitingClients();

    int listener_;
    const std::chrono::milliseconds pauseLength_;
    RefusalLog refusals_;
    int spare_ = -1;
    std::optional<Clock::time_point> pausedUntil_;
};

} // namespace localsocket
