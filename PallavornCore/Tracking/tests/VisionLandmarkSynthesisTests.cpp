#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Tracking/VisionLandmarkSynthesis.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;
using namespace pallavorn::VisionLandmarkSynthesis;

namespace {

std::vector<glm::vec2> eyePoints(const std::vector<glm::vec2>& loop) {
    std::vector<glm::vec2> points(93, glm::vec2(-1, -1));
    fillEye(points, loop, RetouchGeometry::leftEyeIndices);
    return {points.begin() + 36, points.begin() + 42};
}

} // namespace

TEST(VisionLandmarkSynthesis, EyePointsAreTheLoopsExtremes) {
    // Ties keep the loop's order: the first of the two highest comes first, the last of the two
    // lowest counts as the lowest.
    const std::vector<glm::vec2> loop{{0, 5}, {3, 1}, {6, 5}, {3, 9}, {2, 1}, {4, 9}};
    EXPECT_EQ(eyePoints(loop), (std::vector<glm::vec2>{{0, 5}, {3, 1}, {2, 1}, {6, 5}, {4, 9}, {3, 9}}));
    // A one-point loop repeats it; an empty loop gives the origin.
    EXPECT_EQ(eyePoints({{7, 8}}), std::vector<glm::vec2>(6, glm::vec2(7, 8)));
    EXPECT_EQ(eyePoints({}), std::vector<glm::vec2>(6, glm::vec2(0, 0)));
}

TEST(VisionLandmarkSynthesis, MouthIsAnEllipseSizedByTheLips) {
    const std::vector<glm::vec2> shortOuter{{0, 0}, {100, 0}, {50, 50}}; // too short: ignored
    const std::vector<glm::vec2> inner{{40, 100}, {60, 100}, {60, 110}, {40, 110}};
    std::vector<glm::vec2> points(93);
    fillMouth(points, inner, shortOuter, {0, 0}, 100, 100);
    // Centre (50, 105); extent (20, 10) -> radii (11, 5.5).
    EXPECT_NEAR(points[48].x, 61, 1e-4f);
    EXPECT_NEAR(points[48].y, 105, 1e-4f);
    EXPECT_NEAR(points[61].x, 50 + 0.58f * 11, 1e-4f);
    EXPECT_EQ(points[62], glm::vec2(50, 105 - 0.35f * 5.5f));
    EXPECT_EQ(points[66], glm::vec2(50, 105 + 0.35f * 5.5f));

    // No lips at all: the given centre with the minimum extent (8 x 4).
    fillMouth(points, {}, {}, {10, 20}, 5, 5);
    EXPECT_NEAR(points[48].x, 10 + 8 * 0.55f, 1e-4f);
    EXPECT_EQ(points[66], glm::vec2(10, 20 + 0.35f * 4 * 0.55f));
}

TEST(VisionLandmarkSynthesis, IdentityCalibrationMovesNothing) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < 93; ++i) {
        points.emplace_back(static_cast<float>(i), static_cast<float>(i % 7));
    }
    const auto unchanged = points;
    applyEyeCalibration(points, EyeCalibration::identity, {1, 2}, {30, 4});
    EXPECT_EQ(points, unchanged);
}
