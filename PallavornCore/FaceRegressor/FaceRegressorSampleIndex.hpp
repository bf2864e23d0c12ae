#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace pallavorn {

// A sample coordinate truncated toward zero, or nothing when it is not finite or too large for an
// index, so that no unusable coordinate reaches an integer conversion.
inline std::optional<std::int64_t> truncatedSampleIndex(float coordinate) {
    constexpr float limit = 0x1p62f;
    if (!std::isfinite(coordinate) || std::fabs(coordinate) >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(coordinate);
}

} // namespace pallavorn
