/*
 * Keeps a spell's state under a mutex in a shared State, which timer work reaches only by weak
 * reference, so it finds nothing once the LogSpell is gone. record opens a spell and arms a check
 * one quiet time later; the check closes a quiet spell or re-arms.
 */
#include "Platform/Foundation/LogSpell.hpp"

#include "Platform/Foundation/Mutex.hpp"

namespace foundation {

struct LogSpell::State : std::enable_shared_from_this<State> {
    using Clock = LogTiming::Clock;

    State(Logger log, std::chrono::milliseconds quiet, ClosingLine closingLine, LogTiming timing)
        : log(std::move(log)), quiet(quiet), closingLine(std::move(closingLine)), timing(std::move(timing)) {}

    const Logger log;
    const std::chrono::milliseconds quiet;
    const ClosingLine closingLine;
    const LogTiming timing;

    Mutex mutex;
    bool inSpell GLIMSORA_GUARDED_BY(mutex) = false;
    // At most one check is waiting on the timer, however many spells came and went.
    bool checkScheduled GLIMSORA_GUARDED_BY(mutex) = false;
    std::uint64_t events GLIMSORA_GUARDED_BY(mutex) = 0;
    Clock::time_point start GLIMSORA_GUARDED_BY(mutex);
    Clock::time_point lastEvent GLIMSORA_GUARDED_BY(mutex);

    bool quietSince(Clock::time_point now) const GLIMSORA_REQUIRES(mutex) { return now - lastEvent >= quiet; }

    void end() GLIMSORA_REQUIRES(mutex) {
        log.notice(closingLine(events, std::chrono::duration_cast<std::chrono::seconds>(lastEvent - start)));
        inSpell = false;
    }

    void scheduleCheck(Clock::time_point time) GLIMSORA_REQUIRES(mutex) {
        // Stays false when no timer was had, so the next spell to open tries again.
        checkScheduled = timing.runAtIfAlive(time, shared_from_this(), &State::check);
    }

    void check() GLIMSORA_EXCLUDES(mutex) {
        LockGuard lock(mutex);
        checkScheduled = false;
        if (!inSpell) {
            return;
        }
        if (quietSince(timing.now())) {
            end();
        } else {
            // With quiet 5 s and a last event at 12 s, the next check runs at 17 s.
            scheduleCheck(lastEvent + quiet);
        }
    }
};

LogSpell::LogSpell(Logger log, std::chrono::milliseconds quiet, ClosingLine closingLine, LogTiming timing)
    : state_(std::make_shared<State>(std::move(log), quiet, std::move(closingLine), std::move(timing))) {}

// The count is logged here even before the quiet time has passed.
LogSpell::~LogSpell() {
    State& state = *state_;
    LockGuard lock(state.mutex);
    if (state.inSpell) {
        state.end();
    }
}

void LogSpell::record(LogLevel level, std::string_view openingLine, std::uint64_t events) {
    State& state = *state_;
    LockGuard lock(state.mutex);
    const State::Clock::time_point now = state.timing.now();
    // The timer may not have come round yet to a spell that has long been quiet.
    if (state.inSpell && state.quietSince(now)) {
        state.end();
    }
    if (!state.inSpell) {
        state.log.write(level, openingLine);
        state.inSpell = true;
        state.events = 0;
        state.start = now;
        // A check still waiting from an earlier spell serves this one: finding it busy, it re-arms
        // from lastEvent.
        if (!state.checkScheduled) {
            state.scheduleCheck(now + state.quiet);
        }
    }
    // Zero events still move lastEvent and so keep the spell open.
    state.events += events;
    state.lastEvent = now;
}

} // namespace foundation
