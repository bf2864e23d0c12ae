#include "Platform/Foundation/LogSpell.hpp"

#include <mutex>

namespace foundation {

struct LogSpell::State : std::enable_shared_from_this<State> {
    using Clock = LogTiming::Clock;

    State(Logger log, std::chrono::milliseconds quiet, ClosingLine closingLine, LogTiming timing)
        : log(std::move(log)), quiet(quiet), closingLine(std::move(closingLine)), timing(std::move(timing)) {}

    const Logger log;
    const std::chrono::milliseconds quiet;
    const ClosingLine closingLine;
    const LogTiming timing;

    std::mutex mutex; // guards the fields below
    bool inSpell = false;
    // At most one check is waiting on the timer, however many spells came and went.
    bool checkScheduled = false;
    std::uint64_t events = 0;
    Clock::time_point start;
    Clock::time_point lastEvent;

    bool quietSince(Clock::time_point now) const { return now - lastEvent >= quiet; }

    void end() {
        log.notice(closingLine(events, std::chrono::duration_cast<std::chrono::seconds>(lastEvent - start)));
        inSpell = false;
    }

    void scheduleCheck(Clock::time_point time) {
        checkScheduled = timing.runAtIfAlive(time, shared_from_this(), &State::check);
    }

    void check() {
        std::lock_guard lock(mutex);
        checkScheduled = false;
        if (!inSpell) {
            return;
        }
        if (quietSince(timing.now())) {
            end();
        } else {
            scheduleCheck(lastEvent + quiet);
        }
    }
};

LogSpell::LogSpell(Logger log, std::chrono::milliseconds quiet, ClosingLine closingLine, LogTiming timing)
    : state_(std::make_shared<State>(std::move(log), quiet, std::move(closingLine), std::move(timing))) {}

LogSpell::~LogSpell() {
    std::lock_guard lock(state_->mutex);
    if (state_->inSpell) {
        state_->end();
    }
}

void LogSpell::record(LogLevel level, std::string_view openingLine, std::uint64_t events) {
    State& state = *state_;
    std::lock_guard lock(state.mutex);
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
        if (!state.checkScheduled) {
            state.scheduleCheck(now + state.quiet);
        }
    }
    state.events += events;
    state.lastEvent = now;
}

} // namespace foundation
