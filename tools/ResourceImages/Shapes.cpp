/*
 * Measures points against outlines taken from the face template, in crop pixels. templatePolygon
 * scales the template's normalised landmark coordinates to a 320 by 512 crop. signedDistanceInside
 * combines the nearest distance to any closed edge with an even-odd inside test to give a signed
 * distance, while distanceToPolyline measures against open segments only. smoothstep turns such
 * distances into soft weights from 0 to 1.
 */
#include "tools/ResourceImages/Shapes.hpp"

#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Retouch/SegmentDistance.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <limits>

namespace resource_images {

namespace {

// Even-odd ray test: each edge crossed by a ray from the point toward +x flips the result. The
// strict comparison on y counts a vertex shared by two edges once, and it makes b.y - a.y non-zero
// wherever the division runs.
bool contains(const Polygon& polygon, glm::vec2 point) {
    bool inside = false;
    // j trails i, so the first pass pairs the last point with the first and closes the outline.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const glm::vec2 a = polygon[i];
        const glm::vec2 b = polygon[j];
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

} // namespace

// For an empty polygon no edge is measured and contains is false, so the result is the negated
// float maximum.
float signedDistanceInside(const Polygon& polygon, glm::vec2 point) {
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        nearest = std::min(nearest, pallavorn::distanceToSegment(point, polygon[j], polygon[i]));
    }
    return contains(polygon, point) ? nearest : -nearest;
}

// Only consecutive points are joined, so the last point is not linked back to the first. With
// fewer than two points the result stays at the float maximum.
float distanceToPolyline(const Polygon& polyline, glm::vec2 point) {
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        nearest = std::min(nearest, pallavorn::distanceToSegment(point, polyline[i - 1], polyline[i]));
    }
    return nearest;
}

// Every index must lie within skinWarpMaskCoords. For example, the coordinate (0.5, 0.25) becomes
// the crop point (160, 128).
Polygon templatePolygon(std::span<const int> indices) {
    Polygon polygon;
    for (const int index : indices) {
        const glm::vec2 point = pallavorn::RetouchGeometry::skinWarpMaskCoords[static_cast<std::size_t>(index)];
        polygon.emplace_back(point.x * 320.0f, point.y * 512.0f);
    }
    return polygon;
}

// Cubic ramp that is 0 at or below edge0 and 1 at or above edge1. For example, smoothstep(0, 16,
// 8) gives t = 0.5 and 0.25 * (3 - 1) = 0.5.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace resource_images
