#pragma once

#include <chrono>

namespace glimsora {

// The pace at which a person starts Glimsora: a few starts at once (a link opened twice, a double
// click on the launcher), then a few a second. A program that starts it in a loop goes faster;
// what it sends beyond this pace is turned away.
class StartPace {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int burst = 4;
        // Once the burst is spent, one start per interval.
        std::chrono::milliseconds interval{250};
    };

    explicit StartPace(Limits limits) : limits_(limits) {}

    // Whether a start at `now` keeps to the pace; one that does takes its place in it.
    bool admit(Clock::time_point now);
    // When the next start keeps to the pace.
    Clock::time_point nextDue() const { return spentUntil_ - slack(); }

private:
    Clock::duration slack() const { return (limits_.burst - 1) * limits_.interval; }

    Limits limits_;
    // When the starts taken so far would all be over at one per interval.
    Clock::time_point spentUntil_{};
};

} // namespace glimsora
