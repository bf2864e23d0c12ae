#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorSeedProviding.hpp"
#include "PallavornCore/Tracking/VisionTypes.hpp"

#include <memory>

namespace pallavorn {

// Seeds the face regressor from the largest face rectangle of sufficient confidence: the mean
// face over the box, sized by its longer side times `boxScale`. One caller at a time.
class VisionFaceRegressorSeedProvider final : public FaceRegressorSeedProviding {
public:
    // On our face requests (vision::SequenceRequestHandler), which load the face detector on the
    // first frame.
    VisionFaceRegressorSeedProvider(vision::ImageOrientation orientation, float boxScale, float minimumConfidence);
    VisionFaceRegressorSeedProvider(std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler,
                                    vision::ImageOrientation orientation, float boxScale, float minimumConfidence);

    // Nothing when no face reaches `minimumConfidence` (a NaN confidence never does). The timestamp
    // and the previous points are not used. Throws the request's errors and FaceRegressorSeedError.
    std::optional<std::vector<glm::vec2>> seed68FramePoints(
        video::PixelBuffer& pixelBuffer, video::MediaTime timestamp,
        const std::optional<std::vector<glm::vec2>>& previousFilteredFirst68) override;

private:
    std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler_;
    vision::ImageOrientation orientation_;
    float boxScale_;
    float minimumConfidence_;
};

} // namespace pallavorn
