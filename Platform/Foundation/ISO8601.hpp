#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

using Date = std::chrono::system_clock::time_point;

// "2026-12-14T05:02:37Z": UTC, whole seconds (a fraction is dropped, rounding toward the past).
std::string formatISO8601(Date date);

// "2026-12-14T05:02:37.250Z": UTC with three digits of fraction (rounding toward the past).
std::string formatISO8601WithMilliseconds(Date date);

// Reads an internet date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length after
// "." and then "Z" or an offset "+HH:MM" / "-HH:MM". Anything else, or a field out of range,
// gives nothing.
std::optional<Date> parseISO8601(std::string_view text);

} // namespace foundation
