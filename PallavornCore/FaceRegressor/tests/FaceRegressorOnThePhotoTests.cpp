/*
 * Runs the real seeding and tracking parts on a decoded photo rather than synthetic buffers. The
 * Vision seed provider must find the face and yield an ROI around both eyes. A full
 * FaceRegressorHeadLandmarker, built from the synthetic model, the raw runner, a unit denoiser and
 * the Vision seed provider, must then track the face steadily across two calls on the same frame.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorHeadLandmarker.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunner.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRawRunner.hpp"
#include "PallavornCore/FaceRegressor/VisionFaceRegressorSeedProvider.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"
#include "Platform/ML/tests/ModelTestSupport.hpp"

#include "SyntheticRegressorModel.hpp"
#include "TrackingFakes.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

// The JPEG is decoded once and kept in a static. Each call wraps it in a new BGRA pixel buffer.
video::PixelBufferRef photoFrame() {
    static const graphics::Image photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    return graphics::makeBGRAPixelBuffer(photo);
}

// The photo's eyes in frame pixels.
const glm::vec2 photoEyes[] = {{220, 190}, {305, 187}};

// Uses strict bounds, so a point exactly on the ROI edge counts as outside.
bool inside(const FaceRegressorROI& roi, glm::vec2 point) {
    return point.x > roi.x && point.x < roi.x + roi.size && point.y > roi.y && point.y < roi.y + roi.size;
}

} // namespace

TEST(VisionFaceRegressorSeedProvider, SeedsThePhotoFace) {
    VisionFaceRegressorSeedProvider provider(vision::ImageOrientation::up, 1.1f, 0.5f);
    const auto seeds = provider.seed68FramePoints(*photoFrame(), video::MediaTime::invalid(), std::nullopt);
    ASSERT_TRUE(seeds);
    ASSERT_EQ(seeds->size(), 68u);
    // Builds the ROI that the regressor would crop from these seeds, using the geometry's own
    // scale factor.
    const FaceRegressorROI roi = FaceRegressorGeometry::fixed68ROI(*seeds, FaceRegressorGeometry::scaleFactor);
    for (const glm::vec2 eye : photoEyes) {
        EXPECT_TRUE(inside(roi, eye)) << eye.x << "," << eye.y;
    }
    // The face's ROI must measure between 150 and 450 pixels on a side.
    EXPECT_GT(roi.size, 150);
    EXPECT_LT(roi.size, 450);
}

// The whole tracker as a landmark source: the Vision seed, the synthetic regressor model through
// the runtime, the denoiser and the 93-point synthesis.
TEST(FaceRegressorHeadLandmarker, TracksThePhotoFaceWithRealParts) {
    mltest::TemporaryFolder folder;
    auto model = std::make_unique<FaceRegressorModelRunner>(
        fixtures::writeSyntheticRegressorPackage(folder.path()), ml::MLComputeUnits::cpuOnly,
        FaceRegressorModelRunner::ModelNames{"patch", "logits", "confidence", std::nullopt});
    // This configuration sets no minimum confidence, so the model's confidence never rejects a
    // frame.
    auto runner = std::make_unique<FaceRegressorRawRunner>(
        std::move(model), FaceRegressorRawRunner::Configuration{1.35f, false, std::nullopt, false,
                                                                FaceRegressorRawRunner::SourceMode::nativeFrame});
    FaceRegressorHeadLandmarker landmarker(
        std::move(runner), fixtures::unitDenoiser(),
        std::make_unique<VisionFaceRegressorSeedProvider>(vision::ImageOrientation::up, 1.1f, 0.5f),
        FaceRegressorHeadLandmarker::Configuration(false, false, 2, 0.1f));

    const auto frame = photoFrame();
    const auto first = landmarker.detectLandmarks(frame, video::MediaTime::invalid());
    // The second call runs on the same frame after the first, so it exercises tracking from the
    // previous result rather than only the first seed.
    const auto second = landmarker.detectLandmarks(frame, video::MediaTime::invalid());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    // The synthetic model always sees a centred mean face, so tracking keeps the face in place.
    for (std::size_t i = 0; i < 68; ++i) {
        // Each of the first 68 points may move by at most 2 pixels between the two calls.
        EXPECT_NEAR(second->points[i].x, first->points[i].x, 2) << i;
        EXPECT_NEAR(second->points[i].y, first->points[i].y, 2) << i;
    }
}
