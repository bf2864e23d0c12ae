#pragma once

#include "Platform/Foundation/ISO8601.hpp"

#include <optional>

namespace foundation {

// Dates as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the form in which stored
// session records keep them.
double secondsSinceReferenceDate(Date date);

// Rounded to the microsecond. Nothing when `seconds` is not finite or lies beyond what a Date can hold (about 292 years
// either side of 1970).
std::optional<Date> dateFromSecondsSinceReferenceDate(double seconds);

} // namespace foundation
