#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogTiming.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

// Logs a run of like events (clients refused, connections closed for a fault) as one spell: the
// line of the event that starts it, at once, and a line with how many came once none has come for
// a quiet time, or when the spell log goes. A peer that repeats a fault in a loop thus costs two
// lines however long it keeps at it, and a spell that simply stops still gets its count.
// May be used from any thread.
class LogSpell {
public:
    // Words the closing line from the number of events and the time from the first to the last.
    using ClosingLine = std::function<std::string(std::uint64_t events, std::chrono::seconds length)>;

    LogSpell(Logger log, std::chrono::milliseconds quiet, ClosingLine closingLine, LogTiming timing = {});
    ~LogSpell();
    LogSpell(const LogSpell&) = delete;
    LogSpell& operator=(const LogSpell&) = delete;

    // `events` came (none, say, when a refusal took nobody off the queue); `openingLine` is
    // logged at `level` when they start a spell.
    void record(LogLevel level, std::string_view openingLine, std::uint64_t events = 1);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace foundation
