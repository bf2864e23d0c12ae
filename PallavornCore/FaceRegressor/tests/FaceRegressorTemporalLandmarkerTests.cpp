/*
 * Drives FaceRegressorTemporalLandmarker through a harness whose model runner and seed provider
 * are scripted fakes, one frame per next() call on a black 640 × 480 one-component buffer. The
 * tests check that a seed is requested every frame with the previous filtered points, and that
 * those points stand in when no seed arrives. They also check that rejections beyond
 * maxMissingFrames clear the held points and reset the filter, and that a seed of the wrong size
 * is refused before the runner runs.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorTemporalLandmarker.hpp"

#include "ErrorExpectations.hpp"
#include "PixelBufferFixtures.hpp"
#include "TrackingFakes.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;
using Answer = fixtures::EchoRunner::Answer;

namespace {

const std::vector<glm::vec2> face = FaceRegressorSeedGeometry::seed68(glm::vec2(200, 150), 120);

// runner and seeds do not own their fakes; the landmarker does, so these pointers stay valid only
// while this harness holds it.
struct Harness {
    fixtures::EchoRunner* runner;
    fixtures::ScriptedSeedProvider* seeds;
    FaceRegressorTemporalLandmarker landmarker;
    video::PixelBufferRef frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormatOneComponent8,
                                                           [](int, int) { return 0; });

    std::optional<FaceRegressorLandmarkResult> next() {
        return landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid());
    }
};

Harness makeHarness(int maxMissingFrames) {
    auto runner = std::make_unique<fixtures::EchoRunner>();
    auto seeds = std::make_unique<fixtures::ScriptedSeedProvider>();
    // The raw pointers are taken before the unique_ptrs are moved into the landmarker, because
    // after the move those unique_ptrs are empty.
    auto* runnerObserver = runner.get();
    auto* seedsObserver = seeds.get();
    return {runnerObserver, seedsObserver,
            FaceRegressorTemporalLandmarker(FaceRegressorLandmarker(std::move(runner), fixtures::unitDenoiser()),
                                            std::move(seeds),
                                            FaceRegressorTemporalLandmarker::Configuration(maxMissingFrames))};
}

} // namespace

TEST(FaceRegressorTemporalLandmarker, AsksForSeedsEveryFrameAndKeepsTheResult) {
    auto h = makeHarness(1);
    h.seeds->script = {face, face};
    const auto first = h.next();
    ASSERT_TRUE(first);
    // The seed held for the next frame is exactly the filtered result just returned.
    EXPECT_EQ(h.landmarker.currentSeed68FramePoints(), first->filteredFirst68Frame());
    ASSERT_TRUE(h.next());
    ASSERT_EQ(h.seeds->receivedPrevious.size(), 2u);
    // The provider is handed the previous frame's filtered points; index 1 is the second frame's
    // request.
    EXPECT_EQ(h.seeds->receivedPrevious[1], first->filteredFirst68Frame());
}

TEST(FaceRegressorTemporalLandmarker, FallsBackOnThePreviousPoints) {
    auto h = makeHarness(1);
    h.seeds->script = {face};
    const auto first = h.next();
    ASSERT_TRUE(first);
    // No seed: the previous points are used and tracking goes on.
    ASSERT_TRUE(h.next());
    // With its script used up the provider gives nothing, so the runner's second seed is the first
    // frame's filtered points.
    EXPECT_EQ(h.runner->receivedSeeds[1], first->filteredFirst68Frame());
    ASSERT_TRUE(h.next());
    // A third frame also runs on held points, so with maxMissingFrames of 1 a missing seed alone
    // does not end tracking.
    EXPECT_EQ(h.runner->receivedSeeds.size(), 3u);
}

TEST(FaceRegressorTemporalLandmarker, RejectionsBeyondTheLimitReset) {
    auto h = makeHarness(1);
    h.seeds->script = {face};
    ASSERT_TRUE(h.next());
    h.runner->script = {Answer::rejected, Answer::rejected};
    EXPECT_FALSE(h.next()); // first miss: still held
    EXPECT_TRUE(h.landmarker.currentSeed68FramePoints());
    EXPECT_FALSE(h.next()); // the limit is passed
    EXPECT_FALSE(h.landmarker.currentSeed68FramePoints());
    // After the reset the filter holds 104 value-initialised state records, one per landmark.
    EXPECT_EQ(h.landmarker.landmarker().denoiser().filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
}

TEST(FaceRegressorTemporalLandmarker, NoSeedAndNothingToFallBackOn) {
    // Zero and a negative limit behave alike: no frame may be held.
    for (const int maxMissingFrames : {0, -2}) {
        auto h = makeHarness(maxMissingFrames);
        EXPECT_FALSE(h.next());
        // With no seed and no earlier points, the runner is never called.
        EXPECT_TRUE(h.runner->receivedSeeds.empty());
        h.seeds->script = {face};
        ASSERT_TRUE(h.next());
        EXPECT_FALSE(h.next()); // no hold allowed
        EXPECT_FALSE(h.landmarker.currentSeed68FramePoints());
    }
}

TEST(FaceRegressorTemporalLandmarker, SeedsMustBe68Points) {
    auto h = makeHarness(1);
    h.seeds->script = {std::vector<glm::vec2>(face.begin(), face.begin() + 67)};
    EXPECT_EQ(caught<FaceRegressorLandmarkerError>([&] { h.next(); }),
              FaceRegressorLandmarkerError::invalidSeedCount(68, 67));
    // The 67-point seed is refused before the runner is called.
    EXPECT_TRUE(h.runner->receivedSeeds.empty());
}
