#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace pallavorn::RetouchGeometry {

namespace {

constexpr std::size_t cellCount = static_cast<std::size_t>(perspectiveGridWidth) * perspectiveGridHeight;
constexpr float defaultHalfAngle = 0.5934119f; // 34 degrees: a 68-degree lens

bool isFinite(glm::vec3 point) { return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z); }

struct FaceStatistics {
    glm::vec2 center;
    float size;        // the larger of the face's width (at least 1) and height
    float medianDepth;
    float depthScale;  // half the 5-95 % depth spread, at least 0.001
};

FaceStatistics faceStatistics(const std::vector<glm::vec3>& points) {
    glm::vec2 low(points[0]);
    glm::vec2 high(points[0]);
    glm::vec2 sum(0);
    for (const glm::vec3 point : points) {
        low = glm::vec2(std::min(low.x, point.x), std::min(low.y, point.y));
        high = glm::vec2(std::max(high.x, point.x), std::max(high.y, point.y));
        sum += glm::vec2(point);
    }
    const float count = static_cast<float>(points.size());
    const float width = std::max(high.x - low.x, 1.0f);
    const float height = high.y - low.y;

    std::vector<float> depths(points.size());
    std::ranges::transform(points, depths.begin(), [](glm::vec3 point) { return point.z; });
    std::ranges::sort(depths);
    const float spread = depths[453] - depths[23]; // the 95th and 5th percentiles of 478
    return FaceStatistics{sum / count, std::max(width, height), depths[239], std::max(spread * 0.5f, 0.001f)};
}

// Half the horizontal field of view in radians; values not above 1 degree (or not finite)
// select the built-in lens.
float halfAngle(float fovDegrees) {
    if (!(fovDegrees > 1) || !std::isfinite(fovDegrees)) {
        return defaultHalfAngle;
    }
    return fovDegrees * std::numbers::pi_v<float> / 180 * 0.5f;
}

// The nearest grid index to `position` (halves away from zero), held within `radius` cells
// beyond the grid so that far-off points convert safely and still reach no cell.
int nearestCell(float position, int radius, int cells) {
    const float limit = static_cast<float>(radius + 1);
    return static_cast<int>(std::clamp(std::round(position), -limit, static_cast<float>(cells - 1) + limit));
}

} // namespace

std::optional<PerspectiveField> buildPerspectiveField(const FaceMesh& mesh, int frameWidth, int frameHeight,
                                                      const RetouchSettings& settings) {
    if (!(settings.perspectiveStrength > 0) || mesh.points.size() != FaceMesh::pointCount) {
        return std::nullopt;
    }
    // A frame without area has nothing to warp, and a coordinate that is not finite has no cell.
    if (frameWidth <= 0 || frameHeight <= 0 || !std::ranges::all_of(mesh.points, isFinite)) {
        return std::nullopt;
    }
    const float strength = std::min(settings.perspectiveStrength, 1.0f);
    const float width = static_cast<float>(frameWidth);
    const float height = static_cast<float>(frameHeight);
    const FaceStatistics face = faceStatistics(mesh.points);

    // A face near the lens is magnified by about F / f; the far strength keeps part of that.
    const float focal = width * 0.5f / std::max(std::tan(halfAngle(settings.perspectiveFOVDegrees)), 0.001f);
    const float near = std::min(face.size * 0.9f / focal, 0.55f);
    const float far = (1 - 0.9f * strength) * near;

    const float cellWidth = width / perspectiveGridWidth;
    const float cellHeight = height / perspectiveGridHeight;
    const float sigma = std::min(std::max(cellWidth, 0.1f * face.size), 60.0f);
    const int radiusX = std::max(1, static_cast<int>(std::ceil(3 * sigma / cellWidth)));
    const int radiusY = std::max(1, static_cast<int>(std::ceil(3 * sigma / cellHeight)));
    const float gaussian = 1 / (2 * sigma * sigma);

    std::vector<glm::vec2> sums(cellCount, glm::vec2(0));
    std::vector<float> weights(cellCount, 0);
    std::vector<float> nearest2(cellCount, std::numeric_limits<float>::max());
    for (const glm::vec3 point : mesh.points) {
        const glm::vec2 position(point);
        const float depth = std::clamp((face.medianDepth - point.z) / face.depthScale, -1.5f, 1.5f);
        const float divisor = 1 - far * depth;
        const float scale = (1 - near * depth) / (divisor <= 0.001f ? 0.001f : divisor);
        const float weight = depth >= 0 ? 1.0f : 0.2f;
        const glm::vec2 displacement = weight * (1 - scale) * (position - face.center);

        const int column = nearestCell(position.x / cellWidth - 0.5f, radiusX, perspectiveGridWidth);
        const int row = nearestCell(position.y / cellHeight - 0.5f, radiusY, perspectiveGridHeight);
        const int rowEnd = std::min(perspectiveGridHeight - 1, row + radiusY);
        const int columnEnd = std::min(perspectiveGridWidth - 1, column + radiusX);
        for (int r = std::max(0, row - radiusY); r <= rowEnd; ++r) {
            for (int c = std::max(0, column - radiusX); c <= columnEnd; ++c) {
                const float dx = (static_cast<float>(c) + 0.5f) * cellWidth - position.x;
                const float dy = (static_cast<float>(r) + 0.5f) * cellHeight - position.y;
                const float distance2 = dx * dx + dy * dy;
                const float e = std::exp(-distance2 * gaussian);
                const std::size_t cell = static_cast<std::size_t>(r) * perspectiveGridWidth + static_cast<std::size_t>(c);
                sums[cell] += e * displacement;
                weights[cell] += e;
                nearest2[cell] = std::min(nearest2[cell], distance2);
            }
        }
    }

    PerspectiveField field;
    field.offsets.assign(cellCount, glm::vec2(0));
    for (std::size_t cell = 0; cell < cellCount; ++cell) {
        if (!(weights[cell] > 0.0001f)) {
            continue;
        }
        // Fade out between one and two and a half kernel widths from the nearest mesh point.
        const float t = std::clamp((std::sqrt(nearest2[cell]) - sigma) / (2.5f * sigma - sigma), 0.0f, 1.0f);
        const float falloff = 1 - (3 - 2 * t) * t * t;
        field.offsets[cell] = sums[cell] / weights[cell] * falloff;
    }
    // Coordinates near the float range can still overflow the sums; such a field is no field.
    if (!std::ranges::all_of(field.offsets, [](glm::vec2 o) { return std::isfinite(o.x) && std::isfinite(o.y); })) {
        return std::nullopt;
    }
    return field;
}

} // namespace pallavorn::RetouchGeometry
