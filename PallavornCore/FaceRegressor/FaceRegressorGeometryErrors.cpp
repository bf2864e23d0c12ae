/*
 * Builds the geometry, seed and landmarker errors, each from a case, the values it reports and a
 * message. Floats are written with shortestFloatText, so a scale of 1.35 appears as 1.35 rather
 * than std::to_string's 1.350000.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include "PallavornCore/FaceRegressor/ErrorText.hpp"

namespace pallavorn {

namespace {

// Shared so the geometry and landmarker seed-count errors read alike.
std::string seedCountText(std::int64_t expected, std::int64_t got) {
    return "Expected " + std::to_string(expected) + " FaceRegressor seed points, got " + std::to_string(got) + ".";
}

} // namespace

FaceRegressorGeometryError FaceRegressorGeometryError::invalidSeedCount(std::int64_t expected, std::int64_t got) {
    return {Case::invalidSeedCount, {expected, got}, seedCountText(expected, got)};
}

FaceRegressorGeometryError FaceRegressorGeometryError::invalidScaleFactor(float factor) {
    return {Case::invalidScaleFactor, {factor}, "Invalid FaceRegressor ROI scale factor " + shortestFloatText(factor) + "."};
}

FaceRegressorGeometryError FaceRegressorGeometryError::invalidROI(float width, float height) {
    // invalidROI(0, 12.5) reads "Invalid FaceRegressor Fixed68 ROI width=0 height=12.5."
    return {Case::invalidROI, {width, height},
            "Invalid FaceRegressor Fixed68 ROI width=" + shortestFloatText(width) +
                " height=" + shortestFloatText(height) + "."};
}

FaceRegressorGeometryError FaceRegressorGeometryError::invalidPatchSize(std::int64_t size) {
    // Takes a 64-bit size, so a negative patch size prints as given.
    return {Case::invalidPatchSize, {size}, "Invalid FaceRegressor patch size " + std::to_string(size) + "."};
}

FaceRegressorGeometryError FaceRegressorGeometryError::degenerateAffine() {
    return {Case::degenerateAffine, {}, "Degenerate FaceRegressor affine transform."};
}

FaceRegressorSeedError FaceRegressorSeedError::invalidFrameBox(float x, float y, float width, float height) {
    // The four box values are stored in x, y, width, height order, matching the message.
    return {Case::invalidFrameBox, {x, y, width, height},
            "Invalid FaceRegressor seed box x=" + shortestFloatText(x) + " y=" + shortestFloatText(y) +
                " width=" + shortestFloatText(width) + " height=" + shortestFloatText(height) + "."};
}

FaceRegressorSeedError FaceRegressorSeedError::invalidBoxScale(float scale) {
    return {Case::invalidBoxScale, {scale}, "Invalid FaceRegressor seed box scale " + shortestFloatText(scale) + "."};
}

FaceRegressorLandmarkerError FaceRegressorLandmarkerError::invalidSeedCount(std::int64_t expected, std::int64_t got) {
    // Stores expected then got, the same as the geometry seed-count error.
    return {Case::invalidSeedCount, {expected, got}, seedCountText(expected, got)};
}

} // namespace pallavorn
