/*
 * Smooths another landmarker's output with an exponential moving average and holds the last result
 * through short dropouts. previous_ and missingFrameCount_ carry state between calls, so frames
 * must come in order from one caller.
 */
#include "PallavornCore/Tracking/StabilizedFaceLandmarker.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn {

namespace {

float clampedResponse(float response) {
    if (std::isnan(response)) {
        return 1; // a NaN weight would turn every landmark into NaN
    }
    return std::clamp(response, 0.0f, 1.0f);
}

} // namespace

StabilizedFaceLandmarker::StabilizedFaceLandmarker(std::unique_ptr<FaceLandmarking> wrapping, float response,
                                                   int maxMissingFrames)
    : wrapped_(std::move(wrapping)), response_(clampedResponse(response)),
      maxMissingFrames_(std::max(maxMissingFrames, 0)) {}

std::optional<FaceLandmarks> StabilizedFaceLandmarker::detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                                       video::MediaTime timestamp) {
    std::optional<FaceLandmarks> measured = wrapped_->detectLandmarks(pixelBuffer, timestamp);
    if (!measured) {
        // Up to maxMissingFrames misses in a row return the previous landmarks unchanged. With a
        // limit of 2, the third miss in a row clears them and returns nothing.
        if (previous_ && missingFrameCount_ < maxMissingFrames_) {
            ++missingFrameCount_;
            return previous_;
        }
        previous_.reset();
        missingFrameCount_ = 0;
        return std::nullopt;
    }

    missingFrameCount_ = 0;
    // A change in point count skips blending, and smoothing restarts from the new measurement.
    if (previous_ && previous_->points.size() == measured->points.size()) {
        for (std::size_t i = 0; i < measured->points.size(); ++i) {
            // A response of 0.3 moves each point 30% of the way to the measurement: previous 100
            // and measured 110 give 103. A response of 1 passes measurements through.
            measured->points[i] = measured->points[i] * response_ + previous_->points[i] * (1 - response_);
        }
    }
    // The blended result, not the raw measurement, becomes the baseline for the next frame.
    previous_ = measured;
    return measured;
}

} // namespace pallavorn
