/*
 * Tests the 104-point denoiser built on the trajectory filter. It covers how construction
 * validates the template and state counts, how measurement records carry the scaled covariance
 * template, and how updates behave. Points can be filtered directly or in a face's own frame
 * through a shape transform, where motion of the whole face passes through and only changes of
 * shape are smoothed. Wrong counts throw before any state changes, and reset restores the states
 * given at construction.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiser.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace pallavorn;

namespace {

// Zero covariance and unit variances for every point, so only the covariance scale sets each
// measurement's spread.
const std::vector<Shape2DFilterCovarianceRecord> unitTemplate(104, Shape2DFilterCovarianceRecord{0, 1, 1});

FaceRegressorDenoiser unitDenoiser() {
    // The third argument scales the template, so these measurements carry variances of 0.01.
    return FaceRegressorDenoiser(Shape2DFilterParameters::denoiseRegressor, unitTemplate, 0.01f);
}

// 104 distinct local points of a face-sized unit shape.
std::vector<glm::vec2> localShape() {
    // Different frequencies for x and y keep the 104 points apart, all within ±0.5.
    std::vector<glm::vec2> points;
    for (int i = 0; i < 104; ++i) {
        points.emplace_back(std::cos(0.3f * i) * 0.5f, std::sin(0.7f * i) * 0.5f);
    }
    return points;
}

void expectNear(const std::vector<glm::vec2>& actual, const std::vector<glm::vec2>& expected, float tolerance) {
    // ASSERT stops at the first bad point and streams its index, so a failure names the landmark.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i].x, expected[i].x, tolerance) << i;
        ASSERT_NEAR(actual[i].y, expected[i].y, tolerance) << i;
    }
}

} // namespace

TEST(FaceRegressorDenoiser, ConstructionChecksTemplateFirstThenState) {
    // Both inputs are wrong, and the expected error shows that the template count is checked
    // before the state count.
    const auto shortTemplate = std::vector<Shape2DFilterCovarianceRecord>(103);
    const auto shortState = std::vector<Shape2DFilterStateRecord>(5);
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] {
                  FaceRegressorDenoiser(Shape2DFilterParameters::denoiseRegressor, shortTemplate, 1, shortState);
              }),
              FaceRegressorDenoiserError::invalidCovarianceCount(104, 103));
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] {
                  FaceRegressorDenoiser(Shape2DFilterParameters::denoiseRegressor, unitTemplate, 1, shortState);
              }),
              FaceRegressorDenoiserError::invalidPointCount(104, 5));

    const FaceRegressorDenoiser fresh = unitDenoiser();
    // Without initial states, the filter starts from 104 zero records, and those are what reset
    // returns to.
    EXPECT_EQ(fresh.filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
    EXPECT_EQ(fresh.initialStateRecords(), fresh.filter().stateRecords());
}

TEST(FaceRegressorDenoiser, BuildsFromAPayload) {
    Shape2DLinearTrajectoryFilterPayload payload{Shape2DFilterParameters::denoiseRegressorFast, unitTemplate};
    // Record 7 is changed so the check below can tell per-point scaling apart from a value shared
    // by all points.
    payload.covarianceRecords[7] = {0.5f, 2, 3};
    const FaceRegressorDenoiser denoiser(payload, 4);
    EXPECT_EQ(denoiser.filter().parameters(), Shape2DFilterParameters::denoiseRegressorFast);
    EXPECT_EQ(denoiser.covarianceTemplate(), payload.covarianceRecords);
    // Measurements carry the template scaled by the covariance scale.
    const auto records = denoiser.measurementRecords(localShape());
    // With a covariance scale of 4, {0.5, 2, 3} becomes {2, 8, 12}, followed by the point itself.
    EXPECT_EQ(records[7], (Shape2DFilterMeasurementRecord{2, 8, 12, localShape()[7].x, localShape()[7].y}));

    payload.covarianceRecords.pop_back();
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { FaceRegressorDenoiser(payload, 1); }),
              FaceRegressorDenoiserError::invalidCovarianceCount(104, 103));
}

TEST(FaceRegressorDenoiser, FirstUpdateReturnsTheMeasurement) {
    auto denoiser = unitDenoiser();
    const auto result = denoiser.update(localShape());
    // From zero states the first measurement has no history to blend with, so it comes back within
    // 1e-4.
    expectNear(result.filtered104, localShape(), 1e-4f);
    EXPECT_EQ(result.first68, std::vector<glm::vec2>(result.filtered104.begin(), result.filtered104.begin() + 68));
    EXPECT_EQ(result.update.filteredPoints, result.filtered104);
}

// Filtering in the face's own frame: a face that moves, turns and grows without changing shape is
// followed at once.
TEST(FaceRegressorDenoiser, SimilarityMotionPassesThrough) {
    auto denoiser = unitDenoiser();
    FaceRegressorFrameDenoiseResult result;
    std::vector<glm::vec2> frame;
    for (int step = 0; step < 10; ++step) {
        // Ten steps of rotation, growth and translation. In local coordinates every frame has the
        // same shape, so the filter sees no change.
        const float angle = 0.05f * step;
        const float scale = 200 + 10.0f * step;
        const FaceRegressorShapeTransform motion(scale * std::cos(angle), scale * std::sin(angle),
                                                 {300 + 25.0f * step, 200 - 5.0f * step});
        frame.clear();
        for (const glm::vec2 point : localShape()) {
            frame.push_back(motion.localToFrame(point));
        }
        result = denoiser.update(frame, motion);
    }
    // The tolerance is 1e-2 frame pixels, against face scales of 200 to 290.
    expectNear(result.filtered104Frame, frame, 1e-2f);
    EXPECT_EQ(result.first68Frame, std::vector<glm::vec2>(result.filtered104Frame.begin(), result.filtered104Frame.begin() + 68));
    expectNear(result.local.filtered104, localShape(), 1e-4f);
}

TEST(FaceRegressorDenoiser, JitterInTheFaceFrameIsSmoothed) {
    auto denoiser = unitDenoiser();
    const FaceRegressorShapeTransform still(100, 0, {320, 240});
    std::vector<glm::vec2> frame;
    for (const glm::vec2 point : localShape()) {
        frame.push_back(still.localToFrame(point));
    }
    for (int step = 0; step < 20; ++step) {
        // Twenty identical updates build up a long history for every point.
        denoiser.update(frame, still);
    }
    std::vector<glm::vec2> jittered = frame;
    jittered[0] += glm::vec2(0.5f, 0); // half a pixel: small against the template's spread
    // At scale 100, the half-pixel jump is 0.005 in local units.
    const auto result = denoiser.update(jittered, still);
    const float followed = result.filtered104Frame[0].x - frame[0].x;
    EXPECT_GT(followed, 0);
    EXPECT_LT(followed, 0.25f); // less than half the jump
}

TEST(FaceRegressorDenoiser, WrongPointCountsChangeNothing) {
    auto denoiser = unitDenoiser();
    denoiser.update(localShape());
    const auto states = denoiser.filter().stateRecords();
    // 103 points against the expected 104.
    const std::vector<glm::vec2> tooFew(103);
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { denoiser.update(tooFew); }),
              FaceRegressorDenoiserError::invalidPointCount(104, 103));
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { denoiser.update(tooFew, FaceRegressorShapeTransform(1, 0, {0, 0})); }),
              FaceRegressorDenoiserError::invalidPointCount(104, 103));
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { denoiser.measurementRecords(tooFew); }),
              FaceRegressorDenoiserError::invalidPointCount(104, 103));
    // None of the three rejected calls changed the states left by the first update.
    EXPECT_EQ(denoiser.filter().stateRecords(), states);
}

TEST(FaceRegressorDenoiser, ResetReturnsToTheInitialStates) {
    // The initial states are nonzero, so a reset can be told apart from clearing to zeros.
    const std::vector<Shape2DFilterStateRecord> initial(104, Shape2DFilterStateRecord{1, 0, 0, 0.1f, 0.2f, 0, 0});
    FaceRegressorDenoiser denoiser(Shape2DFilterParameters::denoiseRegressor, unitTemplate, 1, initial);
    denoiser.update(localShape());
    EXPECT_NE(denoiser.filter().stateRecords(), initial);
    denoiser.reset();
    EXPECT_EQ(denoiser.filter().stateRecords(), initial);
}
