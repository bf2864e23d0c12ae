/*
 * Builds the 93-point landmark layout from 68 frame points. The 68 are copied unchanged. A box
 * found from the face contour and the topmost point sizes an arc of forehead points and an apex. A
 * nine-point ring is then placed around each eye's centroid. Anything other than exactly 68 points
 * is rejected before any work is done.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorHeadSynthesizer.hpp"

#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace pallavorn {

FaceRegressorHeadLandmarkerError FaceRegressorHeadLandmarkerError::invalidFirst68Count(std::int64_t count) {
    return {Case::invalidFirst68Count, {count},
            "Expected 68 filtered FaceRegressor points, got " + std::to_string(count) + "."};
}

namespace FaceRegressorHeadSynthesizer {

namespace {

constexpr float pi = 3.1415925f;

// Plain centroid over the listed points; every index has to lie inside points.
template <std::size_t N>
glm::vec2 average(const std::vector<glm::vec2>& points, const std::array<int, N>& indices) {
    glm::vec2 sum(0, 0);
    for (const int index : indices) {
        sum += points[static_cast<std::size_t>(index)];
    }
    return sum / static_cast<float>(N);
}

// The ring radii of one eye: a fifth of its width and half its height, at least (2, 1.5).
template <std::size_t N>
glm::vec2 eyeLoopSize(const std::vector<glm::vec2>& points, const std::array<int, N>& indices) {
    // Starting from a real point rather than zero keeps the bounds correct when all coordinates
    // are negative.
    glm::vec2 minimum = points[static_cast<std::size_t>(indices[0])];
    glm::vec2 maximum = minimum;
    for (const int index : indices) {
        minimum = glm::min(minimum, points[static_cast<std::size_t>(index)]);
        maximum = glm::max(maximum, points[static_cast<std::size_t>(index)]);
    }
    return {std::max(2.0f, 0.2f * (maximum.x - minimum.x)), std::max(1.5f, 0.5f * (maximum.y - minimum.y))};
}

// Writes nine points at angles k·40°, for k = 0..8, into firstRingIndex..firstRingIndex+8; the two
// calls below fill slots 75–83 and 84–92.
void placeEyeRing(std::vector<glm::vec2>& points, const std::array<int, 6>& eye, std::size_t firstRingIndex) {
    const glm::vec2 centre = average(points, eye);
    const glm::vec2 radii = eyeLoopSize(points, eye);
    for (std::size_t k = 0; k < 9; ++k) {
        const float b = (static_cast<float>(k) / 9) * 2 * pi;
        points[firstRingIndex + k] = centre + glm::vec2(radii.x * std::cos(b), radii.y * std::sin(b));
    }
}

} // namespace

FaceLandmarks synthesize(const std::vector<glm::vec2>& first68) {
    if (first68.size() != 68) {
        throw FaceRegressorHeadLandmarkerError::invalidFirst68Count(static_cast<std::int64_t>(first68.size()));
    }
    std::vector<glm::vec2> points(FaceLandmarks::requiredPointCount, glm::vec2(0, 0));
    std::copy(first68.begin(), first68.end(), points.begin());

    // Horizontal extent and bottom come from the contour points, plus point 0, which seeds the
    // bounds; the top comes from all 68 points.
    float minX = first68[0].x, maxX = first68[0].x, maxY = first68[0].y;
    for (const int index : RetouchGeometry::faceContourIndices) {
        const glm::vec2 jaw = first68[static_cast<std::size_t>(index)];
        minX = std::min(minX, jaw.x);
        maxX = std::max(maxX, jaw.x);
        maxY = std::max(maxY, jaw.y);
    }
    float minY = first68[0].y;
    for (const glm::vec2 point : first68) {
        minY = std::min(minY, point.y);
    }
    const float width = maxX - minX;
    const float height = maxY - minY;
    float faceWidth = 0, faceHeight = 0;
    // The face is at least square: a width of 150 and a height of 120 give 150 x 150, while 120
    // and 150 stay 120 x 150. A width of 1 or less falls back to 1, with the height floored at 1.
    if (width <= 1) {
        faceWidth = 1;
        faceHeight = height <= 1 ? 1 : height;
    } else if (width >= height) {
        faceWidth = width;
        faceHeight = width;
    } else {
        faceWidth = width;
        faceHeight = height;
    }

    const float centreX = (minX + maxX) * 0.5f;
    // The arc apex sits 0.28 face heights above the topmost point, for example 28 px above it for
    // a face 100 px tall.
    const float topY = minY - 0.28f * faceHeight;
    const auto& forehead = RetouchGeometry::foreheadIndices;
    static_assert(RetouchGeometry::foreheadIndices.size() >= 3, "the forehead arc has two ends and points between");
    const float divisor = static_cast<float>(forehead.size() - 1);
    for (std::size_t i = 0; i < forehead.size(); ++i) {
        // The angle runs from pi down to 0, so the arc goes from left to right. Its ends lie at
        // centreX ± 0.44·faceWidth and 0.18·faceHeight below topY, and its middle reaches topY.
        const float a = pi - (static_cast<float>(i) / divisor) * pi;
        points[static_cast<std::size_t>(forehead[i])] = {centreX + 0.44f * faceWidth * std::cos(a),
                                                         topY + 0.18f * faceHeight * (1 - std::sin(a))};
    }
    // Set after the arc, so slot 71 holds the apex whether or not the forehead table lists it.
    points[71] = {centreX, topY};

    placeEyeRing(points, RetouchGeometry::leftEyeIndices, 75);
    placeEyeRing(points, RetouchGeometry::rightEyeIndices, 84);
    return FaceLandmarks(std::move(points), FaceLandmarkCoordinateSpace::framePixels);
}

} // namespace FaceRegressorHeadSynthesizer

} // namespace pallavorn
