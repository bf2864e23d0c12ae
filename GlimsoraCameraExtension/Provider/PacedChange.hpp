#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace pallavorn {

// Lets a change take effect at most once per interval: the first after a calm interval at once,
// those that come sooner together at the end of the interval, so that the newest wins and a
// peer that changes something in a loop costs one change per interval. May be used from any
// thread; the deferred changes run on a timer thread of the process.
class PacedChange {
public:
    using Clock = std::chrono::steady_clock;
    using Apply = std::function<void()>;

    explicit PacedChange(std::chrono::milliseconds interval);
    PacedChange(const PacedChange&) = delete;
    PacedChange& operator=(const PacedChange&) = delete;

    // Something changed: runs `apply` now, or once the interval is over (a change already waiting
    // then takes this one along). `apply` must take the newest state itself and must not hold
    // what it applies alive. True when the change waits.
    bool changed(const Apply& apply);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace pallavorn
