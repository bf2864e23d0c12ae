/*
 * Tests VisionFaceRegressorSeedProvider by injecting a fake sequence request handler that returns
 * scripted face observations. Expected seeds are computed with FaceRegressorSeedGeometry for the
 * same 640 x 480 frame and factor 1.25, so each test checks which face the provider picks. The
 * tests also cover confidence filtering, error propagation and, in the last test, the provider's
 * own requests on real photo frames in several pixel formats.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/FaceRegressor/VisionFaceRegressorSeedProvider.hpp"
#include "PallavornCore/Tracking/tests/FakeSequenceRequestHandler.hpp"
#include "PallavornCore/Tracking/tests/TrackingTestFrames.hpp"

#include "PixelBufferFixtures.hpp"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace pallavorn;

namespace {

struct Harness {
    // Points at the handler that was moved into provider. The handler lives on the heap, so this
    // pointer stays valid when the Harness itself is moved.
    fixtures::FakeSequenceRequestHandler* handler;
    VisionFaceRegressorSeedProvider provider;
    // An all-zero BGRA frame is enough here, since the fake handler ignores the pixels.
    video::PixelBufferRef frame =
        fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int, int) { return 0; });

    std::optional<std::vector<glm::vec2>> seeds() {
        // No timestamp and no previous points, so every call asks for a fresh detection.
        return provider.seed68FramePoints(*frame, video::MediaTime::invalid(), std::nullopt);
    }
};

Harness makeHarness(std::vector<vision::FaceObservation> faces, float minimumConfidence = 0.5f) {
    auto handler = std::make_unique<fixtures::FakeSequenceRequestHandler>();
    handler->faces = std::move(faces);
    auto* observer = handler.get();
    // The 1.25f given here must match the one in seedsFor, or the expected seeds differ.
    return {observer, VisionFaceRegressorSeedProvider(std::move(handler), vision::ImageOrientation::leftMirrored,
                                                      1.25f, minimumConfidence)};
}

vision::FaceObservation face(double x, double y, double width, double height, float confidence) {
    return {{x, y, width, height}, confidence, std::nullopt};
}

std::vector<glm::vec2> seedsFor(const vision::NormalizedRect& box) {
    // Converts the normalized box to a 640 x 480 frame box, the size of the Harness frame.
    return FaceRegressorSeedGeometry::seed68(FaceRegressorSeedGeometry::frameBox(box, 640, 480), 1.25f);
}

} // namespace

TEST(VisionFaceRegressorSeedProvider, SeedsFromTheLargestConfidentFace) {
    auto h = makeHarness({face(0.1, 0.1, 0.2, 0.2, 0.9f), face(0.25, 0.5, 0.5, 0.25, 0.8f),
                          face(0, 0, 0.9, 0.9, 0.4f)});
    EXPECT_EQ(h.seeds(), seedsFor({0.25, 0.5, 0.5, 0.25}));
    EXPECT_EQ(h.handler->lastOrientation, vision::ImageOrientation::leftMirrored);
}

TEST(VisionFaceRegressorSeedProvider, TheFirstOfEqualFacesWins) {
    // Both boxes have area 0.06, so the tie goes to the earlier observation.
    auto h = makeHarness({face(0.1, 0.1, 0.2, 0.3, 0.9f), face(0.6, 0.1, 0.3, 0.2, 0.9f)});
    EXPECT_EQ(h.seeds(), seedsFor({0.1, 0.1, 0.2, 0.3}));
}

TEST(VisionFaceRegressorSeedProvider, NoConfidentFaceIsNoSeed) {
    EXPECT_EQ(makeHarness({}).seeds(), std::nullopt);
    // A 0.49 confidence is below 0.5, and a NaN confidence is rejected as well.
    EXPECT_EQ(makeHarness({face(0.1, 0.1, 0.2, 0.2, 0.49f), face(0.1, 0.1, 0.5, 0.5, std::nanf(""))}).seeds(),
              std::nullopt);
    // The threshold itself is confident enough.
    EXPECT_TRUE(makeHarness({face(0.1, 0.1, 0.2, 0.2, 0.5f)}).seeds());
}

TEST(VisionFaceRegressorSeedProvider, ErrorsPassThrough) {
    auto h = makeHarness({face(0.1, 0.1, 0.2, 0.2, 0.9f)});
    h.handler->fails = true;
    EXPECT_THROW(h.seeds(), std::runtime_error);

    // A zero-width box gets past the confidence filter but fails in the seed geometry.
    auto empty = makeHarness({face(0.1, 0.1, 0, 0.2, 0.9f)});
    EXPECT_THROW(empty.seeds(), FaceRegressorSeedError);
}

TEST(VisionFaceRegressorSeedProvider, OnTheLibrarysOwnRequestsEveryFormatAndThresholdIsHonoured) {
    // This provider uses its own request handler, so the frames run through the real face
    // detection.
    VisionFaceRegressorSeedProvider upright(vision::ImageOrientation::up, 1.25f, 0.5f);
    const auto expected = upright.seed68FramePoints(*tracking_test::photoFrame(video::kPixelFormat32BGRA),
                                                    video::MediaTime::invalid(), std::nullopt);
    ASSERT_TRUE(expected);
    for (const video::OSType format : {video::kPixelFormatOneComponent8, video::kPixelFormat420YpCbCr8BiPlanarVideoRange,
                                       video::kPixelFormat420YpCbCr8BiPlanarFullRange}) {
        const auto seeds =
            upright.seed68FramePoints(*tracking_test::photoFrame(format), video::MediaTime::invalid(), std::nullopt);
        ASSERT_TRUE(seeds) << video::fourCCText(format);
        // Point 30 in every format must land within 8 pixels of the BGRA result.
        EXPECT_LT(glm::distance((*seeds)[30], (*expected)[30]), 8.0f) << video::fourCCText(format);
    }

    // A very faint face scores below 0.5: a lower threshold of the caller's still seeds.
    const auto frame = tracking_test::photoFrame(video::kPixelFormat420YpCbCr8BiPlanarFullRange, 32);
    VisionFaceRegressorSeedProvider strict(vision::ImageOrientation::up, 1.25f, 0.5f);
    VisionFaceRegressorSeedProvider lenient(vision::ImageOrientation::up, 1.25f, 0.05f);
    EXPECT_FALSE(strict.seed68FramePoints(*frame, video::MediaTime::invalid(), std::nullopt));
    EXPECT_TRUE(lenient.seed68FramePoints(*frame, video::MediaTime::invalid(), std::nullopt));
}
