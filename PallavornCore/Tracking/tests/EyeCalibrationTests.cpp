/*
 * Checks EyeCalibration::apply on a pair of eye points: identity returns them unchanged; fitted
 * makes a 100-pixel eye line about 103.4 long, turns it about -0.59 degrees and moves its midpoint
 * towards the left eye.
 */
#include "PallavornCore/Tracking/EyeCalibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace pallavorn;

TEST(EyeCalibration, IdentityKeepsThePair) {
    const auto [left, right] = EyeCalibration::identity.apply({100, 100}, {200, 100});
    EXPECT_NEAR(left.x, 100, 1e-4);
    EXPECT_NEAR(left.y, 100, 1e-4);
    EXPECT_NEAR(right.x, 200, 1e-4);
    EXPECT_NEAR(right.y, 100, 1e-4);
}

TEST(EyeCalibration, FittedScalesTurnsAndShiftsTheEyeLine) {
    const auto [left, right] = EyeCalibration::fitted.apply({100, 100}, {200, 100});
    const glm::vec2 line = right - left;
    EXPECT_NEAR(std::hypot(line.x, line.y), 103.398, 1e-3);
    EXPECT_NEAR(std::atan2(line.y, line.x) * 180 / std::numbers::pi, -0.58979, 1e-4);
    const glm::vec2 mid = (left + right) * 0.5f;
    EXPECT_NEAR(mid.x, 150 - 2.229, 1e-3); // towards the left eye
    EXPECT_NEAR(mid.y, 100 + 0.078, 1e-3); // along (-u.y, u.x), downwards here
}

// A zero-length eye line has no direction, yet both calibrations must return the shared point
// itself.
TEST(EyeCalibration, CoincidingEyesStayFinite) {
    for (const auto& calibration : {EyeCalibration::identity, EyeCalibration::fitted}) {
        const auto [left, right] = calibration.apply({50, 60}, {50, 60});
        EXPECT_NEAR(left.x, 50, 1e-4);
        EXPECT_NEAR(left.y, 60, 1e-4);
        EXPECT_NEAR(right.x, 50, 1e-4);
        EXPECT_NEAR(right.y, 60, 1e-4);
    }
}
