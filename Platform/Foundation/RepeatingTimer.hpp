#pragma once

#include "Platform/Foundation/SerialQueue.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace foundation {

// A timer that fires `handler` on `queue` every `interval`, the first time one interval after
// `start`. Ticks are scheduled against the start time, so a slow handler does not make the timer
// drift. `cancel` (or destruction) stops further ticks; a tick already running finishes.
class RepeatingTimer {
public:
    RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, std::function<void()> handler);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start();
    void cancel();
    bool isRunning() const;

private:
    struct Schedule;

    SerialQueue& queue_;
    std::chrono::nanoseconds interval_;
    std::function<void()> handler_;
    std::shared_ptr<Schedule> schedule_;
};

} // namespace foundation
