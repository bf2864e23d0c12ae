/*
 * Runs the landmarker once per frame with seeds from the provider. When the provider finds no
 * face, it falls back on the last filtered points. previousFilteredFirst68_ and missingFrameCount_
 * are the shared state. A success stores the filtered points and clears the count, each landmarker
 * failure raises the count, and reset clears both and the landmarker's denoise state.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorTemporalLandmarker.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include <algorithm>

namespace pallavorn {

FaceRegressorTemporalLandmarker::Configuration::Configuration(int maxMissingFrames)
    : maxMissingFrames(std::max(maxMissingFrames, 0)) {}

FaceRegressorTemporalLandmarker::FaceRegressorTemporalLandmarker(
    FaceRegressorLandmarker landmarker, std::unique_ptr<FaceRegressorSeedProviding> seedProvider,
    const Configuration& configuration)
    : landmarker_(std::move(landmarker)), seedProvider_(std::move(seedProvider)), configuration_(configuration) {}

std::optional<FaceRegressorLandmarkResult>
FaceRegressorTemporalLandmarker::detectFilteredFirst68(video::PixelBuffer& pixelBuffer, video::MediaTime timestamp) {
    std::optional<std::vector<glm::vec2>> seeds =
        seedProvider_->seed68FramePoints(pixelBuffer, timestamp, previousFilteredFirst68_);
    if (!seeds) {
        // Only landmarker failures raise missingFrameCount_. A provider miss with stored points
        // reuses them without raising it, and ends tracking only once the budget is spent.
        if (!previousFilteredFirst68_ || missingFrameCount_ >= configuration_.maxMissingFrames) {
            reset();
            return std::nullopt;
        }
        seeds = previousFilteredFirst68_;
    }
    // Provider seeds and fallback seeds both pass this count check before they reach the
    // landmarker.
    if (seeds->size() != FaceRegressorLandmarker::seedPointCount) {
        throw FaceRegressorLandmarkerError::invalidSeedCount(FaceRegressorLandmarker::seedPointCount,
                                                             static_cast<std::int64_t>(seeds->size()));
    }
    auto result = landmarker_.detectFilteredFirst68(pixelBuffer, timestamp, *seeds);
    if (!result) {
        ++missingFrameCount_;
        // With maxMissingFrames 2, the third consecutive failure resets, so a provider miss after
        // that returns nothing.
        if (missingFrameCount_ > configuration_.maxMissingFrames) {
            reset();
        }
        return std::nullopt;
    }
    previousFilteredFirst68_ = result->filteredFirst68Frame();
    missingFrameCount_ = 0;
    return result;
}

void FaceRegressorTemporalLandmarker::reset() {
    previousFilteredFirst68_.reset();
    missingFrameCount_ = 0;
    landmarker_.resetDenoiseState();
}

} // namespace pallavorn
