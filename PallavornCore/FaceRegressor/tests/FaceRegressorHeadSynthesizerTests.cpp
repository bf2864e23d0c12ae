/*
 * Checks FaceRegressorHeadSynthesizer::synthesize, which keeps the 68 input points in frame pixels
 * and appends derived head points: an arch of forehead points above the face and a ring around
 * each eye. The expected numbers show how both scale with the face box and the eye sizes. Inputs
 * other than exactly 68 points throw.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorHeadSynthesizer.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;
using FaceRegressorHeadSynthesizer::synthesize;

namespace {

// Jaw from x = 0 to 100 with the chin at y = 100, a brow point at y = 20 (the top), the rest at
// (50, 40).
std::vector<glm::vec2> faceSpanning100By80() {
    // Only points 0, 16, 8 and 19 are moved, so the face box is 100 wide and runs from y = 20 to y
    // = 100.
    std::vector<glm::vec2> points(68, glm::vec2(50, 40));
    points[0] = {0, 40};
    points[16] = {100, 40};
    points[8] = {50, 100};
    points[19] = {40, 20};
    return points;
}

// An image-left eye (36-41) centred at (30, 45) spanning width x height.
void placeLeftEye(std::vector<glm::vec2>& points, float width, float height) {
    const glm::vec2 c(30, 45);
    // The corners 36 and 39 set the eye's width, and the lids 37-38 and 40-41 set its height.
    points[36] = c + glm::vec2(-width / 2, 0);
    points[37] = c + glm::vec2(-width / 6, -height / 2);
    points[38] = c + glm::vec2(width / 6, -height / 2);
    points[39] = c + glm::vec2(width / 2, 0);
    points[40] = c + glm::vec2(width / 6, height / 2);
    points[41] = c + glm::vec2(-width / 6, height / 2);
}

} // namespace

TEST(FaceRegressorHeadSynthesizer, KeepsThe68AndArchesTheForeheadAboveTheFace) {
    const auto points = faceSpanning100By80();
    const FaceLandmarks landmarks = synthesize(points);
    EXPECT_EQ(landmarks.coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    EXPECT_EQ(std::vector<glm::vec2>(landmarks.points.begin(), landmarks.points.begin() + 68), points);
    // W = H = 100, centre x 50, top y = 20 - 28.
    const struct {
        std::size_t index;
        glm::vec2 expected;
    } cases[] = {{68, {6, 10}}, {74, {94, 10}}, {71, {50, -8}}, {70, {50 - 44 * 0.5f, -8 + 18 * (1 - 0.8660254f)}}};
    for (const auto& c : cases) {
        EXPECT_NEAR(landmarks.points[c.index].x, c.expected.x, 1e-3f) << c.index;
        EXPECT_NEAR(landmarks.points[c.index].y, c.expected.y, 1e-3f) << c.index;
    }
}

TEST(FaceRegressorHeadSynthesizer, FaceSizeIsAtLeastOnePixelAndAtLeastAsTallAsWide) {
    const struct {
        const char* name;
        float jawWidth, height;
        glm::vec2 expectedLeftEnd; // landmark 68 relative to (centre x, top y)
        float topBelowMinY;
    } cases[] = {
        {"wide", 100, 80, {-44, 18}, 28},
        {"tall", 50, 80, {-22, 14.4f}, 22.4f},
        {"thin", 0.5f, 80, {-0.44f, 14.4f}, 22.4f},
        {"point", 0, 0, {-0.44f, 0.18f}, 0.28f},
    };
    // From these cases, the arch spans 0.44 of the width, drops 0.18 of the height and peaks 0.28
    // of the height above the highest point. "wide" raises its height of 80 to its width of 100;
    // "thin" and "point" raise width and height to one pixel.
    for (const auto& c : cases) {
        std::vector<glm::vec2> points(68, glm::vec2(200, 300));
        points[0] = {200 - c.jawWidth / 2, 300};
        points[16] = {200 + c.jawWidth / 2, 300};
        points[8] = {200, 300 + c.height};
        const FaceLandmarks landmarks = synthesize(points);
        EXPECT_NEAR(landmarks.points[71].y, 300 - c.topBelowMinY, 1e-3f) << c.name;
        EXPECT_NEAR(landmarks.points[68].x - 200, c.expectedLeftEnd.x, 1e-3f) << c.name;
        EXPECT_NEAR(landmarks.points[68].y - landmarks.points[71].y, c.expectedLeftEnd.y, 1e-3f) << c.name;
    }
}

TEST(FaceRegressorHeadSynthesizer, EyeRingsFollowTheEyeSize) {
    const struct {
        float width, height;
        glm::vec2 radii;
    } cases[] = {{10, 2, {2, 1.5f}}, {30, 6, {6, 3}}};
    // The 30 by 6 eye gives radii of a fifth of its width and half its height. The 10 by 2 eye has
    // its vertical radius raised to 1.5.
    for (const auto& c : cases) {
        auto points = faceSpanning100By80();
        placeLeftEye(points, c.width, c.height);
        const FaceLandmarks landmarks = synthesize(points);
        // Landmark 75 lies to the right of the eye centre, 78 about a third of the way round.
        EXPECT_NEAR(landmarks.points[75].x, 30 + c.radii.x, 1e-4f);
        EXPECT_NEAR(landmarks.points[75].y, 45, 1e-4f);
        // Point 78 sits 120° round, with positive angles turning toward larger y.
        EXPECT_NEAR(landmarks.points[78].x, 30 + c.radii.x * -0.5f, 1e-4f);
        EXPECT_NEAR(landmarks.points[78].y, 45 + c.radii.y * 0.8660254f, 1e-4f);
    }
    // The image-right ring sits on points 42-47, here all at (50, 40): minimum radii.
    const FaceLandmarks landmarks = synthesize(faceSpanning100By80());
    EXPECT_NEAR(landmarks.points[84].x, 52, 1e-4f);
    EXPECT_NEAR(landmarks.points[84].y, 40, 1e-4f);
}

TEST(FaceRegressorHeadSynthesizer, NeedsExactly68Points) {
    // Both too few and too many points throw, with the count received as payload.
    EXPECT_EQ(caught<FaceRegressorHeadLandmarkerError>([] { synthesize(std::vector<glm::vec2>(67)); }),
              FaceRegressorHeadLandmarkerError::invalidFirst68Count(67));
    EXPECT_EQ(caught<FaceRegressorHeadLandmarkerError>([] { synthesize(std::vector<glm::vec2>(93)); }),
              FaceRegressorHeadLandmarkerError::invalidFirst68Count(93));
}
