/*
 * Runs FaceRegressorLandmarker over a FaceRegressorRawRunner that wraps a scripted model. The
 * tests check that raw points go through the denoiser, that rejected frames leave its tracks
 * untouched, and that a wrong seed count throws before the model runs. The model is kept as an
 * observer pointer so tests can change its confidence and count its calls.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorLandmarker.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRawRunner.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"

#include "ErrorExpectations.hpp"
#include "FakeRegressorModel.hpp"
#include "PixelBufferFixtures.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

const std::vector<glm::vec2> seeds = FaceRegressorSeedGeometry::seed68(glm::vec2(320, 240), 160);

FaceRegressorDenoiser unitDenoiser() {
    // There is one covariance record per raw point, 104 in all, the same count as the filter's
    // state records.
    return FaceRegressorDenoiser(Shape2DFilterParameters::denoiseRegressor,
                                 std::vector<Shape2DFilterCovarianceRecord>(104, {0, 1, 1}), 0.01f);
}

struct LandmarkerWithModel {
    fixtures::FakeRegressorModel* model;
    FaceRegressorLandmarker landmarker;
};

LandmarkerWithModel makeLandmarker() {
    auto model = std::make_unique<fixtures::FakeRegressorModel>();
    auto* observer = model.get();
    auto runner = std::make_unique<FaceRegressorRawRunner>(
        std::move(model), FaceRegressorRawRunner::Configuration{1.35f, false, 0.5f, false,
                                                                FaceRegressorRawRunner::SourceMode::nativeFrame});
    return {observer, FaceRegressorLandmarker(std::move(runner), unitDenoiser())};
}

float trackWeight(const FaceRegressorLandmarker& landmarker) {
    // c0 of the first track counts as its sample weight here: 1 after one accepted frame and above
    // 1.5 after two.
    return landmarker.denoiser().filter().stateRecords()[0].c0;
}

} // namespace

TEST(FaceRegressorLandmarker, FiltersTheRawPoints) {
    auto [model, landmarker] = makeLandmarker();
    const auto frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int x, int) { return x; });
    const auto result = landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid(), seeds);
    ASSERT_TRUE(result);
    // The accessor returns the denoise result's own vector, not a copy.
    EXPECT_EQ(&result->filteredFirst68Frame(), &result->denoise.first68Frame);
    ASSERT_EQ(result->filteredFirst68Frame().size(), 68u);
    // The first frame of a fresh filter is the measurement.
    for (std::size_t i = 0; i < 68; ++i) {
        ASSERT_NEAR(result->filteredFirst68Frame()[i].x, result->rawOutput.raw104FramePoints[i].x, 1e-2f) << i;
        ASSERT_NEAR(result->filteredFirst68Frame()[i].y, result->rawOutput.raw104FramePoints[i].y, 1e-2f) << i;
    }
}

TEST(FaceRegressorLandmarker, RejectedFramesLeaveTheTracksAlone) {
    auto [model, landmarker] = makeLandmarker();
    const auto frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int x, int) { return x; });
    ASSERT_TRUE(landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid(), seeds));
    const auto afterFirst = landmarker.denoiser().filter().stateRecords();
    EXPECT_FLOAT_EQ(trackWeight(landmarker), 1);

    // A rejected frame never reaches the filter, so the state still equals the snapshot.
    model->output.confidence = 0.2f;
    EXPECT_FALSE(landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid(), seeds));
    EXPECT_EQ(landmarker.denoiser().filter().stateRecords(), afterFirst);

    model->output.confidence = 0.9f;
    ASSERT_TRUE(landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid(), seeds));
    EXPECT_GT(trackWeight(landmarker), 1.5f); // the same tracks, one sample longer

    landmarker.resetDenoiseState();
    EXPECT_EQ(landmarker.denoiser().filter().stateRecords(), std::vector<Shape2DFilterStateRecord>(104));
}

TEST(FaceRegressorLandmarker, SeedCountIsCheckedBeforeRunning) {
    auto [model, landmarker] = makeLandmarker();
    const auto frame = fixtures::makeGreyBuffer(640, 480, video::kPixelFormat32BGRA, [](int x, int) { return x; });
    const std::vector<glm::vec2> shortSeeds(seeds.begin(), seeds.end() - 1);
    EXPECT_EQ(caught<FaceRegressorLandmarkerError>(
                  [&, &landmarker = landmarker] { landmarker.detectFilteredFirst68(*frame, video::MediaTime::invalid(), shortSeeds); }),
              FaceRegressorLandmarkerError::invalidSeedCount(68, 67));
    // The count is checked before any model call.
    EXPECT_EQ(model->calls, 0);
}
