/*
 * Checks the 68-point mean face and the seed geometry built on it. The mean shape must be
 * mirror-symmetric under the iBUG pairs. Mirroring points across a frame width either keeps point
 * order or also swaps paired labels. Seeds are the mean shape scaled and moved onto a centre, or
 * onto a box's centre and longer side. Normalized rectangles are converted to frame-pixel boxes,
 * and degenerate or non-finite input is refused with a specific error.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorCanonicalShape.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace pallavorn;
using namespace pallavorn::FaceRegressorSeedGeometry;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Checks size first, so indexing below stays in range, then reports every point outside the
// tolerance.
void expectNear(const std::vector<glm::vec2>& actual, const std::vector<glm::vec2>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "point " << i;
    }
}

} // namespace

TEST(FaceRegressorCanonicalShape, MeanShapeIsMirrorSymmetric) {
    const auto& shape = FaceRegressorCanonicalShape::meanShape68();
    ASSERT_EQ(shape.size(), 68u);
    std::set<int> paired;
    for (const auto& [i, j] : ibug68MirrorPairs) {
        // Paired points must mirror exactly: negated x and equal y, with no tolerance.
        EXPECT_EQ(shape[i].x, -shape[j].x) << i << "/" << j;
        EXPECT_EQ(shape[i].y, shape[j].y) << i << "/" << j;
        paired.insert({i, j});
    }
    for (int i = 0; i < 68; ++i) {
        if (!paired.count(i)) {
            // A point without a partner must sit on the axis at x = 0.
            EXPECT_EQ(shape[i].x, 0) << i;
        }
    }
    // Counts each index once, so 58 paired indices plus 10 on the axis make 68.
    EXPECT_EQ(paired.size() + 10, 68u); // 10 points lie on the axis
    // The shape spans a unit height, so point 8 is at y = 0.5 and point 19 at y = -0.5. Seeds
    // scale these by the face size.
    EXPECT_EQ(shape[8], glm::vec2(0, 0.5f));
    EXPECT_EQ(shape[19].y, -0.5f);
}

TEST(FaceRegressorSeedGeometry, MirroringASymmetricFaceRelabelsItOntoItself) {
    // A mean face centred on the frame's middle column is its own mirror image once relabelled.
    const std::vector<glm::vec2> face = seed68(glm::vec2(639.5f, 300), 200);
    expectNear(mirrorIBUG68Points(face, 1280), face, 1e-3f);
    // Mirroring without relabelling swaps the sides.
    const auto swapped = mirrorPointsX(face, 1280);
    // Without relabelling, point 0 lands where its partner 16 was.
    EXPECT_NEAR(swapped[0].x, face[16].x, 1e-3f);
}

TEST(FaceRegressorSeedGeometry, MirroringTwiceRestoresTheShape) {
    std::vector<glm::vec2> points = seed68(glm::vec2(300, 200), 150);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Adding i % 5 to x breaks the symmetry, so a double mirror that got the pairs wrong would
        // not restore the points.
        points[i].x += static_cast<float>(i % 5); // break the symmetry
    }
    expectNear(mirrorIBUG68Points(mirrorIBUG68Points(points, 1280), 1280), points, 1e-3f);

    points.resize(70, glm::vec2(1, 1));
    // Extra points beyond 68 are dropped rather than refused.
    EXPECT_EQ(mirrorIBUG68Points(points, 1280).size(), 68u);
    // Fewer than 68 points is an error reporting expected and actual counts.
    EXPECT_EQ(caught<FaceRegressorLandmarkerError>([] { mirrorIBUG68Points(std::vector<glm::vec2>(67), 100); }),
              FaceRegressorLandmarkerError::invalidSeedCount(68, 67));
}

TEST(FaceRegressorSeedGeometry, MirrorPointsKeepsOrderAndCount) {
    const auto mirrored = mirrorPointsX({{0, 5}, {1279, 7}, {100.5f, 9}}, 1280);
    // Each x becomes 1279 - x: 0 to 1279, 1279 to 0 and 100.5 to 1178.5, with order kept.
    EXPECT_EQ(mirrored, (std::vector<glm::vec2>{{1279, 5}, {0, 7}, {1178.5f, 9}}));
    EXPECT_TRUE(mirrorPointsX({}, 1280).empty());
}

TEST(FaceRegressorSeedGeometry, SeedsScaleTheMeanShape) {
    const auto seeds = seed68(glm::vec2(100, 50), 2);
    // Size 2 scales point 8's y of 0.5 to 1, so it lands at 50 + 1 = 51. Point 19's y of -0.5
    // gives 49.
    EXPECT_EQ(seeds[8], glm::vec2(100, 51));
    EXPECT_NEAR(seeds[19].x, 100 - 0.52784908f, 1e-5f);
    EXPECT_EQ(seeds[19].y, 49);

    // A box seeds from its centre with its longer side times the box scale.
    const auto fromBox = seed68(FaceRegressorFrameBox{10, 20, 100, 50}, 1.5f);
    // Box centre (10 + 50, 20 + 25) = (60, 45), and its longer side is 100 x 1.5 = 150. Tolerance
    // 0 requires an exact match.
    expectNear(fromBox, seed68(glm::vec2(60, 45), 150), 0);
}

TEST(FaceRegressorSeedGeometry, SeedsRejectUnusableBoxes) {
    const struct {
        glm::vec2 center;
        float size;
    } centres[] = {{{0, 0}, 0}, {{0, 0}, 1e-6f}, {{infinity, 0}, 10}, {{0, 0}, std::nanf("")}};
    for (const auto& c : centres) {
        const auto error = caught<FaceRegressorSeedError>([&] { seed68(c.center, c.size); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), FaceRegressorSeedErrorCase::invalidFrameBox);
    }
    // A negative size is reported as a box with that size for both width and height.
    EXPECT_EQ(caught<FaceRegressorSeedError>([] { seed68(glm::vec2(1, 2), -3); }),
              FaceRegressorSeedError::invalidFrameBox(1, 2, -3, -3));

    for (const float scale : {0.0f, -1.0f, infinity}) {
        // A box scale must be positive and finite, so 0, -1 and infinity are each refused with the
        // scale reported.
        EXPECT_EQ(caught<FaceRegressorSeedError>([&] { seed68(FaceRegressorFrameBox{0, 0, 10, 10}, scale); }),
                  FaceRegressorSeedError::invalidBoxScale(scale));
    }
    EXPECT_EQ(caught<FaceRegressorSeedError>([] { seed68(FaceRegressorFrameBox{1, 2, 0, 10}, 1); }),
              FaceRegressorSeedError::invalidFrameBox(1, 2, 0, 10));
    EXPECT_EQ(caught<FaceRegressorSeedError>([] { seed68(FaceRegressorFrameBox{1, 2, 10, -4}, 1); }),
              FaceRegressorSeedError::invalidFrameBox(1, 2, 10, -4));
}

TEST(FaceRegressorSeedGeometry, NormalizedBoxesTurnIntoFramePixels) {
    // x = 0.25 x 640 = 160 and width = 0.5 x 640 = 320. y is flipped from a bottom-up origin, (1 -
    // 0.5 - 0.25) x 480 = 120, and height = 0.25 x 480 = 120.
    const FaceRegressorFrameBox box = frameBox(vision::NormalizedRect{0.25, 0.5, 0.5, 0.25}, 640, 480);
    EXPECT_EQ(box, (FaceRegressorFrameBox{160, 120, 320, 120}));
    // Centre = (160 + 320/2, 120 + 120/2) = (320, 180).
    EXPECT_EQ(box.center(), glm::vec2(320, 180));
}
