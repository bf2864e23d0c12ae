#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace foundation {

// The clock and the timer of log lines that wait for time to pass (a spell's count, a coalesced
// state). Tests give a clock that moves only when told and run the timer's work themselves.
struct LogTiming {
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    // Runs `work` at `time` or soon after, on a thread kept for the log's timers.
    static void runOnLogTimer(Clock::time_point time, Work work);

    std::function<Clock::time_point()> now = Clock::now;
    std::function<void(Clock::time_point time, Work work)> runAt = runOnLogTimer;

    // Runs `work` of `owner` at `time` unless the owner has gone by then: a waiting timer never
    // keeps a log line alive. False when no timer could be had (a process out of threads, say):
    // logging must not fail for that, and the line then waits for its next event.
    template <typename Owner>
    bool runAtIfAlive(Clock::time_point time, const std::shared_ptr<Owner>& owner, void (Owner::*work)()) const {
        try {
            runAt(time, [weak = std::weak_ptr<Owner>(owner), work] {
                if (const std::shared_ptr<Owner> alive = weak.lock()) {
                    (alive.get()->*work)();
                }
            });
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

} // namespace foundation
