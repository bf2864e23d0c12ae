/*
 * Runs a handler repeatedly on a serial queue. start makes a fresh Schedule, and its scheduleNext
 * posts one delayed tick at a time; each tick posts the next one after the handler returns. cancel
 * flags the current Schedule and drops the timer's reference to it. Ticks already posted still
 * hold it through their shared_ptr and return at once.
 */
#include "Platform/Foundation/RepeatingTimer.hpp"

#include <algorithm>
#include <utility>

namespace foundation {

// One run of the timer. Each scheduled tick holds the schedule, and a cancelled schedule fires
// no more ticks, so a restart never revives the ticks of an earlier run.
struct RepeatingTimer::Schedule {
    SerialQueue& queue;
    std::chrono::nanoseconds interval;
    std::function<void()> handler;
    std::chrono::steady_clock::time_point origin;
    std::atomic<bool> cancelled{false};
    std::uint64_t tick = 0;

    Schedule(SerialQueue& queue, std::chrono::nanoseconds interval, std::function<void()> handler,
             std::chrono::steady_clock::time_point origin)
        : queue(queue), interval(interval), handler(std::move(handler)), origin(origin) {}

    static void scheduleNext(const std::shared_ptr<Schedule>& schedule) {
        // Deadlines are origin + interval × (tick + 1). With a 100 ms interval, after tick 2 the
        // next tick is due 300 ms after start, however long the handlers took; a deadline already
        // passed gives zero delay.
        const auto deadline = schedule->origin + schedule->interval * static_cast<long>(schedule->tick + 1);
        const auto delay = std::max(std::chrono::nanoseconds(0),
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        deadline - std::chrono::steady_clock::now()));
        schedule->queue.asyncAfter(delay, [schedule] {
            if (schedule->cancelled) {
                return;
            }
            ++schedule->tick;
            schedule->handler();
            // The handler may have cancelled the timer, so the flag is checked again before the
            // next tick is posted.
            if (!schedule->cancelled) {
                scheduleNext(schedule);
            }
        });
    }
};

RepeatingTimer::RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval,
                               std::function<void()> handler)
    : queue_(queue), interval_(std::max(interval, std::chrono::nanoseconds(1))), handler_(std::move(handler)) {}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

void RepeatingTimer::start() {
    cancel();
    schedule_ = std::make_shared<Schedule>(queue_, interval_, handler_, std::chrono::steady_clock::now());
    Schedule::scheduleNext(schedule_);
}

void RepeatingTimer::cancel() {
    if (schedule_) {
        schedule_->cancelled = true;
        schedule_.reset();
    }
}

bool RepeatingTimer::isRunning() const {
    return schedule_ != nullptr;
}

} // namespace foundation
