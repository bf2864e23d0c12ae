/*
 * Checks the face regressor's frame-to-patch geometry. fixed68ROI turns 68 seed points and a scale
 * into a square region, and patchGeometry turns that region into a pair of affine maps between
 * frame and patch pixels. FaceRegressorAffine2D applies and inverts those maps. Each bad seed
 * count, scale, region, patch size or singular map is expected to throw a
 * FaceRegressorGeometryError with a specific case and payload, taken with caught.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::FaceRegressorGeometry;

namespace {

// 68 seeds whose jaw sides, brows and chin give the named edges; the other coordinates are 0.
std::vector<glm::vec2> seedsWithEdges(float leftX, float rightX, float topY, float bottomY) {
    // Every other point sits at the origin, so the expected regions only come out right if
    // fixed68ROI reads these particular indices rather than the extremes of all 68 points.
    std::vector<glm::vec2> seeds(68, glm::vec2(0, 0));
    for (const int i : {0, 1, 2, 3}) {
        seeds[i].x = leftX;
    }
    for (const int i : {13, 14, 15, 16}) {
        seeds[i].x = rightX;
    }
    for (const int i : {18, 19, 20, 23, 24, 25}) {
        seeds[i].y = topY;
    }
    for (const int i : {7, 8, 9}) {
        seeds[i].y = bottomY;
    }
    return seeds;
}

} // namespace

TEST(FaceRegressorGeometry, SquaresTheSeedBoxAboutItsCentre) {
    const struct {
        const char* name;
        std::vector<glm::vec2> seeds;
        float scale;
        FaceRegressorROI expected;
    } cases[] = {
        // A tall face keeps its top at the brows and widens symmetrically.
        {"tall", seedsWithEdges(100, 200, 50, 250), 1, {50, 50, 200}},
        // A wide face keeps its left edge and grows up and down equally.
        {"wide", seedsWithEdges(100, 300, 50, 150), 1, {100, 0, 200}},
        // 1.35 grows the side by 17.5 % on every edge.
        {"scaled", seedsWithEdges(100, 200, 50, 250), 1.35f, {15, 15, 270}},
    };
    // For "tall", width 100 and height 200 give a side of 200 about the centre (150, 150), so the
    // corner is (50, 50). "scaled" multiplies that side by 1.35 to 270 about the same centre,
    // which gives (15, 15).
    for (const auto& c : cases) {
        const FaceRegressorROI roi = fixed68ROI(c.seeds, c.scale);
        EXPECT_NEAR(roi.x, c.expected.x, 1e-4) << c.name;
        EXPECT_NEAR(roi.y, c.expected.y, 1e-4) << c.name;
        EXPECT_NEAR(roi.size, c.expected.size, 1e-4) << c.name;
        // xySize packs the corner and the side into one vector in the order x, y, size.
        EXPECT_EQ(roi.xySize(), glm::vec3(roi.x, roi.y, roi.size));
    }
}

TEST(FaceRegressorGeometry, RejectsBadSeedsAndScales) {
    // The payload is the required count followed by the count received.
    EXPECT_EQ(caught<FaceRegressorGeometryError>([] { fixed68ROI(std::vector<glm::vec2>(67), 1.35f); }),
              FaceRegressorGeometryError::invalidSeedCount(68, 67));
    for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(caught<FaceRegressorGeometryError>([&] { fixed68ROI(seedsWithEdges(0, 10, 0, 10), scale); }),
                  FaceRegressorGeometryError::invalidScaleFactor(scale));
    }
    // NaN never equals itself, so this case is matched on its error case and message instead of
    // against invalidScaleFactor(NaN).
    const auto nanScale = caught<FaceRegressorGeometryError>(
        [] { fixed68ROI(seedsWithEdges(0, 10, 0, 10), std::nanf("")); });
    ASSERT_TRUE(nanScale);
    EXPECT_EQ(nanScale->errorCase(), FaceRegressorGeometryErrorCase::invalidScaleFactor);
    EXPECT_EQ(nanScale->description(), "Invalid FaceRegressor ROI scale factor nan.");
}

TEST(FaceRegressorGeometry, DegenerateOrNonFiniteBoxesAreInvalid) {
    // Coinciding jaw points give no width, whatever the scale.
    for (const float scale : {1.0f, 1.35f, 100.0f}) {
        // The payload is the unscaled width and height, 0 and 80, which is why it is the same for
        // every scale.
        EXPECT_EQ(caught<FaceRegressorGeometryError>([&] { fixed68ROI(seedsWithEdges(40, 40, 0, 80), scale); }),
                  FaceRegressorGeometryError::invalidROI(0, 80));
    }
    // Height is bottom minus top, so brows below the chin give -80 and the box is rejected.
    EXPECT_EQ(caught<FaceRegressorGeometryError>([] { fixed68ROI(seedsWithEdges(0, 10, 80, 0), 1); }),
              FaceRegressorGeometryError::invalidROI(10, -80));
    const auto infinite = caught<FaceRegressorGeometryError>(
        [] { fixed68ROI(seedsWithEdges(0, std::numeric_limits<float>::infinity(), 0, 10), 1); });
    ASSERT_TRUE(infinite);
    EXPECT_EQ(infinite->errorCase(), FaceRegressorGeometryErrorCase::invalidROI);
    // A finite box whose scaled side overflows.
    constexpr float side = 1 << 20;
    // 2^20 times 2^120 is 2^140, past the largest float, so the scaled side becomes infinite; the
    // error still reports the unscaled 2^20 by 2^20 box.
    constexpr float hugeScale = 0x1p120f;
    EXPECT_EQ(caught<FaceRegressorGeometryError>([&] { fixed68ROI(seedsWithEdges(0, side, 0, side), hugeScale); }),
              FaceRegressorGeometryError::invalidROI(side, side));
}

TEST(FaceRegressorGeometry, PatchMapsSpanTheRegion) {
    // A side of 262 maps onto 131 patch pixels, a scale of 0.5: the far corner (20 + 262, 30 +
    // 262) lands on (131, 131), and patch (65.5, 65.5) goes back to (20 + 131, 30 + 131).
    const FaceRegressorPatchGeometry geometry = patchGeometry(FaceRegressorROI{20, 30, 262}, patchSize);
    // The top-left corner maps to patch pixel 0 and the far edge to pixel 131.
    EXPECT_EQ(geometry.frameToPatch.transform({20, 30}), glm::vec2(0, 0));
    const glm::vec2 far = geometry.frameToPatch.transform({282, 292});
    EXPECT_NEAR(far.x, 131, 1e-4);
    EXPECT_NEAR(far.y, 131, 1e-4);
    // The patch centre maps back to the region's centre.
    const glm::vec2 centre = geometry.patchToFrame.transform({65.5f, 65.5f});
    EXPECT_NEAR(centre.x, 151, 1e-4);
    EXPECT_NEAR(centre.y, 161, 1e-4);

    // A side of 131 pixels gives a pure translation.
    const FaceRegressorPatchGeometry unit = patchGeometry(FaceRegressorROI{-7.5f, 12, 131}, patchSize);
    // Matrices are written row by row as (a, b, tx, c, d, ty). At unit scale each map only shifts
    // by the corner: (+7.5, -12) into the patch, and the negation back.
    EXPECT_EQ(unit.frameToPatch, FaceRegressorAffine2D(1, 0, 7.5f, 0, 1, -12));
    EXPECT_EQ(unit.patchToFrame, FaceRegressorAffine2D(1, 0, -7.5f, 0, 1, 12));
}

TEST(FaceRegressorGeometry, PatchGeometryRejectsBadInput) {
    EXPECT_EQ(caught<FaceRegressorGeometryError>([] { patchGeometry(FaceRegressorROI{0, 0, 10}, 1); }),
              FaceRegressorGeometryError::invalidPatchSize(1));
    // A side of 1e-7 counts as degenerate even though it is positive and finite.
    EXPECT_EQ(caught<FaceRegressorGeometryError>([] { patchGeometry(FaceRegressorROI{0, 0, 1e-7f}, 132); }),
              FaceRegressorGeometryError::invalidROI(1e-7f, 1e-7f));
    const auto nanCorner =
        caught<FaceRegressorGeometryError>([] { patchGeometry(FaceRegressorROI{std::nanf(""), 0, 10}, 132); });
    // A NaN corner is reported with the side twice as payload, so this error still compares equal.
    EXPECT_EQ(nanCorner, FaceRegressorGeometryError::invalidROI(10, 10));
    // The seed overload stops at the first error.
    EXPECT_EQ(caught<FaceRegressorGeometryError>([] { patchGeometry(std::vector<glm::vec2>(3), 1.35f, 1); }),
              FaceRegressorGeometryError::invalidSeedCount(68, 3));
}

TEST(FaceRegressorAffine2D, InversionUndoesTheMap) {
    // Row by row this is x' = 2x + y + 5 and y' = -x + 3y + 7, with determinant 2*3 - 1*(-1) = 7,
    // far above the 1e-12 epsilon.
    const FaceRegressorAffine2D map(2, 1, 5, -1, 3, 7);
    const FaceRegressorAffine2D inverse = map.inverted(1e-12f);
    for (const glm::vec2 point : {glm::vec2(0, 0), glm::vec2(10, -4), glm::vec2(-3.5f, 100)}) {
        const glm::vec2 back = inverse.transform(map.transform(point));
        EXPECT_NEAR(back.x, point.x, 1e-4);
        EXPECT_NEAR(back.y, point.y, 1e-4);
    }
    // linearTransform drops the translation, so (1, 1) gives (2 + 1, -1 + 3) = (3, 2).
    EXPECT_EQ(map.linearTransform({1, 1}), glm::vec2(3, 2));
    EXPECT_EQ(map.values(), (std::vector<float>{2, 1, 5, -1, 3, 7}));
}

TEST(FaceRegressorAffine2D, DegenerateMapsAreNotInverted) {
    const struct {
        const char* name;
        FaceRegressorAffine2D map;
    } cases[] = {
        {"determinant equal to epsilon", {1e-6f, 0, 0, 0, 1, 0}},
        {"singular", {1, 2, 0, 2, 4, 0}},
        {"nan", {std::nanf(""), 0, 0, 0, 1, 0}},
        {"overflowing determinant", {1e30f, 0, 0, 0, 1e30f, 0}},
    };
    // All four must throw at epsilon 1e-6. A determinant equal to epsilon counts as degenerate,
    // 1*4 - 2*2 is zero, NaN carries into the determinant, and 1e30 squared overflows float to
    // infinity.
    for (const auto& c : cases) {
        EXPECT_EQ(caught<FaceRegressorGeometryError>([&] { c.map.inverted(1e-6f); }),
                  FaceRegressorGeometryError::degenerateAffine())
            << c.name;
    }
}
