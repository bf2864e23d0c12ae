/*
 * Pins the exact text that each error factory produces and the equality rules of errors. Each case
 * pairs a description built from a factory with the string it must match, and the loop checks
 * every one of them so that one mismatch does not hide the others. The second test shows that
 * errors compare by case and by payload values.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorHeadSynthesizer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorVoting.hpp"
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace pallavorn;

TEST(FaceRegressorErrors, Descriptions) {
    // Floats print in their shortest round-trip text (-1.35, 80.5, 1e+30, nan, -inf), and integer
    // lists print in brackets separated by a comma and a space. Pixel formats print as 0x followed
    // by eight hex digits, so 32 becomes 0x00000020. The landmarker and geometry seed-count errors
    // share their wording, and so do the two invalid patch size errors.
    const struct {
        // Held as std::string so that EXPECT_EQ compares contents rather than pointers.
        std::string description;
        const char* expected;
    } cases[] = {
        {FaceRegressorGeometryError::invalidSeedCount(68, 67).description(),
         "Expected 68 FaceRegressor seed points, got 67."},
        {FaceRegressorGeometryError::invalidScaleFactor(-1.35f).description(),
         "Invalid FaceRegressor ROI scale factor -1.35."},
        {FaceRegressorGeometryError::invalidROI(0, 80.5f).description(),
         "Invalid FaceRegressor Fixed68 ROI width=0 height=80.5."},
        {FaceRegressorGeometryError::invalidPatchSize(1).description(), "Invalid FaceRegressor patch size 1."},
        {FaceRegressorGeometryError::degenerateAffine().description(), "Degenerate FaceRegressor affine transform."},
        {FaceRegressorSeedError::invalidFrameBox(1.5f, 2, 0, std::nanf("")).description(),
         "Invalid FaceRegressor seed box x=1.5 y=2 width=0 height=nan."},
        {FaceRegressorSeedError::invalidBoxScale(0).description(), "Invalid FaceRegressor seed box scale 0."},
        {FaceRegressorLandmarkerError::invalidSeedCount(68, 0).description(),
         "Expected 68 FaceRegressor seed points, got 0."},
        {FaceRegressorPatchSamplerError::invalidPatchSize(-2).description(), "Invalid FaceRegressor patch size -2."},
        {FaceRegressorPatchSamplerError::invalidPixelBufferSize(719, 1280).description(),
         "Invalid FaceRegressor source image size 719x1280."},
        {FaceRegressorPatchSamplerError::unsupportedPixelFormat(0x4c303038).description(),
         "Unsupported FaceRegressor sampler pixel format 0x4c303038."},
        {FaceRegressorPatchSamplerError::unsupportedPixelFormat(32).description(),
         "Unsupported FaceRegressor sampler pixel format 0x00000020."},
        {FaceRegressorPatchSamplerError::invalidSampleCoordinate(1e30f, -0.25f).description(),
         "Invalid FaceRegressor sample coordinate (1e+30, -0.25)."},
        {FaceRegressorPatchSamplerError::missingBaseAddress().description(),
         "PixelBuffer has no CPU-readable base address."},
        {Shape2DLinearTrajectoryFilterError::invalidMeasurementCount(104, 103).description(),
         "Expected 104 Shape2D filter measurement records, got 103."},
        {FaceRegressorDenoiserError::invalidPointCount(104, 5).description(), "Expected 104 FaceRegressor points, got 5."},
        {FaceRegressorDenoiserError::invalidCovarianceCount(104, 0).description(),
         "Expected 104 covariance records, got 0."},
        {FaceRegressorDenoiserError::invalidShapeTransformCount(3).description(),
         "Expected 4 shape transform floats, got 3."},
        {FaceRegressorDenoiserError::invalidShapeTransformFitPointCounts(68, 67).description(),
         "Cannot fit shape transform from 68 canonical points to 67 frame points."},
        {FaceRegressorDenoiserError::invalidShapeTransformFitPoint(12).description(),
         "Cannot fit shape transform because point 12 is not finite."},
        {FaceRegressorDenoiserError::degenerateShapeTransform().description(), "Shape transform scale is degenerate."},
        {FaceRegressorDenoiserError::payloadNotFound().description(),
         "No Shape2DLinearTrajectoryFilter payload was found."},
        {FaceRegressorDenoiserError::invalidVarint().description(), "Invalid Shape2DLinearTrajectoryFilter varint."},
        {FaceRegressorVotingError::invalidGridSize(0, 8).description(), "Invalid FaceRegressor voting grid 0x8."},
        {FaceRegressorVotingError::invalidChannelCount(4).description(),
         "FaceRegressor PerChannel voting expects channels divisible by 3, got 4."},
        {FaceRegressorVotingError::invalidLogitCount(4992, 19968).description(),
         "Expected 4992 FaceRegressor logits, got 19968."},
        {FaceRegressorVotingError::invalidWeightSum(3).description(),
         "Invalid FaceRegressor voting weight sum for landmark 3."},
        {FaceRegressorHeadLandmarkerError::invalidFirst68Count(67).description(),
         "Expected 68 filtered FaceRegressor points, got 67."},
        {FaceRegressorModelRunnerError::invalidPatchCount(17424, 17423).description(),
         "Expected 17424 FaceRegressor patch values, got 17423."},
        {FaceRegressorModelRunnerError::invalidPatchValue(5, -std::numeric_limits<float>::infinity()).description(),
         "Invalid FaceRegressor patch value at 5: -inf."},
        {FaceRegressorModelRunnerError::missingOutput("logits").description(),
         "FaceRegressor model output logits was missing."},
        {FaceRegressorModelRunnerError::invalidOutputType("logits").description(),
         "FaceRegressor model output logits was not an MLMultiArray."},
        {FaceRegressorModelRunnerError::invalidLogitsShape("logits", {2, 4, 8, 312}).description(),
         "FaceRegressor logits output logits has unsupported shape [2, 4, 8, 312]."},
        {FaceRegressorModelRunnerError::invalidScalarOutput("confidence", 2).description(),
         "FaceRegressor scalar output confidence has 2 values."},
        {FaceRegressorModelRunnerError::unsupportedMultiArrayType("ids", "131104").description(),
         "FaceRegressor output ids uses unsupported MLMultiArray type 131104."},
    };
    // EXPECT_EQ rather than ASSERT_EQ keeps checking after a mismatch, so every wrong description
    // is reported.
    for (const auto& c : cases) {
        EXPECT_EQ(c.description, c.expected);
    }
}

TEST(FaceRegressorErrors, EqualByCaseAndPayload) {
    // The same case with the same payload compares equal.
    EXPECT_EQ(FaceRegressorGeometryError::invalidROI(1, 2), FaceRegressorGeometryError::invalidROI(1, 2));
    // The payload is compared in order, so swapping width and height makes the errors differ.
    EXPECT_FALSE(FaceRegressorGeometryError::invalidROI(1, 2) == FaceRegressorGeometryError::invalidROI(2, 1));
    // Different cases differ even when both carry the same number.
    EXPECT_FALSE(FaceRegressorGeometryError::invalidSeedCount(68, 1) == FaceRegressorGeometryError::invalidPatchSize(1));
    // A NaN payload makes an error unequal to itself, because payload floats are compared with ==.
    // Tests of such errors therefore check errorCase() instead, as the sampler tests do.
    const auto withNaN = FaceRegressorGeometryError::invalidScaleFactor(std::nanf(""));
    EXPECT_FALSE(withNaN == withNaN);
}
