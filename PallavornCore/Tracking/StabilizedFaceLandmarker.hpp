#pragma once

#include "PallavornCore/Retouch/FaceLandmarking.hpp"

#include <memory>
#include <optional>

namespace pallavorn {

// Smooths another source's landmarks over time (an exponential moving average of the returned
// values) and bridges up to `maxMissingFrames` frames in a row without a face by repeating the
// last result. One caller thread at a time.
class StabilizedFaceLandmarker final : public FaceLandmarking {
public:
    // `response` is the weight of the newest measurement, clamped to 0..1 (1 = no smoothing; a
    // NaN weight also means no smoothing); a negative `maxMissingFrames` counts as 0.
    StabilizedFaceLandmarker(std::unique_ptr<FaceLandmarking> wrapping, float response, int maxMissingFrames);

    // Throws what the wrapped source throws, leaving the state as it was.
    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                 video::MediaTime timestamp) override;

    float response() const { return response_; }
    int maxMissingFrames() const { return maxMissingFrames_; }

private:
    std::unique_ptr<FaceLandmarking> wrapped_;
    float response_;
    int maxMissingFrames_;
    std::optional<FaceLandmarks> previous_;
    int missingFrameCount_ = 0;
};

} // namespace pallavorn
