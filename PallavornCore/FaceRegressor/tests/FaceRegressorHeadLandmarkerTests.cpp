/*
 * Drives FaceRegressorHeadLandmarker frame by frame against a scripted runner and a scripted seed
 * provider. The tests check when it asks for a new seed, when it tracks from its own previous 68
 * points, how long it holds a lost face and when it clears the denoiser. The harness keeps raw
 * pointers to the runner and provider after handing ownership to the landmarker, so each test can
 * script their answers and inspect what was sent. As used here, Configuration takes a front-camera
 * mirror flag, an output mirror flag, the number of missing frames to hold and, optionally, a
 * confidence threshold.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorHeadLandmarker.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorHeadSynthesizer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"

#include "PixelBufferFixtures.hpp"
#include "TrackingFakes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pallavorn;
using Answer = fixtures::EchoRunner::Answer;
using Configuration = FaceRegressorHeadLandmarker::Configuration;

namespace {

// A 68-point face built by seed68 around (200, 150); every test here scripts it as the first seed.
const std::vector<glm::vec2> face = FaceRegressorSeedGeometry::seed68(glm::vec2(200, 150), 120);

struct Harness {
    fixtures::EchoRunner* runner;
    fixtures::ScriptedSeedProvider* seeds;
    FaceRegressorHeadLandmarker landmarker;
    // An all-zero 640 by 480 single-channel frame; its width is the 640 that the mirror tests pass
    // to mirrorIBUG68Points.
    video::PixelBufferRef frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormatOneComponent8,
                                                           [](int, int) { return 0; });

    std::optional<FaceLandmarks> next() { return landmarker.detectLandmarks(frame, video::MediaTime::invalid()); }
};

Harness makeHarness(const Configuration& configuration) {
    auto runner = std::make_unique<fixtures::EchoRunner>();
    auto seeds = std::make_unique<fixtures::ScriptedSeedProvider>();
    // The observers are taken before the moves below, which empty the unique_ptrs. They stay valid
    // because the landmarker now owns the objects.
    auto* runnerObserver = runner.get();
    auto* seedsObserver = seeds.get();
    return {runnerObserver, seedsObserver,
            FaceRegressorHeadLandmarker(std::move(runner), fixtures::unitDenoiser(), std::move(seeds), configuration)};
}

void expectNear(const std::vector<glm::vec2>& actual, const std::vector<glm::vec2>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i].x, expected[i].x, tolerance) << i;
        ASSERT_NEAR(actual[i].y, expected[i].y, tolerance) << i;
    }
}

// Points past the first 68 are synthesized head points, so comparisons with seeds use only this
// prefix.
std::vector<glm::vec2> first68(const FaceLandmarks& landmarks) {
    return {landmarks.points.begin(), landmarks.points.begin() + 68};
}

} // namespace

TEST(FaceRegressorHeadLandmarker, SeedsOnceThenTracksFromItsOwnPoints) {
    auto h = makeHarness(Configuration(false, false, 2));
    h.seeds->script = {face};
    const auto firstFrame = h.next();
    ASSERT_TRUE(firstFrame);
    expectNear(first68(*firstFrame), face, 1e-3f);
    // The first seed request carries no previous points.
    EXPECT_EQ(h.seeds->receivedPrevious, std::vector<std::optional<std::vector<glm::vec2>>>{std::nullopt});

    const auto secondFrame = h.next();
    ASSERT_TRUE(secondFrame);
    EXPECT_EQ(h.seeds->receivedPrevious.size(), 1u); // tracking worked: no new seed asked for
    // The runner ran twice: on the seed in frame one, then on frame one's own output in frame two.
    ASSERT_EQ(h.runner->receivedSeeds.size(), 2u);
    EXPECT_EQ(h.runner->receivedSeeds[1], first68(*firstFrame));
    // The returned shape is the 68 tracked points plus what the synthesizer derives from them.
    EXPECT_EQ(*secondFrame, FaceRegressorHeadSynthesizer::synthesize(first68(*secondFrame)));
}

TEST(FaceRegressorHeadLandmarker, HoldsALostFaceThenForgetsIt) {
    auto h = makeHarness(Configuration(false, false, 2));
    h.seeds->script = {face};
    const auto tracked = h.next();
    ASSERT_TRUE(tracked);
    // With a hold of two, the first two rejections return the last face unchanged. The third drops
    // the face and resets the filter to 104 default records.
    h.runner->script = {Answer::rejected, Answer::rejected, Answer::rejected};
    EXPECT_EQ(h.next(), tracked);
    EXPECT_EQ(h.next(), tracked);
    EXPECT_EQ(h.next(), std::nullopt);
    EXPECT_EQ(h.landmarker.denoiser().filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
    // The face is forgotten: the next frame asks for a seed without previous points.
    EXPECT_EQ(h.next(), std::nullopt);
    EXPECT_EQ(h.seeds->receivedPrevious.back(), std::nullopt);
}

TEST(FaceRegressorHeadLandmarker, ASeedEqualToThePreviousPointsIsAMissingFrame) {
    auto h = makeHarness(Configuration(false, false, 1));
    h.seeds->script = {face};
    const auto tracked = h.next();
    ASSERT_TRUE(tracked);
    h.runner->script = {Answer::rejected};
    // The runner rejects the tracked points, and the fallback seed is those same points. Rather
    // than run them again, the landmarker treats the frame as missing and holds the face.
    h.seeds->script = {first68(*tracked)};
    EXPECT_EQ(h.next(), tracked);
    EXPECT_EQ(h.runner->receivedSeeds.size(), 2u); // the echoed seed was not run again
}

TEST(FaceRegressorHeadLandmarker, NegativeHoldCountsAsNone) {
    auto h = makeHarness(Configuration(false, false, -3));
    // The negative hold is stored as zero, so the first rejection loses the face at once.
    EXPECT_EQ(h.landmarker.configuration().maxMissingFrames, 0);
    h.seeds->script = {face};
    ASSERT_TRUE(h.next());
    h.runner->script = {Answer::rejected};
    EXPECT_EQ(h.next(), std::nullopt);
}

TEST(FaceRegressorHeadLandmarker, LowConfidenceIsAFailedTrack) {
    auto h = makeHarness(Configuration(false, false, 0, 0.5f));
    // A confidence of 0.3 is below the 0.5 threshold, so even the first frame fails and the filter
    // stays at its default records.
    h.runner->confidence = 0.3f;
    h.seeds->script = {face};
    EXPECT_EQ(h.next(), std::nullopt);
    EXPECT_EQ(h.landmarker.denoiser().filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
}

TEST(FaceRegressorHeadLandmarker, PointsBeyondTheFloatRangeAreAFailedTrack) {
    auto h = makeHarness(Configuration(false, false, 0));
    // A tiny shape scale blows the local coordinates up to infinity inside the filter.
    h.runner->fixedOutput = FaceRegressorRawOutput{std::vector<glm::vec2>(104, glm::vec2(1e33f, 1e33f)), 0.9f,
                                                   FaceRegressorShapeTransform(2e-6f, 0, {0, 0}), std::nullopt};
    h.seeds->script = {face};
    // With a hold of zero there is no earlier face to fall back on.
    EXPECT_EQ(h.next(), std::nullopt);
}

TEST(FaceRegressorHeadLandmarker, ANonFiniteTrackLeavesTheFilterAsItWas) {
    auto h = makeHarness(Configuration(false, false, 3));
    h.seeds->script = {face};
    const auto tracked = h.next();
    ASSERT_TRUE(tracked);
    // This snapshot is compared after the non-finite frame, to show that the frame was not written
    // into the filter.
    const auto filterBefore = h.landmarker.denoiser().filter().stateRecords();

    h.runner->fixedOutput = FaceRegressorRawOutput{std::vector<glm::vec2>(104, glm::vec2(1e33f, 1e33f)), 0.9f,
                                                   FaceRegressorShapeTransform(2e-6f, 0, {0, 0}), std::nullopt};
    EXPECT_EQ(h.next(), tracked) << "the wild frame holds the last face";
    EXPECT_EQ(h.landmarker.denoiser().filter().stateRecords(), filterBefore);

    // The next good frame tracks again at once, from an unpoisoned filter.
    h.runner->fixedOutput.reset();
    const auto recovered = h.next();
    ASSERT_TRUE(recovered);
    expectNear(first68(*recovered), face, 1e-3f);
    // Across the non-finite frame and the recovered frame, only one more seed was requested.
    EXPECT_EQ(h.seeds->receivedPrevious.size(), 2u);
}

TEST(FaceRegressorHeadLandmarker, FrontCameraMirrorTracksInMirroredCoordinates) {
    auto h = makeHarness(Configuration(true, false, 0));
    h.seeds->script = {face};
    const auto landmarks = h.next();
    ASSERT_TRUE(landmarks);
    // Seeds are mirrored across the 640-pixel width before the runner sees them.
    EXPECT_EQ(h.runner->receivedSeeds[0], FaceRegressorSeedGeometry::mirrorIBUG68Points(face, 640));
    expectNear(first68(*landmarks), face, 1e-3f); // mirrored back and relabelled
}

TEST(FaceRegressorHeadLandmarker, OutputMirrorOnlyMirrorsWhatIsReturned) {
    auto h = makeHarness(Configuration(false, true, 1));
    h.seeds->script = {face};
    const auto landmarks = h.next();
    ASSERT_TRUE(landmarks);
    expectNear(first68(*landmarks), FaceRegressorSeedGeometry::mirrorIBUG68Points(face, 640), 1e-3f);
    // The stored points stay unmirrored: they seed the next frame.
    ASSERT_TRUE(h.next());
    // The second run is seeded from the unmirrored points, not the mirrored output.
    expectNear(h.runner->receivedSeeds[1], face, 1e-3f);
    // A held frame is mirrored the same way.
    h.runner->script = {Answer::rejected};
    const auto held = h.next();
    ASSERT_TRUE(held);
    expectNear(first68(*held), FaceRegressorSeedGeometry::mirrorIBUG68Points(h.runner->receivedSeeds[1], 640), 1e-2f);
}

TEST(FaceRegressorHeadLandmarker, ErrorsPassThroughAndKeepTheTrack) {
    auto h = makeHarness(Configuration(false, false, 1));
    h.seeds->script = {face};
    const auto tracked = h.next();
    ASSERT_TRUE(tracked);

    h.runner->script = {Answer::fails};
    // A runner failure comes out as an exception instead of being counted as a lost frame.
    EXPECT_THROW(h.next(), std::runtime_error);
    h.runner->script = {Answer::rejected};
    h.seeds->failNext = true;
    // A failing seed provider also throws, here after the runner has rejected the tracked points.
    EXPECT_THROW(h.next(), std::runtime_error);
    // Still tracking from the same points.
    EXPECT_TRUE(h.next());
    // Neither exception dropped the track: the runner is seeded again from the first frame's
    // points.
    EXPECT_EQ(h.runner->receivedSeeds.back(), first68(*tracked));

    // A null frame is rejected as an argument error.
    EXPECT_THROW(h.landmarker.detectLandmarks(nullptr, video::MediaTime::invalid()), std::invalid_argument);
}

TEST(FaceRegressorHeadLandmarker, ResetForgetsTheFace) {
    auto h = makeHarness(Configuration(false, false, 5));
    h.seeds->script = {face};
    ASSERT_TRUE(h.next());
    // reset clears the filter to its default records and drops the held face.
    h.landmarker.reset();
    EXPECT_EQ(h.landmarker.denoiser().filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
    EXPECT_EQ(h.next(), std::nullopt); // nothing held, no seed
    EXPECT_EQ(h.seeds->receivedPrevious.back(), std::nullopt);
}
