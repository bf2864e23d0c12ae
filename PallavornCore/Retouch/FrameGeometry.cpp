#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace pallavorn::RetouchGeometry {

namespace {

constexpr glm::vec2 cropSize(cropWidth, cropHeight);
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A landmark the set does not hold reads as not a number, so a short set gives a geometry that
// covers nothing instead of reading past the points.
glm::vec2 pointAt(const std::vector<glm::vec2>& points, int index) {
    return static_cast<std::size_t>(index) < points.size() ? points[static_cast<std::size_t>(index)]
                                                             : glm::vec2(notANumber);
}

glm::vec2 meanOf(const std::vector<glm::vec2>& points, std::span<const int> indices) {
    glm::vec2 sum(0);
    for (const int index : indices) {
        sum += pointAt(points, index);
    }
    return sum / static_cast<float>(indices.size());
}

// The points at `indices` that the set holds, in table order.
std::vector<glm::vec2> pointsAt(const std::vector<glm::vec2>& points, std::span<const int> indices) {
    std::vector<glm::vec2> selected;
    selected.reserve(indices.size());
    for (const int index : indices) {
        if (static_cast<std::size_t>(index) < points.size()) {
            selected.push_back(points[static_cast<std::size_t>(index)]);
        }
    }
    return selected;
}

// The rotation plus uniform scale that carries eyeLeft to cropLeft and eyeRight to cropRight.
Matrix2x3 similarityFit(glm::vec2 eyeLeft, glm::vec2 eyeRight, glm::vec2 cropLeft, glm::vec2 cropRight) {
    const glm::vec2 d = eyeRight - eyeLeft;
    const glm::vec2 c = cropRight - cropLeft;
    const float n = std::max(d.x * d.x + d.y * d.y, 1e-6f);
    const float p = (d.x * c.x + d.y * c.y) / n;
    const float q = (d.x * c.y - d.y * c.x) / n;
    const glm::vec2 t = cropLeft - glm::vec2(p * eyeLeft.x - q * eyeLeft.y, q * eyeLeft.x + p * eyeLeft.y);
    return Matrix2x3{glm::vec3(p, -q, t.x), glm::vec3(q, p, t.y)};
}

// The frame span [floor(low) - 2, ceil(high) + 2] cut to [0, frameExtent], as origin and length.
// The origin is not cut at the far edge (a crop beyond it keeps its origin there with length 0)
// but saturates at the 32-bit limit, which the pipeline's diagnostics need.
std::pair<std::int64_t, std::int64_t> clampedSpan(float low, float high, int frameExtent) {
    constexpr double originLimit = std::numeric_limits<std::int32_t>::max();
    const double start = std::clamp(std::floor(static_cast<double>(low)) - 2, 0.0, originLimit);
    const double end = std::min(std::ceil(static_cast<double>(high)) + 2, static_cast<double>(frameExtent));
    return {static_cast<std::int64_t>(start), static_cast<std::int64_t>(std::max(end - start, 0.0))};
}

PixelRect cropBoundsInFrame(const Matrix2x3& frameFromCrop, int frameWidth, int frameHeight) {
    const std::array<glm::vec2, 4> corners{
        frameFromCrop.apply({0, 0}),
        frameFromCrop.apply({cropWidth, 0}),
        frameFromCrop.apply({0, cropHeight}),
        frameFromCrop.apply({cropWidth, cropHeight}),
    };
    // Landmarks that are not numbers place the crop nowhere: it covers no part of the frame.
    if (std::ranges::any_of(corners, [](glm::vec2 corner) { return std::isnan(corner.x) || std::isnan(corner.y); })) {
        return PixelRect{};
    }
    glm::vec2 low = corners[0];
    glm::vec2 high = corners[0];
    for (const glm::vec2 corner : corners) {
        low = glm::vec2(std::min(low.x, corner.x), std::min(low.y, corner.y));
        high = glm::vec2(std::max(high.x, corner.x), std::max(high.y, corner.y));
    }
    const auto [x, width] = clampedSpan(low.x, high.x, frameWidth);
    const auto [y, height] = clampedSpan(low.y, high.y, frameHeight);
    return PixelRect{x, y, width, height};
}

// One frame pixel's four diagonal neighbour steps, scaled by the frame size, in crop pixels.
std::array<glm::vec2, 4> eyeSharpenOffsets(const Matrix2x3& cropFromFrame, int frameWidth, int frameHeight) {
    const float width = static_cast<float>(frameWidth);
    const float height = static_cast<float>(frameHeight);
    const float sx = width * width / std::max(height, 1.0f) / 1280;
    const float sy = height / 1280;
    return {
        cropFromFrame.applyLinear({-sx, -sy}),
        cropFromFrame.applyLinear({sx, -sy}),
        cropFromFrame.applyLinear({-sx, sy}),
        cropFromFrame.applyLinear({sx, sy}),
    };
}

} // namespace

FrameGeometry buildFrameGeometry(const FaceLandmarks& landmarks, int frameWidth, int frameHeight,
                                 const std::optional<CropEyePair>& cropEyeOverride) {
    const std::vector<glm::vec2> framePoints = landmarks.framePoints(frameWidth, frameHeight);
    const CropEyePair eyes = cropEyeOverride.value_or(
        CropEyePair{meanOf(framePoints, leftEyeIndices), meanOf(framePoints, rightEyeIndices)});

    FrameGeometry geometry;
    geometry.cropFromFrame = similarityFit(eyes.left, eyes.right, cropEyeLeft * cropSize, cropEyeRight * cropSize);
    geometry.frameFromCrop = geometry.cropFromFrame.inverted();
    geometry.cropPoints.reserve(framePoints.size());
    for (const glm::vec2 point : framePoints) {
        geometry.cropPoints.push_back(geometry.cropFromFrame.apply(point));
    }
    const std::vector<glm::vec2>& crop = geometry.cropPoints;
    geometry.roi = cropBoundsInFrame(geometry.frameFromCrop, frameWidth, frameHeight);

    const glm::vec2 upperLip = pointAt(crop, 62);
    const glm::vec2 lowerLip = pointAt(crop, 66);
    geometry.mouthCenter = (upperLip + lowerLip) * 0.5f;
    for (const glm::vec2 point : landmarks.frameInnerLips(frameWidth, frameHeight)) {
        geometry.innerLipContour.push_back(geometry.cropFromFrame.apply(point));
    }
    const float gap = glm::length(upperLip - lowerLip);
    const float halfFace = std::abs(pointAt(crop, 71).y - pointAt(crop, 8).y) * 0.5f;
    const float ratio = gap / std::max(halfFace, 1.0f);
    geometry.mouthOpen = ratio >= mouthOpenThreshold; // false for a ratio that is not a number

    geometry.sharpenOffsets = eyeSharpenOffsets(geometry.cropFromFrame, frameWidth, frameHeight);
    geometry.ovalPolygon = convexHull(pointsAt(crop, skinMaskOutlineIndices));
    geometry.mouthPolygon = convexHull(pointsAt(crop, activeMouthIndices));
    geometry.eyeTriangles = eyeMeshTriangles(crop);
    geometry.skinMeshTriangles = skinMeshTriangles(crop);
    geometry.faceMaskTriangles = faceMaskTriangles(crop);
    return geometry;
}

} // namespace pallavorn::RetouchGeometry
