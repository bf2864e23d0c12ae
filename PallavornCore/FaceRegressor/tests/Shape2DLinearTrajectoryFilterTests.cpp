/*
 * Checks Shape2DLinearTrajectoryFilter, which keeps one state record per point. updatePoint scores
 * a measurement against the state's prediction by Mahalanobis distance under the measurement
 * covariance, optionally blended with a global distance. It maps that distance to a weight alpha,
 * held between 0.05 and 0.99 in these tests, and returns the new state and filtered point. update
 * does this for every point and refuses a measurement count that differs from the state count
 * without touching the states; reset replaces the states outright.
 */
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilter.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace pallavorn;

namespace {

Shape2DFilterMeasurementRecord measurement(glm::vec2 point, float varianceX = 1, float varianceY = 1,
                                           float covarianceXY = 0) {
    // The record stores the covariance first, then the two variances, then x and y. Unit variances
    // make the distance the plain squared Euclidean distance.
    return {covarianceXY, varianceX, varianceY, point.x, point.y};
}

Shape2DLinearTrajectoryFilter singlePointFilter(const Shape2DFilterParameters& parameters) {
    // A single point that starts from the all-zero state.
    return Shape2DLinearTrajectoryFilter(parameters, {Shape2DFilterStateRecord::zero});
}

} // namespace

TEST(Shape2DLinearTrajectoryFilter, FirstUpdateOfAZeroStateReturnsTheMeasurement) {
    // With unit variances the distance is 10² + 20² = 500. By the alpha formula the blend test
    // checks, exp(-500 * 0.14²) ≈ 5.5e-5, so alpha sits at its 0.05 floor, while the filtered
    // point still equals the measurement.
    const auto update = Shape2DLinearTrajectoryFilter::updatePoint(
        Shape2DFilterStateRecord::zero, measurement({10, 20}), Shape2DFilterParameters::denoiseRegressor, 0);
    EXPECT_FLOAT_EQ(update.distance, 500); // the prediction of a zero state is (0, 0)
    EXPECT_NEAR(update.alpha, 0.05f, 1e-6f);
    EXPECT_EQ(update.state, (Shape2DFilterStateRecord{1, 0, 0, 10, 20, 0, 0}));
    EXPECT_NEAR(update.filteredPoint.x, 10, 1e-4f);
    EXPECT_NEAR(update.filteredPoint.y, 20, 1e-4f);
    // values() lists the seven state fields in declaration order.
    EXPECT_EQ(update.state.values(), (std::vector<float>{1, 0, 0, 10, 20, 0, 0}));
}

TEST(Shape2DLinearTrajectoryFilter, DistanceIsMahalanobisUnderTheMeasurementCovariance) {
    // From a zero state the residual is the measurement itself.
    const struct {
        glm::vec2 residual;
        float varianceX, varianceY, covarianceXY;
        float distance; // r' inverse(covariance) r
    } cases[] = {
        {{2, 0}, 4, 1, 0, 1},   {{0, 2}, 4, 1, 0, 4},    {{1, 2}, 3, 2, 1, 2},
        {{1, 2}, 3, 2, -1, 3.6f}, {{2, 1}, 2, 3, 1, 2},  {{3, -1}, 1, 1, 0, 10},
    };
    // Worked case: r = (1, 2) with covariance [[3, 1], [1, 2]] has determinant 5 and inverse [[2,
    // -1], [-1, 3]] / 5, so r' inverse r = (2 - 4 + 12) / 5 = 2. Flipping the sign of the
    // covariance gives (2 + 4 + 12) / 5 = 3.6.
    for (const auto& c : cases) {
        const auto update = Shape2DLinearTrajectoryFilter::updatePoint(
            Shape2DFilterStateRecord::zero, measurement(c.residual, c.varianceX, c.varianceY, c.covarianceXY),
            Shape2DFilterParameters::denoiseRegressor, 0);
        EXPECT_NEAR(update.distance, c.distance, 1e-4f) << c.residual.x << "," << c.residual.y << " cov "
                                                        << c.covarianceXY;
    }
}

TEST(Shape2DLinearTrajectoryFilter, GlobalDistanceBlendReplacesTheOwnDistance) {
    Shape2DFilterParameters parameters = Shape2DFilterParameters::denoiseRegressor;
    // A blend of 1 uses the global distance passed as the last argument in place of the point's
    // own distance of 500.
    parameters.globalDistanceBlend = 1;
    const auto update =
        Shape2DLinearTrajectoryFilter::updatePoint(Shape2DFilterStateRecord::zero, measurement({10, 20}), parameters, 7);
    EXPECT_FLOAT_EQ(update.distance, 7);
    EXPECT_FLOAT_EQ(update.alpha, std::exp(-7 * 0.14f * 0.14f));
}

TEST(Shape2DLinearTrajectoryFilter, AStillPointConvergesWithLongMemory) {
    auto filter = singlePointFilter(Shape2DFilterParameters::denoiseRegressor);
    Shape2DFilterUpdate update;
    for (int frame = 0; frame < 200; ++frame) {
        // After 200 identical frames the distance is 0, so alpha stops at its 0.99 ceiling, since
        // exp(0) = 1 lies above it.
        update = filter.update({measurement({42, -7})}, 0);
    }
    EXPECT_NEAR(update.filteredPoints[0].x, 42, 1e-3f);
    EXPECT_NEAR(update.filteredPoints[0].y, -7, 1e-3f);
    EXPECT_NEAR(update.distances[0], 0, 1e-4f);
    EXPECT_FLOAT_EQ(update.alphas[0], 0.99f);
}

// The line through the track is read at age 1, not at the newest measurement: a point moving at
// constant speed is reported where it was one frame earlier.
TEST(Shape2DLinearTrajectoryFilter, LinearMotionIsReportedOneFrameBehind) {
    auto filter = singlePointFilter(Shape2DFilterParameters::denoiseRegressor);
    Shape2DFilterUpdate update;
    for (int frame = 0; frame <= 30; ++frame) {
        update = filter.update({measurement({5.0f * frame, 100 - 2.0f * frame})}, 0);
    }
    // After frame 30 the output is the frame-29 position, (145, 42). The two frames of motion
    // between the new measurement and the old line at age 1, (10, -4), give 10² + 4² = 116 under
    // unit variances.
    EXPECT_NEAR(update.filteredPoints[0].x, 5.0f * 29, 0.05f);
    EXPECT_NEAR(update.filteredPoints[0].y, 100 - 2.0f * 29, 0.05f);
    // The distance compares the new measurement with the old line at age 1: two frames apart.
    EXPECT_NEAR(update.distances[0], 10 * 10 + 4 * 4, 0.5f);
}

TEST(Shape2DLinearTrajectoryFilter, AlphaStaysWithinItsMargins) {
    auto filter = singlePointFilter(Shape2DFilterParameters::denoiseRegressorFast);
    // Jumps of 1000 and of a million still keep alpha inside its margins with the fast parameters;
    // the 1e-6 allows for float rounding at the 0.05 floor.
    for (const glm::vec2 point : {glm::vec2(0, 0), glm::vec2(1000, 0), glm::vec2(1000, 0.5f), glm::vec2(-1e6f, 3)}) {
        const auto update = filter.update({measurement(point)}, 0);
        EXPECT_GE(update.alphas[0], 0.05f - 1e-6f);
        EXPECT_LE(update.alphas[0], 0.99f);
    }
}

TEST(Shape2DLinearTrajectoryFilter, MeasurementCountMustMatchTheStates) {
    Shape2DLinearTrajectoryFilter filter(Shape2DFilterParameters::denoiseRegressor,
                                         std::vector<Shape2DFilterStateRecord>(104, Shape2DFilterStateRecord{1, 0, 0, 3, 4, 0, 0}));
    const auto before = filter.stateRecords();
    EXPECT_EQ(caught<Shape2DLinearTrajectoryFilterError>(
                  [&] { filter.update(std::vector<Shape2DFilterMeasurementRecord>(103, measurement({1, 1})), 0); }),
              Shape2DLinearTrajectoryFilterError::invalidMeasurementCount(104, 103));
    // The count mismatch throws before any state changes.
    EXPECT_EQ(filter.stateRecords(), before);

    Shape2DLinearTrajectoryFilter empty(Shape2DFilterParameters::denoiseRegressor, {});
    // An empty filter fed no measurements returns an empty update rather than throwing.
    EXPECT_EQ(empty.update({}, 0), Shape2DFilterUpdate{});
}

TEST(Shape2DLinearTrajectoryFilter, ResetReplacesTheStates) {
    auto filter = singlePointFilter(Shape2DFilterParameters::denoiseRegressor);
    filter.update({measurement({1, 2})}, 0);
    // reset may change the number of points, here from one to two, and drops the state the earlier
    // update built.
    filter.reset({Shape2DFilterStateRecord{2, 1, 1, 0, 0, 0, 0}, Shape2DFilterStateRecord::zero});
    EXPECT_EQ(filter.stateRecords().size(), 2u);
    EXPECT_EQ(filter.stateRecords()[0], (Shape2DFilterStateRecord{2, 1, 1, 0, 0, 0, 0}));
}
