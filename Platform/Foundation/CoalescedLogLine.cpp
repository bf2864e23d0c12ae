/*
 * Rate-limits a line that reports a state. update writes a changed line at once when the interval
 * since the last write has passed. Otherwise it keeps the line as waiting and schedules one
 * delayed flush for the end of the interval. All mutable fields live in a shared State guarded by
 * one mutex, and the timer gets a shared pointer to that State through runAtIfAlive. The
 * destructor writes any waiting line before it drops its reference to the state.
 */
#include "Platform/Foundation/CoalescedLogLine.hpp"

#include "Platform/Foundation/Mutex.hpp"

#include <optional>

namespace foundation {

// enable_shared_from_this lets scheduleFlush give the timer a shared pointer, so a State must be
// owned by a shared_ptr, which the constructor ensures.
struct CoalescedLogLine::State : std::enable_shared_from_this<State> {
    using Clock = LogTiming::Clock;

    State(Logger log, LogLevel level, std::chrono::milliseconds interval, LogTiming timing)
        : log(std::move(log)), level(level), interval(interval), timing(std::move(timing)) {}

    const Logger log;
    const LogLevel level;
    const std::chrono::milliseconds interval;
    const LogTiming timing;

    Mutex mutex;
    // `logged` is the last line written and `loggedAt` its time; `waiting` holds a newer line not
    // yet written; `flushScheduled` prevents a second timer while one is pending.
    std::optional<std::string> logged GLIMSORA_GUARDED_BY(mutex);
    std::optional<Clock::time_point> loggedAt GLIMSORA_GUARDED_BY(mutex);
    std::optional<std::string> waiting GLIMSORA_GUARDED_BY(mutex);
    bool flushScheduled GLIMSORA_GUARDED_BY(mutex) = false;

    void writeWaiting() GLIMSORA_REQUIRES(mutex) {
        log.write(level, *waiting);
        logged = std::move(waiting);
        waiting.reset();
        loggedAt = timing.now();
    }

    void scheduleFlush(Clock::time_point time) GLIMSORA_REQUIRES(mutex) {
        // Storing the runAtIfAlive result means a refused schedule leaves the flag false, so the
        // next update tries to schedule again.
        flushScheduled = timing.runAtIfAlive(time, shared_from_this(), &State::flush);
    }

    void flush() GLIMSORA_EXCLUDES(mutex) {
        LockGuard lock(mutex);
        flushScheduled = false;
        if (!waiting) {
            return;
        }
        // A line logged meanwhile, while the timer was late, starts an interval of its own.
        if (timing.now() < *loggedAt + interval) {
            // Example with a 1000 ms interval: a write at 0, a waiting line at 500, and a timer
            // due at 1000 that runs late. An update at 1200 writes directly, and one at 1300
            // waits. The late flush at 1350 then sees 1350 < 2200 and reschedules for 2200.
            scheduleFlush(*loggedAt + interval);
        } else {
            writeWaiting();
        }
    }
};

CoalescedLogLine::CoalescedLogLine(Logger log, LogLevel level, std::chrono::milliseconds interval, LogTiming timing)
    : state_(std::make_shared<State>(std::move(log), level, interval, std::move(timing))) {}

CoalescedLogLine::~CoalescedLogLine() {
    State& state = *state_;
    LockGuard lock(state.mutex);
    // The write happens under the lock; a flush that runs afterwards finds nothing waiting and
    // returns.
    if (state.waiting) {
        state.writeWaiting();
    }
}

void CoalescedLogLine::update(std::string line) {
    State& state = *state_;
    LockGuard lock(state.mutex);
    // Comparing with `logged` drops a change that was undone: after "A" is logged, "B" waits, then
    // "A" clears the waiting line, and nothing more is written.
    if (line == state.logged) {
        state.waiting.reset();
        return;
    }
    state.waiting = std::move(line);
    // The very first line, with no `loggedAt` yet, is written at once.
    if (!state.loggedAt || state.timing.now() >= *state.loggedAt + state.interval) {
        state.writeWaiting();
    } else if (!state.flushScheduled) {
        state.scheduleFlush(*state.loggedAt + state.interval);
    }
}

} // namespace foundation
