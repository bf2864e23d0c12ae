#pragma once

#include <compare>
#include <cstdint>

namespace video {

// A rational time, value / timescale seconds, with the semantics of Core Media's CMTime: times
// compare by the instant they denote (1/2 equals 2/4), an invalid time equals only another
// invalid time and sorts after every valid one.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;

    static constexpr MediaTime invalid() { return MediaTime{}; }
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        return MediaTime{value, timescale, timescale > 0};
    }
    // `seconds` rounded to the nearest tick of `timescale`; not finite or out of range: invalid.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);
    // The host clock's nanoseconds as a time with timescale 1e9.
    static MediaTime fromHostNanoseconds(std::uint64_t nanoseconds);

    bool isValid() const { return valid && timescale > 0; }
    // The time in seconds; NaN for an invalid time.
    double seconds() const;

    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
};

} // namespace video
