#include "Platform/Foundation/ReferenceDate.hpp"

#include <cmath>

namespace foundation {

namespace {

// 2001-01-01 00:00:00 UTC on the system clock.
constexpr auto referenceDate = Date(std::chrono::sys_days(std::chrono::year(2001) / 1 / 1).time_since_epoch());

} // namespace

double secondsSinceReferenceDate(Date date) {
    return std::chrono::duration<double>(date - referenceDate).count();
}

std::optional<Date> dateFromSecondsSinceReferenceDate(double seconds) {
    const double fromEpoch = seconds + std::chrono::duration<double>(referenceDate.time_since_epoch()).count();
    const double limit = std::chrono::duration<double>(Date::duration::max()).count() * 0.99;
    if (!std::isfinite(fromEpoch) || std::fabs(fromEpoch) >= limit) {
        return std::nullopt;
    }
    // A double near today's dates resolves about a tenth of a microsecond, so the nearest
    // microsecond gives back a stored date that had no finer part.
    return Date(std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(fromEpoch)));
}

} // namespace foundation
