/*
 * Declares the kinds of denoiser failure and an error type that pairs one kind with numbers and a
 * message. The inherited PayloadError constructors are private, so values are made only through
 * the static factories.
 */
#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

namespace pallavorn {

enum class FaceRegressorDenoiserErrorCase {
    invalidPointCount,
    invalidCovarianceCount,
    invalidShapeTransformCount,
    invalidShapeTransformFitPointCounts,
    invalidShapeTransformFitPoint,
    degenerateShapeTransform,
    payloadNotFound,
    invalidVarint,
};

// Instantiates PayloadError with the case enum, which the factories name as Case.
class FaceRegressorDenoiserError final : public PayloadError<FaceRegressorDenoiserErrorCase> {
public:
    static FaceRegressorDenoiserError invalidPointCount(std::int64_t expected, std::int64_t got);
    static FaceRegressorDenoiserError invalidCovarianceCount(std::int64_t expected, std::int64_t got);
    static FaceRegressorDenoiserError invalidShapeTransformCount(std::int64_t got);
    static FaceRegressorDenoiserError invalidShapeTransformFitPointCounts(std::int64_t canonical, std::int64_t frame);
    static FaceRegressorDenoiserError invalidShapeTransformFitPoint(std::int64_t index);
    static FaceRegressorDenoiserError degenerateShapeTransform();
    static FaceRegressorDenoiserError payloadNotFound();
    static FaceRegressorDenoiserError invalidVarint();

private:
    using PayloadError::PayloadError;
};

} // namespace pallavorn
