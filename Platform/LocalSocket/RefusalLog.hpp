#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogSpell.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace localsocket {

// Logs a run of refused clients as one episode (foundation::LogSpell): a line with the reason at
// the first refusal, and a line with how many were refused once none has been for a calm spell.
// A peer that connects and closes in a loop thus costs two lines however long it keeps at it,
// even though some of its connections get through between the refusals.
class RefusalLog {
public:
    // `socketName` ("Camera socket") starts the lines written to `log`.
    RefusalLog(const foundation::Logger& log, const std::string& socketName, std::chrono::milliseconds calm,
               foundation::LogTiming timing = {});

    // `clients` (none when the refusal took nobody off the queue) were refused for `reason`.
    void refused(const std::string& reason, std::uint64_t clients = 1);

private:
    const std::string socketName_;
    foundation::LogSpell episodes_;
};

} // namespace localsocket
