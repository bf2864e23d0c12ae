#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <optional>

namespace pallavorn {

// A source of the face's 93 landmarks in a BGRA camera frame.
class FaceLandmarking {
public:
    virtual ~FaceLandmarking() = default;
    // Nothing when no face is found; may throw.
    virtual std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                         video::MediaTime timestamp) = 0;
};

// Finds nothing. The hosts find the face themselves and hand the pipeline explicit landmarks.
class NoopFaceLandmarker final : public FaceLandmarking {
public:
    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef&, video::MediaTime) override {
        return std::nullopt;
    }
};

} // namespace pallavorn
