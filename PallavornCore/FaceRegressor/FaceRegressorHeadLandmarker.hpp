#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiser.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorRunning.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedProviding.hpp"
#include "PallavornCore/Retouch/FaceLandmarking.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace pallavorn {

// The face regressor as a landmark source. Each frame is seeded with the previous frame's 68
// filtered points; only when that track fails is the seed provider asked. When both fail the last
// result is held for up to `maxMissingFrames` frames, then the face is forgotten and the filter
// reset. A pass whose filtered points are not all finite counts as a failed track, so no such
// point leaves the landmarker. One caller at a time, once per frame in frame order.
class FaceRegressorHeadLandmarker final : public FaceLandmarking {
public:
    struct Configuration {
        bool frontCameraMirror = false; // track in mirrored coordinates: seeds mirrored in, points mirrored out
        bool outputMirrorX = false;     // mirror (and relabel) the 68 points before the 93 are made
        int maxMissingFrames = 0;       // frames the last result is held; negative counts as 0
        std::optional<float> minimumConfidence; // a lower model confidence is a failed track

        Configuration(bool frontCameraMirror, bool outputMirrorX, int maxMissingFrames,
                      std::optional<float> minimumConfidence = std::nullopt);

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    FaceRegressorHeadLandmarker(std::unique_ptr<FaceRegressorRunning> runner, FaceRegressorDenoiser denoiser,
                                std::unique_ptr<FaceRegressorSeedProviding> seedProvider,
                                const Configuration& configuration);

    // 93 landmarks in frame pixels, or nothing. Errors of the runner, the denoiser, the seed
    // provider and the synthesis pass through; a missing pixel buffer throws std::invalid_argument.
    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                 video::MediaTime timestamp) override;

    // Forgets the face and returns the filter to its initial states.
    void reset();

    const Configuration& configuration() const { return configuration_; }
    const FaceRegressorDenoiser& denoiser() const { return denoiser_; }

private:
    std::optional<FaceLandmarks> track(video::PixelBuffer& pixelBuffer, video::MediaTime timestamp,
                                       const std::vector<glm::vec2>& seed68Source);
    std::optional<std::vector<glm::vec2>> runFirst68Source(video::PixelBuffer& pixelBuffer, video::MediaTime timestamp,
                                                           const std::vector<glm::vec2>& seed68Source);
    std::optional<FaceLandmarks> handleMissing(video::PixelBuffer& pixelBuffer);
    FaceLandmarks landmarksFrom(const std::vector<glm::vec2>& first68Source, int frameWidth) const;

    std::unique_ptr<FaceRegressorRunning> runner_;
    FaceRegressorDenoiser denoiser_;
    std::unique_ptr<FaceRegressorSeedProviding> seedProvider_;
    Configuration configuration_;
    std::optional<std::vector<glm::vec2>> previousFilteredFirst68Source_; // in the frame's own coordinates
    int missingFrameCount_ = 0;
};

} // namespace pallavorn
