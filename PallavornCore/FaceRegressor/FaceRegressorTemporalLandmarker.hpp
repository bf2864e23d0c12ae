#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorLandmarker.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedProviding.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace pallavorn {

// Drives a FaceRegressorLandmarker frame by frame, asking the seed provider first and falling back
// on the previous filtered points for up to `maxMissingFrames` frames. One caller at a time.
class FaceRegressorTemporalLandmarker {
public:
    struct Configuration {
        int maxMissingFrames = 0; // values at or below 0 count as 0

        explicit Configuration(int maxMissingFrames);

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    FaceRegressorTemporalLandmarker(FaceRegressorLandmarker landmarker,
                                    std::unique_ptr<FaceRegressorSeedProviding> seedProvider,
                                    const Configuration& configuration);

    // Throws the seed provider's and the landmarker's errors, and
    // FaceRegressorLandmarkerError::invalidSeedCount for seeds that are not 68 points.
    std::optional<FaceRegressorLandmarkResult> detectFilteredFirst68(video::PixelBuffer& pixelBuffer,
                                                                     video::MediaTime timestamp);

    // Forgets the previous points and returns the landmarker's filter to its initial states.
    void reset();

    const std::optional<std::vector<glm::vec2>>& currentSeed68FramePoints() const { return previousFilteredFirst68_; }
    const FaceRegressorLandmarker& landmarker() const { return landmarker_; }

private:
    FaceRegressorLandmarker landmarker_;
    std::unique_ptr<FaceRegressorSeedProviding> seedProvider_;
    Configuration configuration_;
    std::optional<std::vector<glm::vec2>> previousFilteredFirst68_;
    int missingFrameCount_ = 0;
};

} // namespace pallavorn
