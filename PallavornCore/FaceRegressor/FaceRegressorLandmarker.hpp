#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiser.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRunning.hpp"

#include <memory>
#include <optional>

namespace pallavorn {

struct FaceRegressorLandmarkResult {
    FaceRegressorRawOutput rawOutput;
    FaceRegressorFrameDenoiseResult denoise;

    const std::vector<glm::vec2>& filteredFirst68Frame() const { return denoise.first68Frame; }

    friend bool operator==(const FaceRegressorLandmarkResult&, const FaceRegressorLandmarkResult&) = default;
};

// Raw regressor points in, temporally filtered points out. One caller at a time, frame by frame.
class FaceRegressorLandmarker {
public:
    static constexpr int seedPointCount = 68;

    FaceRegressorLandmarker(std::unique_ptr<FaceRegressorRunning> runner, FaceRegressorDenoiser denoiser);

    // Throws FaceRegressorLandmarkerError::invalidSeedCount before running for another seed count,
    // and the runner's and the denoiser's errors unchanged. A rejected face returns nothing and
    // leaves the filter untouched.
    std::optional<FaceRegressorLandmarkResult> detectFilteredFirst68(video::PixelBuffer& pixelBuffer,
                                                                     video::MediaTime timestamp,
                                                                     const std::vector<glm::vec2>& seed68FramePoints);

    // The filter returns to the denoiser's initial states.
    void resetDenoiseState() { denoiser_.reset(); }

    const FaceRegressorDenoiser& denoiser() const { return denoiser_; }

private:
    std::unique_ptr<FaceRegressorRunning> runner_;
    FaceRegressorDenoiser denoiser_;
};

} // namespace pallavorn
