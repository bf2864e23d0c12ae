/*
 * Exercises FaceRegressorModelRunner against a synthetic model package, written to a temporary
 * folder for each runner. The tests cover decoding logits from several tensor layouts into
 * channel-first order, reading the confidence scalar and the optional embedding, and feeding the
 * runner through FaceRegressorRawRunner end to end. Malformed outputs, bad patches and failed
 * loads must each surface as a specific error. The runner checks patches before the model sees
 * them, while model errors pass through unchanged.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunner.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunnerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRawRunner.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/tests/ModelTestSupport.hpp"

#include "ErrorExpectations.hpp"
#include "FakeRegressorModel.hpp"
#include "PixelBufferFixtures.hpp"
#include "SyntheticRegressorModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using Layout = fixtures::SyntheticRegressorLayout;

namespace {

// Model input and output names in order: patch input, logits output, confidence output, and no
// embedding.
const FaceRegressorModelRunner::ModelNames names{"patch", "logits", "confidence", std::nullopt};

// The runner is built while the temporary folder still exists, so the package is loaded before the
// folder leaves scope.
std::unique_ptr<FaceRegressorModelRunner> loadRunner(const Layout& layout = {},
                                                     FaceRegressorModelRunner::ModelNames modelNames = names) {
    mltest::TemporaryFolder folder;
    const auto package = fixtures::writeSyntheticRegressorPackage(folder.path(), layout);
    return std::make_unique<FaceRegressorModelRunner>(package, ml::MLComputeUnits::cpuOnly, std::move(modelNames));
}

// A 132 x 132 patch (17424 values) of uniform grey.
const std::vector<float> greyPatch(17424, 0.5f);

// Decodes the voted 104 patch points and checks each against the shape the synthetic model places,
// within 0.02 patch pixels.
void expectKnownShape(const FaceRegressorModelOutput& output) {
    const auto voting = output.decodeVoting(false);
    const auto expected = fixtures::knownPatchShape();
    ASSERT_EQ(voting.points104Patch.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(voting.points104Patch[i].x, expected[i].x, 0.02f) << i;
        ASSERT_NEAR(voting.points104Patch[i].y, expected[i].y, 0.02f) << i;
    }
}

} // namespace

TEST(FaceRegressorModelRunner, RunsTheModelAndDecodesItsLogits) {
    const auto runner = loadRunner();
    const auto output = runner->run(greyPatch);
    EXPECT_NEAR(output.confidence, 0.5f, 1e-6f);
    EXPECT_EQ(output.embedding, std::nullopt);
    // 19968 logits are 312 channels of 8 x 8 cells.
    ASSERT_EQ(output.logitsCHW.size(), 19968u);
    // Half-float logits, channel-last in the model, come back channel-first.
    const auto base = fixtures::logitsPlacing(fixtures::knownPatchShape());
    for (std::size_t k = 0; k < base.size(); ++k) {
        // k / 64 is the channel, since each channel has 64 cells, so every third channel, starting
        // at 0, is counted as a score channel. For the grey patch those must read 0.5 above the
        // placed logits, and the 0.07 tolerance allows for half-float rounding.
        const bool score = (k / 64) % 3 == 0;
        ASSERT_NEAR(output.logitsCHW[k], base[k] + (score ? 0.5f : 0.0f), 0.07f) << k;
    }
    expectKnownShape(output);
}

TEST(FaceRegressorModelRunner, EveryAcceptedLogitsLayoutDecodesAlike) {
    // Four layouts must decode to the same shape: channel-last 8x8x312, batched channel-first,
    // unbatched channel-first in float64, and a flat 19968 in float16.
    const Layout layouts[] = {
        {true, {8, 8, 312}, ml::MLMultiArrayDataType::float32},
        {false, {1, 312, 8, 8}, ml::MLMultiArrayDataType::float32},
        {false, {312, 8, 8}, ml::MLMultiArrayDataType::float64},
        {false, {19968}, ml::MLMultiArrayDataType::float16},
    };
    for (const auto& layout : layouts) {
        expectKnownShape(loadRunner(layout)->run(greyPatch));
    }
}

TEST(FaceRegressorModelRunner, FeedsTheRawRunnerEndToEnd) {
    // The third configuration value sets a minimum confidence of 0.25.
    FaceRegressorRawRunner runner(loadRunner(), {1.35f, false, 0.25f, false, FaceRegressorRawRunner::SourceMode::nativeFrame});
    const auto seeds = FaceRegressorSeedGeometry::seed68(glm::vec2(320, 240), 200);
    const auto geometry = FaceRegressorGeometry::patchGeometry(seeds, 1.35f, 132);

    const auto bright = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int, int) { return 200; });
    const auto output = runner.run(*bright, seeds, video::MediaTime::invalid());
    ASSERT_TRUE(output);
    // On a uniform 200 frame the expected confidence is 200/255, about 0.78, which passes the 0.25
    // minimum.
    EXPECT_NEAR(output->confidence, 200.0f / 255, 1e-5f);
    // Point 8 of the known shape, mapped from patch to frame through the same geometry the runner
    // builds, gives the expected frame position.
    const glm::vec2 chin = geometry.patchToFrame.transform(fixtures::knownPatchShape()[8]);
    EXPECT_NEAR(output->raw104FramePoints[8].x, chin.x, 0.05f);
    EXPECT_NEAR(output->raw104FramePoints[8].y, chin.y, 0.05f);

    // A dark frame gives the model too little confidence.
    const auto dark = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int, int) { return 20; });
    EXPECT_EQ(runner.run(*dark, seeds, video::MediaTime::invalid()), std::nullopt);
}

TEST(FaceRegressorModelRunner, Embedding) {
    const auto named = FaceRegressorModelRunner::ModelNames{"patch", "logits", "confidence", "embedding"};
    Layout withEmbedding;
    withEmbedding.embedding = true;
    const auto embedding = loadRunner(withEmbedding, named)->run(greyPatch).embedding;
    ASSERT_TRUE(embedding);
    ASSERT_EQ(embedding->size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // For the grey patch the synthetic embedding is expected as 0.5, 1.0, 1.5, 2.0.
        EXPECT_NEAR((*embedding)[k], 0.5f * static_cast<float>(k + 1), 1e-6f);
    }
    // A named embedding that the model does not have is simply absent.
    EXPECT_EQ(loadRunner({}, named)->run(greyPatch).embedding, std::nullopt);
}

TEST(FaceRegressorModelRunner, UnusableOutputs) {
    Layout wrongShape;
    // A batch of 2 over 4 x 8 cells does not fit any accepted layout, and the error reports the
    // full shape.
    wrongShape.logitsShape = {2, 4, 8, 312};
    EXPECT_EQ(caught<FaceRegressorModelRunnerError>([&] { loadRunner(wrongShape)->run(greyPatch); }),
              FaceRegressorModelRunnerError::invalidLogitsShape("logits", {2, 4, 8, 312}));

    Layout twoConfidences;
    twoConfidences.confidenceCount = 2;
    // Confidence must be exactly one value, so a two-element output is refused with its count.
    EXPECT_EQ(caught<FaceRegressorModelRunnerError>([&] { loadRunner(twoConfidences)->run(greyPatch); }),
              FaceRegressorModelRunnerError::invalidScalarOutput("confidence", 2));

    EXPECT_EQ(caught<FaceRegressorModelRunnerError>(
                  [&] { loadRunner({}, {"patch", "scores", "confidence", std::nullopt})->run(greyPatch); }),
              FaceRegressorModelRunnerError::missingOutput("scores"));
}

TEST(FaceRegressorModelRunner, UnusablePatchesNeverReachTheModel) {
    // The input name does not exist in the model, so any call that gets past the patch checks
    // fails inside the model.
    const auto runner = loadRunner({}, {"not-an-input", "logits", "confidence", std::nullopt});
    EXPECT_EQ(caught<FaceRegressorModelRunnerError>([&] { runner->run(std::vector<float>(17423)); }),
              FaceRegressorModelRunnerError::invalidPatchCount(17424, 17423));
    std::vector<float> patch = greyPatch;
    patch[5] = std::numeric_limits<float>::infinity();
    patch[9] = std::nanf("");
    // Index 5 (infinity) comes before index 9 (NaN), so the first bad value is the one reported.
    EXPECT_EQ(caught<FaceRegressorModelRunnerError>([&] { runner->run(patch); }),
              FaceRegressorModelRunnerError::invalidPatchValue(5, std::numeric_limits<float>::infinity()));
    // A usable patch reaches the model, whose error for the unknown input passes through.
    EXPECT_THROW(runner->run(greyPatch), ml::MLModelError);
}

TEST(FaceRegressorModelRunner, LoadErrorsPassThrough) {
    mltest::TemporaryFolder folder;
    // Loading a package path that does not exist must throw the model error itself, not a runner
    // error.
    EXPECT_THROW(FaceRegressorModelRunner(folder.path() / "Missing.mlpackage", ml::MLComputeUnits::cpuOnly, names),
                 ml::MLModelError);
}
