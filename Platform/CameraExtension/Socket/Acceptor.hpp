#pragma once

#include "Platform/Foundation/Log.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace vcam::socket {

// Takes connections off a non-blocking listening socket without ever spinning. When the process
// runs out of descriptors, the waiting clients are taken with a descriptor kept spare for that and
// closed at once (they see the refusal instead of hanging in connect), accepting pauses for a
// moment, and the shortage is logged once until a client is accepted again.
class Acceptor {
public:
    using Clock = std::chrono::steady_clock;

    // Accepting pauses this long after a failure, unless a descriptor is freed first.
    static constexpr std::chrono::seconds pauseAfterFailure{1};

    // Keeps `listener` (not owned) and `log` for its life; `socketName` ("Camera socket") starts
    // its log lines.
    Acceptor(int listener, const foundation::Logger& log, std::string socketName);
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // The next waiting connection (non-blocking, close-on-exec); nothing when none waits, when
    // accepting failed or while it is paused.
    std::optional<int> next();
    // When a pause ends; nothing while accepting. The listener need not be watched until then.
    std::optional<Clock::time_point> pausedUntil() const { return pausedUntil_; }
    // Ends a pause early: the server closed a connection, so a descriptor is free again.
    void resume() { pausedUntil_.reset(); }

private:
    void refuseWaitingClient();
    void pause(const std::string& problem);

    int listener_;
    const foundation::Logger& log_;
    const std::string socketName_;
    int spare_ = -1;
    std::optional<Clock::time_point> pausedUntil_;
    bool problemLogged_ = false;
};

} // namespace vcam::socket
