/*
 * Runs log timer work on one queue made at first use, turning a time point into a delay; a past
 * time gives zero.
 */
#include "Platform/Foundation/LogTiming.hpp"

#include "Platform/Foundation/SerialQueue.hpp"

namespace foundation {

void LogTiming::runOnLogTimer(Clock::time_point time, Work work) {
    static SerialQueue timers("Glimsora.LogTimers");
    timers.asyncAfter(std::max(time - Clock::now(), Clock::duration::zero()), std::move(work));
}

} // namespace foundation
