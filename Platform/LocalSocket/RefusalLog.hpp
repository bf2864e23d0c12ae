#pragma once

#include "Platform/Foundation/Log.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace localsocket {

// Logs a run of refused clients as one episode: a line with the reason at the first refusal, and
// a line with how many were refused once clients are served again after a calm spell. A peer that
// connects and closes in a loop thus costs two lines however long it keeps at it, even though
// some of its connections get through between the refusals.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps `log` for its life; `socketName` ("Camera socket") starts its lines. An episode ends
    // once a client is served and none has been refused for `calm`, as `now` tells the time.
    RefusalLog(const foundation::Logger& log, std::string socketName, std::chrono::milliseconds calm,
               std::function<Clock::time_point()> now = Clock::now);

    // `clients` (none when the refusal took nobody off the queue) were refused for `reason`.
    void refused(const std::string& reason, std::uint64_t clients = 1);
    // A client was served.
    void served();

private:
    bool calmSinceLastRefusal(Clock::time_point now) const { return now - lastRefusal_ >= calm_; }
    void endEpisode();

    const foundation::Logger& log_;
    const std::string socketName_;
    const std::chrono::milliseconds calm_;
    const std::function<Clock::time_point()> now_;
    bool inEpisode_ = false;
    std::uint64_t refusals_ = 0;
    Clock::time_point episodeStart_;
    Clock::time_point lastRefusal_;
};

} // namespace localsocket
