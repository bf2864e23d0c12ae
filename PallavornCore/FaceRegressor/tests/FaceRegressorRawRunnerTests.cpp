/*
 * Tests FaceRegressorRawRunner with a fake model that records its calls and last patch. The runner
 * turns 68 seed points into a fixed ROI and patch geometry, samples a 132 x 132 grey patch, runs
 * the model, and applies a confidence gate. It then votes 104 patch points from the logits, maps
 * them into the frame and fits a similarity transform to the mean face. The tests also cover
 * sources mirrored against the tracking frame, a packed-luma source mode with fixed size and
 * format rules, and errors from each step, which must pass through unchanged.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorMirror.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRawRunner.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/Retouch/CameraSourceContract.hpp"

#include "ErrorExpectations.hpp"
#include "FakeRegressorModel.hpp"
#include "PixelBufferFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using SourceMode = FaceRegressorRawRunner::SourceMode;

namespace {

// A 180-pixel mean face centred at (400, 300), well inside every frame used here.
const std::vector<glm::vec2> seeds = FaceRegressorSeedGeometry::seed68(glm::vec2(400, 300), 180);

// Fields in order: ROI scale 1.35, a flag left false, the minimum confidence, whether the source
// buffer is mirrored, and the source mode.
FaceRegressorRawRunner::Configuration configuration(std::optional<float> minimumConfidence = std::nullopt,
                                                    bool sourceMirrorX = false,
                                                    SourceMode mode = SourceMode::nativeFrame) {
    return {1.35f, false, minimumConfidence, sourceMirrorX, mode};
}

// model points at the fake that runner owns, so it is valid only while runner lives.
struct RunnerWithModel {
    fixtures::FakeRegressorModel* model;
    FaceRegressorRawRunner runner;
};

// The raw pointer is taken before the model is moved into the runner, which lets tests reach the
// fake afterwards.
RunnerWithModel makeRunner(const FaceRegressorRawRunner::Configuration& c) {
    auto model = std::make_unique<fixtures::FakeRegressorModel>();
    auto* observer = model.get();
    return {observer, FaceRegressorRawRunner(std::move(model), c)};
}

// The value rises by one every 5 columns, so sampling a wrong column shows up after the division
// by 255.
std::uint8_t columnGradient(int x, int) {
    return static_cast<std::uint8_t>(x / 5);
}

} // namespace

TEST(FaceRegressorRawRunner, MapsVotedPointsBackThroughTheRegion) {
    auto [model, runner] = makeRunner(configuration());
    const auto frame = fixtures::makeGreyBuffer(1280, 720, video::kPixelFormat32BGRA, columnGradient);
    const auto output = runner.run(*frame, seeds, video::MediaTime::invalid());
    ASSERT_TRUE(output);
    EXPECT_EQ(model->calls, 1);
    EXPECT_EQ(model->lastPatch.size(), 17424u);
    // 0.9 is the fake model's confidence, unchanged by the runner.
    EXPECT_FLOAT_EQ(output->confidence, 0.9f);

    const auto roi = FaceRegressorGeometry::fixed68ROI(seeds, 1.35f);
    const auto geometry = FaceRegressorGeometry::patchGeometry(roi, 132);
    const auto patchShape = fixtures::knownPatchShape();
    ASSERT_EQ(output->raw104FramePoints.size(), 104u);
    for (std::size_t i = 0; i < 104; ++i) {
        const glm::vec2 expected = geometry.patchToFrame.transform(patchShape[i]);
        ASSERT_NEAR(output->raw104FramePoints[i].x, expected.x, 1e-2f) << i;
        ASSERT_NEAR(output->raw104FramePoints[i].y, expected.y, 1e-2f) << i;
    }
    // The patch centre is the region's centre.
    const glm::vec2 centre = geometry.patchToFrame.transform({65.5f, 65.5f});
    EXPECT_NEAR(centre.x, roi.x + roi.size / 2, 1e-3f);
    EXPECT_NEAR(centre.y, roi.y + roi.size / 2, 1e-3f);

    // The first 68 points are a similarity image of the mean face.
    for (std::size_t i = 0; i < 68; ++i) {
        // The fitted similarity must carry each mean-shape point onto the runner's point within
        // 0.01 px.
        const glm::vec2 fitted = output->shapeTransform.localToFrame(FaceRegressorCanonicalShape::meanShape68()[i]);
        ASSERT_NEAR(fitted.x, output->raw104FramePoints[i].x, 1e-2f) << i;
        ASSERT_NEAR(fitted.y, output->raw104FramePoints[i].y, 1e-2f) << i;
    }
    const FaceRegressorDebugInfo expectedDebug{glm::vec4(roi.x, roi.y, roi.size, 1.35f), geometry.frameToPatch.values(),
                                               geometry.patchToFrame.values()};
    EXPECT_EQ(output->debug, expectedDebug);
}

TEST(FaceRegressorRawRunner, ConfidenceGate) {
    const float nan = std::nanf("");
    const struct {
        std::optional<float> minimum;
        float confidence;
        bool accepted;
    } cases[] = {
        {0.5f, 0.5f, true}, {0.5f, 0.49f, false}, {0.5f, nan, true}, {std::nullopt, -10, true}, {std::nullopt, nan, true},
    };
    const auto frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormatOneComponent8, columnGradient);
    for (const auto& c : cases) {
        auto [model, runner] = makeRunner(configuration(c.minimum));
        model->output.confidence = c.confidence;
        EXPECT_EQ(runner.run(*frame, seeds, video::MediaTime::invalid()).has_value(), c.accepted) << c.confidence;
    }
}

// The buffer is the mirror image of the tracking frame: the model must see the tracking frame's
// patch, and the points stay in tracking coordinates.
TEST(FaceRegressorRawRunner, MirroredSourcesAreSampledAtMirroredColumns) {
    const auto tracking = fixtures::makeGreyBuffer(1280, 720, video::kPixelFormat32BGRA, columnGradient);
    const auto mirrored = FaceRegressorPixelBufferMirror::mirrorX(*tracking);

    auto [plainModel, plainRunner] = makeRunner(configuration());
    auto [mirrorModel, mirrorRunner] = makeRunner(configuration(std::nullopt, true));
    const auto plain = plainRunner.run(*tracking, seeds, video::MediaTime::invalid());
    const auto fromMirror = mirrorRunner.run(*mirrored, seeds, video::MediaTime::invalid());
    ASSERT_TRUE(plain && fromMirror);
    ASSERT_EQ(mirrorModel->lastPatch.size(), plainModel->lastPatch.size());
    for (std::size_t k = 0; k < plainModel->lastPatch.size(); ++k) {
        // Sample points exactly halfway between columns may round to the neighbour column.
        ASSERT_NEAR(mirrorModel->lastPatch[k], plainModel->lastPatch[k], 1.01f / 255) << k;
    }
    // Points and debug info must come out identical, so mirroring only changes where pixels are
    // read, not the coordinates returned.
    EXPECT_EQ(fromMirror->raw104FramePoints, plain->raw104FramePoints);
    EXPECT_EQ(fromMirror->debug, plain->debug);
}

TEST(FaceRegressorRawRunner, SourceMirrorMap) {
    // A patch pixel at frame column 100 is read from column 1179 of a 1280-pixel mirror image.
    const FaceRegressorAffine2D patchToFrame(0.5f, 0.1f, 100, 0.2f, 0.5f, 40);
    const auto mirrored = CameraSourceContract::faceRegressorSourceMirrorPatchToFrame(patchToFrame, 1280);
    // The translation becomes 1280 - 1 - 100 = 1179. Row 0's linear terms are expected to flip
    // sign while row 1 stays, so the y offset stays 40.
    EXPECT_EQ(mirrored.transform({0, 0}), glm::vec2(1179, 40));
    EXPECT_EQ(mirrored.row1, patchToFrame.row1);
    // Mirroring the mirrored map with the same width must give back the original map.
    EXPECT_EQ(CameraSourceContract::faceRegressorSourceMirrorPatchToFrame(mirrored, 1280), patchToFrame);
    // The smallest width still gives a finite map.
    const auto extreme =
        CameraSourceContract::faceRegressorSourceMirrorPatchToFrame(patchToFrame, std::numeric_limits<int>::min());
    EXPECT_TRUE(std::isfinite(extreme.row0.z));
}

TEST(FaceRegressorRawRunner, PackedLumaMode) {
    auto [model, runner] = makeRunner(configuration(std::nullopt, false, SourceMode::packedLuma));
    // Packed-luma mode is run on a 720 x 1280 BGRA buffer of grey 128.
    const auto grey = fixtures::makeGreyBuffer(720, 1280, video::kPixelFormat32BGRA, [](int, int) { return 128; });
    ASSERT_TRUE(runner.run(*grey, FaceRegressorSeedGeometry::seed68(glm::vec2(360, 640), 300),
                           video::MediaTime::invalid()));
    // Every patch value must be 128/255, showing the grey came through unchanged.
    EXPECT_EQ(model->lastPatch, std::vector<float>(17424, 128.0f / 255));

    const auto small = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, columnGradient);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&, &runner = runner] { runner.run(*small, seeds, video::MediaTime::invalid()); }),
              FaceRegressorPatchSamplerError::invalidPixelBufferSize(640, 480));
    const auto luma = fixtures::makeGreyBuffer(720, 1280, video::kPixelFormatOneComponent8, columnGradient);
    EXPECT_EQ(caught<FaceRegressorPatchSamplerError>([&, &runner = runner] { runner.run(*luma, seeds, video::MediaTime::invalid()); }),
              FaceRegressorPatchSamplerError::unsupportedPixelFormat(video::kPixelFormatOneComponent8));
    // Only the first, valid run reached the model. Both refusals happened before it.
    EXPECT_EQ(model->calls, 1);
}

TEST(FaceRegressorRawRunner, ErrorsOfEveryStepPassThrough) {
    const auto frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, columnGradient);
    auto [model, runner] = makeRunner(configuration());

    const std::vector<glm::vec2> shortSeeds(seeds.begin(), seeds.end() - 1);
    EXPECT_EQ(caught<FaceRegressorGeometryError>([&, &runner = runner] { runner.run(*frame, shortSeeds, video::MediaTime::invalid()); }),
              FaceRegressorGeometryError::invalidSeedCount(68, 67));
    EXPECT_EQ(model->calls, 0);

    model->failure = "model failed";
    // The fake's failure message surfaces as std::runtime_error. Clearing it afterwards lets the
    // next cases reach later steps.
    EXPECT_THROW(runner.run(*frame, seeds, video::MediaTime::invalid()), std::runtime_error);
    model->failure = nullptr;

    // One logit short of 19968 fails in voting.
    model->output.logitsCHW.pop_back();
    EXPECT_EQ(caught<FaceRegressorVotingError>([&, &runner = runner] { runner.run(*frame, seeds, video::MediaTime::invalid()); }),
              FaceRegressorVotingError::invalidLogitCount(19968, 19967));

    // A landmark whose offsets are not numbers cannot be fitted.
    model->output.logitsCHW = fixtures::logitsPlacing(fixtures::knownPatchShape());
    // Channels come in threes per landmark and hold 64 cells each, so (3*5 + 1)*64 starts landmark
    // 5's second channel. Filling those 64 cells with NaN makes landmark 5 unusable for the fit.
    std::fill_n(model->output.logitsCHW.begin() + (3 * 5 + 1) * 64, 64, std::nanf(""));
    EXPECT_EQ(caught<FaceRegressorDenoiserError>([&, &runner = runner] { runner.run(*frame, seeds, video::MediaTime::invalid()); }),
              FaceRegressorDenoiserError::invalidShapeTransformFitPoint(5));
}
