#pragma once

#include "Platform/Foundation/LogTiming.hpp"

#include <algorithm>
#include <vector>

namespace foundation::testing {

// A clock for timed log lines that moves only when told, and a timer whose work runs as the clock
// passes its time.
class ManualLogTiming {
public:
    using Clock = LogTiming::Clock;

    LogTiming timing() {
        return {[this] { return now_; }, [this](Clock::time_point time, LogTiming::Work work) {
                    timers_.push_back({time, std::move(work)});
                }};
    }

    Clock::time_point now() const { return now_; }

    // Moves the clock on by `step`, running the timers due on the way in the order of their times.
    void advance(Clock::duration step) {
        const Clock::time_point end = now_ + step;
        for (;;) {
            const auto due = std::min_element(timers_.begin(), timers_.end(),
                                              [](const Timer& a, const Timer& b) { return a.time < b.time; });
            if (due == timers_.end() || due->time > end) {
                break;
            }
            now_ = std::max(now_, due->time);
            const LogTiming::Work work = std::move(due->work);
            timers_.erase(due);
            work();
        }
        now_ = end;
    }

    // Moves the clock on without running the timers, as a late timer thread would.
    void skip(Clock::duration step) { now_ += step; }

    std::size_t waitingTimers() const { return timers_.size(); }

private:
    struct Timer {
        Clock::time_point time;
        LogTiming::Work work;
    };

    Clock::time_point now_{};
    std::vector<Timer> timers_;
};

} // namespace foundation::testing
