/*
 * changed() applies at once when the interval since the last apply is over. Otherwise it schedules
 * a single deferred apply on a shared serial queue and drops the changes that come before it runs.
 * The scheduled block holds State only weakly, so destroying the PacedChange makes a pending apply
 * do nothing.
 */
#include "GlimsoraCameraExtension/Provider/PacedChange.hpp"

#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <optional>

namespace pallavorn {

namespace {

// Never destroyed: what a deferred change releases may end on this thread.
foundation::SerialQueue& timerQueue() {
    // The queue is allocated and never deleted, so it outlives static destruction while blocks may
    // still run on it.
    static auto* queue = new foundation::SerialQueue("Pallavorn.CameraExtension.PacedChanges");
    return *queue;
}

} // namespace

struct PacedChange::State {
    explicit State(std::chrono::milliseconds interval) : interval(interval) {}

    const std::chrono::milliseconds interval;
    foundation::Mutex mutex;
    std::optional<Clock::time_point> appliedAt GLIMSORA_GUARDED_BY(mutex);
    bool waiting GLIMSORA_GUARDED_BY(mutex) = false;
};

PacedChange::PacedChange(std::chrono::milliseconds interval) : state_(std::make_shared<State>(interval)) {}

bool PacedChange::changed(const Apply& apply) {
    State& state = *state_;
    {
        foundation::LockGuard lock(state.mutex);
        // A deferred apply is already scheduled, so this call adds nothing. That block runs the
        // apply it captured, which reads the newest state itself.
        if (state.waiting) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        // For example, with a 500 ms interval and the last apply at t = 0, a change at t = 200
        // waits 300 ms and is applied at t = 500.
        if (state.appliedAt && now < *state.appliedAt + state.interval) {
            state.waiting = true;
            timerQueue().asyncAfter(*state.appliedAt + state.interval - now,
                                    [weak = std::weak_ptr<State>(state_), apply] {
                                        const std::shared_ptr<State> alive = weak.lock();
                                        if (!alive) {
                                            return;
                                        }
                                        {
                                            foundation::LockGuard lock(alive->mutex);
                                            alive->waiting = false;
                                            // The deferred apply resets the clock, so the next
                                            // interval counts from when it actually ran.
                                            alive->appliedAt = Clock::now();
                                        }
                                        apply();
                                    });
            return true;
        }
        state.appliedAt = now;
    }
    // apply runs after the lock is released, so other threads calling changed are not held while
    // it works.
    apply();
    return false;
}

} // namespace pallavorn
