/*
 * Applies an EyeCalibration by rebuilding the eye pair around a moved midpoint, along a turned
 * line.
 */
#include "PallavornCore/Tracking/EyeCalibration.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pallavorn {

CropEyePair EyeCalibration::apply(glm::vec2 left, glm::vec2 right) const {
    const glm::vec2 d = right - left;
    const float dist = std::max(glm::length(d), 1e-6f);
    const glm::vec2 u = d / dist;
    const glm::vec2 mid = (left + right) * 0.5f;
    const glm::vec2 perpendicular(-u.y, u.x);
    // Offsets are in eye distances: with a distance of 100 and midAlong -0.02229, the midpoint
    // moves about 2.2 pixels toward the left eye.
    const glm::vec2 newMid = mid + dist * (midAlong * u + midPerp * perpendicular);
    const float angle = std::atan2(d.y, d.x) + rollOffsetDeg * std::numbers::pi_v<float> / 180.0f;
    const float half = 0.5f * dist * scale;
    const glm::vec2 direction(std::cos(angle), std::sin(angle));
    return {newMid - half * direction, newMid + half * direction};
}

} // namespace pallavorn
