/*
 * Declares the error types for the regressor's geometry, seeding and landmarking steps, each a
 * PayloadError over its own case enum. Their inherited constructors are private, so values can
 * only come from the static factories, whose arguments carry the offending numbers.
 */
#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

namespace pallavorn {

enum class FaceRegressorGeometryErrorCase { invalidSeedCount, invalidScaleFactor, invalidROI, invalidPatchSize, degenerateAffine };

// Each factory sets one case of the enum above; degenerateAffine is the case thrown by
// FaceRegressorAffine2D::inverted.
class FaceRegressorGeometryError final : public PayloadError<FaceRegressorGeometryErrorCase> {
public:
    static FaceRegressorGeometryError invalidSeedCount(std::int64_t expected, std::int64_t got);
    static FaceRegressorGeometryError invalidScaleFactor(float factor);
    static FaceRegressorGeometryError invalidROI(float width, float height);
    static FaceRegressorGeometryError invalidPatchSize(std::int64_t size);
    static FaceRegressorGeometryError degenerateAffine();

private:
    using PayloadError::PayloadError;
};

enum class FaceRegressorSeedErrorCase { invalidFrameBox, invalidBoxScale };

class FaceRegressorSeedError final : public PayloadError<FaceRegressorSeedErrorCase> {
public:
    static FaceRegressorSeedError invalidFrameBox(float x, float y, float width, float height);
    static FaceRegressorSeedError invalidBoxScale(float scale);

private:
    using PayloadError::PayloadError;
};

enum class FaceRegressorLandmarkerErrorCase { invalidSeedCount };

class FaceRegressorLandmarkerError final : public PayloadError<FaceRegressorLandmarkerErrorCase> {
public:
    static FaceRegressorLandmarkerError invalidSeedCount(std::int64_t expected, std::int64_t got);

private:
    using PayloadError::PayloadError;
};

} // namespace pallavorn
