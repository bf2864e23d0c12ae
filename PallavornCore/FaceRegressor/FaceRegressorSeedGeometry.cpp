/*
 * Builds 68-point seed shapes for the face regressor and mirrors such shapes horizontally. seed68
 * scales and shifts the canonical mean shape, either from an explicit centre and size or from a
 * pixel face box. The box overload validates the box and passes its centre and longer side to the
 * first overload. frameBox turns a normalised box with a bottom-left origin into the top-left
 * pixel box that seed68 takes. mirrorIBUG68Points reflects x through mirrorPointsX and then swaps
 * indices by the mirror pairs, so left and right landmarks keep their roles.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorCanonicalShape.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace pallavorn::FaceRegressorSeedGeometry {

std::vector<glm::vec2> mirrorPointsX(const std::vector<glm::vec2>& points, int imageWidth) {
    // Widening to 64 bits before subtracting keeps imageWidth - 1 from overflowing int. Width 640
    // gives last column 639, so x = 0 maps to 639 and x = 639 maps to 0.
    const auto lastColumn = static_cast<float>(static_cast<std::int64_t>(imageWidth) - 1);
    std::vector<glm::vec2> mirrored;
    mirrored.reserve(points.size());
    for (const glm::vec2 point : points) {
        mirrored.emplace_back(lastColumn - point.x, point.y);
    }
    return mirrored;
}

std::vector<glm::vec2> mirrorIBUG68Points(const std::vector<glm::vec2>& points, int imageWidth) {
    constexpr std::size_t count = FaceRegressorGeometry::seedPointCount;
    if (points.size() < count) {
        throw FaceRegressorLandmarkerError::invalidSeedCount(static_cast<std::int64_t>(count),
                                                             static_cast<std::int64_t>(points.size()));
    }
    // The permutation starts as the identity, so points in no pair keep their index, and each pair
    // then swaps both ways. Pair {36, 45} makes slot 36 read mirrored point 45, and slot 45 read
    // mirrored point 36.
    std::array<std::size_t, count> permutation{};
    std::iota(permutation.begin(), permutation.end(), std::size_t{0});
    for (const auto& [i, j] : ibug68MirrorPairs) {
        permutation[static_cast<std::size_t>(i)] = static_cast<std::size_t>(j);
        permutation[static_cast<std::size_t>(j)] = static_cast<std::size_t>(i);
    }
    // Only the first 68 points are mirrored, so any points beyond them are dropped from the
    // result.
    const std::vector<glm::vec2> mirrored =
        mirrorPointsX(std::vector<glm::vec2>(points.begin(), points.begin() + count), imageWidth);
    std::vector<glm::vec2> relabelled(count);
    for (std::size_t j = 0; j < count; ++j) {
        relabelled[j] = mirrored[permutation[j]];
    }
    return relabelled;
}

std::vector<glm::vec2> seed68(glm::vec2 center, float size) {
    // The error reuses invalidFrameBox and reports the size as both its width and its height.
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(size) || size <= 1e-6f) {
        throw FaceRegressorSeedError::invalidFrameBox(center.x, center.y, size, size);
    }
    std::vector<glm::vec2> points;
    points.reserve(FaceRegressorGeometry::seedPointCount);
    for (const glm::vec2 point : FaceRegressorCanonicalShape::meanShape68()) {
        // Example: a mean-shape point (0.1, -0.2) with size 200 and centre (320, 240) lands at
        // (340, 200).
        points.push_back(point * size + center);
    }
    return points;
}

std::vector<glm::vec2> seed68(const FaceRegressorFrameBox& box, float boxScale) {
    if (!std::isfinite(boxScale) || boxScale <= 0) {
        throw FaceRegressorSeedError::invalidBoxScale(boxScale);
    }
    const bool finite =
        std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
    // Both sides must exceed 1e-6 even though only the longer one is used, so a wide box of zero
    // height is still rejected.
    if (!finite || box.width <= 1e-6f || box.height <= 1e-6f) {
        throw FaceRegressorSeedError::invalidFrameBox(box.x, box.y, box.width, box.height);
    }
    // A 100 x 80 box at boxScale 1.2 gives size 120 about the box centre.
    return seed68(box.center(), std::max(box.width, box.height) * boxScale);
}

FaceRegressorFrameBox frameBox(const vision::NormalizedRect& box, int frameWidth, int frameHeight) {
    const auto width = static_cast<float>(frameWidth);
    const auto height = static_cast<float>(frameHeight);
    // The y axis flips: normalised maxY 0.75 in a 720-pixel-high frame gives a top edge at 720 *
    // 0.25 = 180 pixels.
    return {width * static_cast<float>(box.minX()), height * (1 - static_cast<float>(box.maxY())),
            width * static_cast<float>(box.width), height * static_cast<float>(box.height)};
}

} // namespace pallavorn::FaceRegressorSeedGeometry
