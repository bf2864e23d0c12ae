/*
 * Builds each FaceRegressorDenoiserError from its case, the numbers it reports and a readable
 * message; the numbers keep the order the message names them, as {expected, got}.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"

#include <string>

namespace pallavorn {

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidPointCount(std::int64_t expected, std::int64_t got) {
    // invalidPointCount(104, 103) reads "Expected 104 FaceRegressor points, got 103."
    return {Case::invalidPointCount, {expected, got},
            "Expected " + std::to_string(expected) + " FaceRegressor points, got " + std::to_string(got) + "."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidCovarianceCount(std::int64_t expected, std::int64_t got) {
    return {Case::invalidCovarianceCount, {expected, got},
            "Expected " + std::to_string(expected) + " covariance records, got " + std::to_string(got) + "."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidShapeTransformCount(std::int64_t got) {
    // The expected 4 appears only in the message; the numbers hold just the count received.
    return {Case::invalidShapeTransformCount, {got},
            "Expected 4 shape transform floats, got " + std::to_string(got) + "."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidShapeTransformFitPointCounts(std::int64_t canonical,
                                                                                           std::int64_t frame) {
    // The canonical count comes first in both the numbers and the message.
    return {Case::invalidShapeTransformFitPointCounts, {canonical, frame},
            "Cannot fit shape transform from " + std::to_string(canonical) + " canonical points to " +
                std::to_string(frame) + " frame points."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidShapeTransformFitPoint(std::int64_t index) {
    // The index reported is the one passed in; which point fails is decided by the caller.
    return {Case::invalidShapeTransformFitPoint, {index},
            "Cannot fit shape transform because point " + std::to_string(index) + " is not finite."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::degenerateShapeTransform() {
    // Errors without numbers pass an empty list.
    return {Case::degenerateShapeTransform, {}, "Shape transform scale is degenerate."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::payloadNotFound() {
    return {Case::payloadNotFound, {}, "No Shape2DLinearTrajectoryFilter payload was found."};
}

FaceRegressorDenoiserError FaceRegressorDenoiserError::invalidVarint() {
    return {Case::invalidVarint, {}, "Invalid Shape2DLinearTrajectoryFilter varint."};
}

} // namespace pallavorn
