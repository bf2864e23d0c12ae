/*
 * Finds the face's region of interest and the patch maps. fixed68ROI averages fixed landmark
 * groups for the jaw sides, the brows and the chin, squares the box about its centre and scales
 * it. patchGeometry turns the square into a uniform scale and shift onto the patch and inverts it;
 * the seed overload chains the two.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include <array>
#include <cmath>

namespace pallavorn::FaceRegressorGeometry {

namespace {

constexpr std::array fixed68LeftX{0, 1, 2, 3};
constexpr std::array fixed68RightX{13, 14, 15, 16};
constexpr std::array fixed68TopY{18, 19, 20, 23, 24, 25}; // the brows
constexpr std::array fixed68BottomY{7, 8, 9};             // the chin

// Axis 0 sums x and axis 1 sums y; indices go unchecked, so the seed count must be verified first.
template <std::size_t N>
float sum(const std::vector<glm::vec2>& points, const std::array<int, N>& indices, int axis) {
    float total = 0;
    for (const int index : indices) {
        total += points[static_cast<std::size_t>(index)][axis];
    }
    return total;
}

bool isFinitePositiveSize(float size) {
    // The 1e-6 floor rejects zero, negative, NaN, infinite and vanishingly small sides alike.
    return std::isfinite(size) && size > 1e-6f;
}

} // namespace

FaceRegressorROI fixed68ROI(const std::vector<glm::vec2>& seed68FramePoints, float scaleFactor) {
    if (seed68FramePoints.size() != seedPointCount) {
        throw FaceRegressorGeometryError::invalidSeedCount(seedPointCount,
                                                           static_cast<std::int64_t>(seed68FramePoints.size()));
    }
    if (!std::isfinite(scaleFactor) || scaleFactor <= 0) {
        throw FaceRegressorGeometryError::invalidScaleFactor(scaleFactor);
    }
    const float leftX = sum(seed68FramePoints, fixed68LeftX, 0) * 0.25f;
    const float rightX = sum(seed68FramePoints, fixed68RightX, 0) * 0.25f;
    const float topY = sum(seed68FramePoints, fixed68TopY, 1) / 6;
    const float bottomY = sum(seed68FramePoints, fixed68BottomY, 1) / 3;

    const float w = rightX - leftX;
    const float h = bottomY - topY;
    if (!isFinitePositiveSize(w) || !isFinitePositiveSize(h)) {
        throw FaceRegressorGeometryError::invalidROI(w, h);
    }

    // Square the box about its centre.
    float side = 0, left = 0, top = 0;
    if (w >= h) {
        side = w;
        left = leftX;
        // The shorter side grows evenly both ways: w 100 and h 80 put top 10 above topY with side
        // 100.
        top = topY + (h - w) * 0.5f;
    } else {
        side = h;
        left = leftX + (w - h) * 0.5f;
        top = topY;
    }
    // Keeps the centre fixed: side 100 at 1.35 gives offset -17.5 and size 135, centre still 50
    // from left.
    const float offset = (1 - scaleFactor) * side * 0.5f;
    const FaceRegressorROI roi{left + offset, top + offset, side * scaleFactor};
    // Scaling can overflow to infinity, so the result is checked again; the error reports the
    // unscaled width and height.
    if (!std::isfinite(roi.x) || !std::isfinite(roi.y) || !isFinitePositiveSize(roi.size)) {
        throw FaceRegressorGeometryError::invalidROI(w, h);
    }
    return roi;
}

FaceRegressorPatchGeometry patchGeometry(const FaceRegressorROI& roi, int patchSize) {
    // Below 2, patchSize - 1 would give a zero scale.
    if (patchSize < 2) {
        throw FaceRegressorGeometryError::invalidPatchSize(patchSize);
    }
    if (!std::isfinite(roi.x) || !std::isfinite(roi.y) || !isFinitePositiveSize(roi.size)) {
        throw FaceRegressorGeometryError::invalidROI(roi.size, roi.size);
    }
    const float g = static_cast<float>(patchSize - 1) / roi.size;
    // roi.x maps to 0 and roi.x + size to patchSize - 1; with size 131 and patchSize 132, g is 1.
    const FaceRegressorAffine2D frameToPatch(g, 0, -roi.x * g, 0, g, -roi.y * g);
    return {roi, frameToPatch, frameToPatch.inverted(1e-12f)};
}

FaceRegressorPatchGeometry patchGeometry(const std::vector<glm::vec2>& seed68FramePoints, float scaleFactor,
                                         int patchSize) {
    return patchGeometry(fixed68ROI(seed68FramePoints, scaleFactor), patchSize);
}

} // namespace pallavorn::FaceRegressorGeometry
