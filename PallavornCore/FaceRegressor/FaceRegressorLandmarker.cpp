/*
 * Runs the regressor for one frame from 68 seed points and feeds its raw output straight into the
 * temporal filter. It returns both the raw output and the filtered result.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorLandmarker.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

namespace pallavorn {

FaceRegressorLandmarker::FaceRegressorLandmarker(std::unique_ptr<FaceRegressorRunning> runner,
                                                 FaceRegressorDenoiser denoiser)
    : runner_(std::move(runner)), denoiser_(std::move(denoiser)) {}

std::optional<FaceRegressorLandmarkResult>
FaceRegressorLandmarker::detectFilteredFirst68(video::PixelBuffer& pixelBuffer, video::MediaTime timestamp,
                                               const std::vector<glm::vec2>& seed68FramePoints) {
    // The seed count is checked before the runner is called, so a bad count costs no model run.
    if (seed68FramePoints.size() != seedPointCount) {
        throw FaceRegressorLandmarkerError::invalidSeedCount(seedPointCount,
                                                             static_cast<std::int64_t>(seed68FramePoints.size()));
    }
    std::optional<FaceRegressorRawOutput> raw = runner_->run(pixelBuffer, seed68FramePoints, timestamp);
    if (!raw) {
        return std::nullopt;
    }
    // There is no trial copy here: the filter advances whenever the runner returns output,
    // whatever the values in that output.
    FaceRegressorFrameDenoiseResult denoise = denoiser_.update(raw->raw104FramePoints, raw->shapeTransform);
    return FaceRegressorLandmarkResult{std::move(*raw), std::move(denoise)};
}

} // namespace pallavorn
