/*
 * Implements MediaTime's conversions and ordering. Seconds are rounded to ticks of a timescale,
 * and non-finite or out-of-range input becomes an invalid time. Host nanoseconds become a time
 * with timescale one billion. Comparison cross-multiplies value and timescale, so times with
 * different timescales order by the instant they denote.
 */
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cmath>
#include <limits>

namespace video {

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) {
        return invalid();
    }
    // For 1.5 seconds at timescale 600 this gives 900 ticks.
    const double ticks = std::round(seconds * timescale);
    // 2^63 is exactly representable; anything at or beyond it does not fit an int64.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated range test, so a product large enough to become infinite also fails.
    if (!(ticks > -limit && ticks < limit)) {
        return invalid();
    }
    return make(static_cast<std::int64_t>(ticks), timescale);
}

MediaTime MediaTime::fromHostNanoseconds(std::uint64_t nanoseconds) {
    // Masking off the top bit keeps the cast to int64 non-negative; 2'500'000'000 ns becomes
    // 2500000000/1000000000.
    return make(static_cast<std::int64_t>(nanoseconds & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())),
                1'000'000'000);
}

double MediaTime::seconds() const {
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const bool aValid = a.isValid();
    const bool bValid = b.isValid();
    if (!aValid || !bValid) {
        // Two invalid times are equal; a valid time is less than an invalid one, so invalid sorts
        // last.
        return aValid == bValid ? std::strong_ordering::equal
                                : (aValid ? std::strong_ordering::less : std::strong_ordering::greater);
    }
    // Cross-multiplied in 128 bits, so no pair of times overflows.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left <=> right;
}

} // namespace video
