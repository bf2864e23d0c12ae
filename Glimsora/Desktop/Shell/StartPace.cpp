/*
 * Admits a start when its place in a one-per-interval queue is at most the burst's slack ahead.
 */
#include "Glimsora/Desktop/Shell/StartPace.hpp"

#include <algorithm>

namespace glimsora {

bool StartPace::admit(Clock::time_point now) {
    const Clock::time_point spent = std::max(spentUntil_, now);
    // With the default limits the slack is 750 ms, so four starts at once pass and a fifth is
    // refused.
    if (spent - now > slack()) return false;
    spentUntil_ = spent + limits_.interval;
    return true;
}

} // namespace glimsora
