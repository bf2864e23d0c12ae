#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogTiming.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace foundation {

// A line that tells a state (who streams, say), logged when the state changes but no more than
// once per interval: the changes within an interval come out as one line with the newest state
// once it is over, and a change undone within it not at all. A peer that changes the state in a
// loop thus costs one line per interval. May be used from any thread.
class CoalescedLogLine {
public:
    CoalescedLogLine(Logger log, LogLevel level, std::chrono::milliseconds interval, LogTiming timing = {});
    // Logs a state still waiting for its interval to end.
    ~CoalescedLogLine();
    CoalescedLogLine(const CoalescedLogLine&) = delete;
    CoalescedLogLine& operator=(const CoalescedLogLine&) = delete;

    // The state is now the one `line` tells.
    void update(std::string line);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace foundation
