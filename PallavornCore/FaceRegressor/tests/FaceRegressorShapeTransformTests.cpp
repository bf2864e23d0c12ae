/*
 * Checks a 2D similarity transform stored as a scale-times-cosine term, a scale-times-sine term
 * and a translation. fit solves for it from matched local and frame point lists, here the 68-point
 * mean shape and its image under a known transform. It throws FaceRegressorDenoiserError on
 * mismatched counts, non-finite frame points, or a scale that collapses or overflows. localToFrame
 * and frameToLocal are checked as inverses, and the four-float constructor is checked against the
 * three-argument one.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorCanonicalShape.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorShapeTransform.hpp"

#include "ErrorExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;

namespace {

const std::vector<glm::vec2>& canonical() {
    return FaceRegressorCanonicalShape::meanShape68();
}

// Applies localToFrame to each point in order, so mapped(canonical(), t) is the exact frame shape
// that fit should invert.
std::vector<glm::vec2> mapped(const std::vector<glm::vec2>& points, const FaceRegressorShapeTransform& transform) {
    std::vector<glm::vec2> result;
    for (const glm::vec2 point : points) {
        result.push_back(transform.localToFrame(point));
    }
    return result;
}

} // namespace

TEST(FaceRegressorShapeTransform, FitRecoversASimilarity) {
    // Scaled by 2, turned by 90 degrees, shifted by (5, 7).
    const FaceRegressorShapeTransform truth(0, 2, {5, 7});
    // Fitting the mean shape to its own exact image must give back the parameters it was made
    // with.
    const auto fitted = FaceRegressorShapeTransform::fit(canonical(), mapped(canonical(), truth));
    EXPECT_NEAR(fitted.scaleCos(), 0, 1e-6f);
    EXPECT_NEAR(fitted.scaleSin(), 2, 1e-6f);
    EXPECT_NEAR(fitted.translation().x, 5, 1e-5f);
    EXPECT_NEAR(fitted.translation().y, 7, 1e-5f);

    // A mirrored shape has no reflection-free fit but still gets its best similarity.
    std::vector<glm::vec2> mirrored = canonical();
    for (auto& point : mirrored) {
        point.y = -point.y;
    }
    // Only the absence of a throw is checked; the values fitted to a reflection are not pinned
    // down.
    EXPECT_NO_THROW(FaceRegressorShapeTransform::fit(canonical(), mirrored));
}

TEST(FaceRegressorShapeTransform, FitRejectsUnusablePoints) {
    // The error carries the local count first and the frame count second: 68 local points against
    // 67 frame points.
    EXPECT_EQ(caught<FaceRegressorDenoiserError>(
                  [] { FaceRegressorShapeTransform::fit(canonical(), std::vector<glm::vec2>(67)); }),
              FaceRegressorDenoiserError::invalidShapeTransformFitPointCounts(68, 67));
    // Two empty lists match in count, yet they are still rejected as a count error rather than as
    // degenerate.
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([] { FaceRegressorShapeTransform::fit({}, {}); }),
              FaceRegressorDenoiserError::invalidShapeTransformFitPointCounts(0, 0));

    auto frame = canonical();
    // Point 3 is infinite and point 9 is NaN; the error names index 3, the lower of the two bad
    // frame points.
    frame[3].y = std::numeric_limits<float>::infinity();
    frame[9].x = std::nanf("");
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { FaceRegressorShapeTransform::fit(canonical(), frame); }),
              FaceRegressorDenoiserError::invalidShapeTransformFitPoint(3));

    // Sixty-eight copies of one point have no spread, so used as the local shape no scale can be
    // solved and fit reports a degenerate transform.
    const std::vector<glm::vec2> collapsed(68, glm::vec2(0.25f, 0.5f));
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { FaceRegressorShapeTransform::fit(collapsed, canonical()); }),
              FaceRegressorDenoiserError::degenerateShapeTransform());
    // All frame points on one spot: scale 0.
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { FaceRegressorShapeTransform::fit(canonical(), collapsed); }),
              FaceRegressorDenoiserError::degenerateShapeTransform());
}

TEST(FaceRegressorShapeTransform, FitBeyondTheFloatRangeIsDegenerate) {
    // A tiny local shape against huge frame points needs a scale no 32-bit float holds.
    std::vector<glm::vec2> tiny;
    std::vector<glm::vec2> huge;
    // Each local coordinate shrinks by 1e-5 and each frame coordinate grows by 3e38, so the fitted
    // scale would be about 3e38 / 1e-5 = 3e43, far past the float maximum of about 3.4e38.
    for (const glm::vec2 point : canonical()) {
        tiny.push_back(point * 1e-5f);
        huge.push_back(point * 3e38f);
    }
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&] { FaceRegressorShapeTransform::fit(tiny, huge); }),
              FaceRegressorDenoiserError::degenerateShapeTransform());
}

TEST(FaceRegressorShapeTransform, FrameToLocalUndoesLocalToFrame) {
    // Both scale terms are nonzero and of opposite sign, so the round trip exercises a rotation, a
    // scale of about sqrt(120.5² + 33.25²) ≈ 125 and a large translation together.
    const FaceRegressorShapeTransform transform(120.5f, -33.25f, {640, 360});
    // The origin maps to the translation itself; the other two points exercise the rotated and
    // scaled part.
    for (const glm::vec2 point : {glm::vec2(0, 0), glm::vec2(0.4f, -0.3f), glm::vec2(-2, 5)}) {
        const glm::vec2 back = transform.frameToLocal(transform.localToFrame(point));
        EXPECT_NEAR(back.x, point.x, 1e-5f);
        EXPECT_NEAR(back.y, point.y, 1e-5f);
    }
}

TEST(FaceRegressorShapeTransform, ConstructionChecksScaleAndCount) {
    // A cosine term of 0 and a sine term of 1e-7 give a scale of 1e-7, which the constructor
    // rejects as degenerate, just as it rejects a NaN term.
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([] { FaceRegressorShapeTransform(0, 1e-7f, {0, 0}); }),
              FaceRegressorDenoiserError::degenerateShapeTransform());
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([] { FaceRegressorShapeTransform(std::nanf(""), 1, {0, 0}); }),
              FaceRegressorDenoiserError::degenerateShapeTransform());
    // The vector form takes exactly four floats: cosine term, sine term, then translation x and y,
    // as the equality below shows. Three floats are a count error.
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([] { FaceRegressorShapeTransform(std::vector<float>{1, 0, 2}); }),
              FaceRegressorDenoiserError::invalidShapeTransformCount(3));
    EXPECT_EQ(FaceRegressorShapeTransform(std::vector<float>{1, 0.5f, 2, 3}),
              FaceRegressorShapeTransform(1, 0.5f, {2, 3}));
}
