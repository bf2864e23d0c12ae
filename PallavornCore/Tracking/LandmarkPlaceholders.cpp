/*
 * Lays out synthetic landmark positions from a centre and two radii. placeholderLandmarks fills
 * every required point with a small winding pattern. The contour and forehead helpers then
 * overwrite the indices listed in the geometry tables, plus index 71. Those helpers index straight
 * into the vector they are given, so it must already be long enough for every index they write.
 */
#include "PallavornCore/Tracking/LandmarkPlaceholders.hpp"

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"

#include <cmath>
#include <numbers>

namespace pallavorn {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

} // namespace

std::vector<glm::vec2> placeholderLandmarks(float cx, float cy, float rx, float ry) {
    std::vector<glm::vec2> points(FaceLandmarks::requiredPointCount);
    for (std::size_t m = 0; m < points.size(); ++m) {
        // Each point turns a further 0.381966 radians at 35% of the radii, so the 93 points wind
        // about five and a half times around the centre.
        const float angle = 0.381966f * static_cast<float>(m);
        points[m] = {cx + 0.35f * rx * std::cos(angle), cy + 0.35f * ry * std::sin(angle)};
    }
    return points;
}

void placeHalfEllipseContour(std::vector<glm::vec2>& points, float cx, float cy, float rx, float ry) {
    const auto& contour = RetouchGeometry::faceContourIndices;
    const auto divisor = static_cast<float>(contour.size() - 1);
    for (std::size_t i = 0; i < contour.size(); ++i) {
        const float a = pi - (static_cast<float>(i) / divisor) * pi;
        points[static_cast<std::size_t>(contour[i])] = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
    }
}

void placeForeheadArc(std::vector<glm::vec2>& points, float cx, float cy, float rx, float ry) {
    const auto& forehead = RetouchGeometry::foreheadIndices;
    const auto divisor = static_cast<float>(forehead.size() - 1);
    for (std::size_t i = 0; i < forehead.size(); ++i) {
        const float a = pi - (static_cast<float>(i) / divisor) * pi;
        // sin is positive across the arc and y points down, so the arc bows toward the face: its
        // ends sit at cy - 0.72 ry and its middle at cy - 0.56 ry, below point 71 at cy - 0.78 ry.
        points[static_cast<std::size_t>(forehead[i])] = {cx + 0.88f * rx * std::cos(a),
                                                         (cy - 0.72f * ry) + 0.16f * ry * std::sin(a)};
    }
    points[71] = {cx, cy - 0.78f * ry};
}

} // namespace pallavorn
