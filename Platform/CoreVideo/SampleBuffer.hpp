#pragma once

#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <memory>

namespace video {

// A video frame with its timing, as delivered by capture and sent to camera consumers.
struct SampleBuffer {
    PixelBufferRef imageBuffer;
    MediaTime presentationTimeStamp = MediaTime::invalid();
    MediaTime duration = MediaTime::invalid();
};

using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

inline SampleBufferRef makeSampleBuffer(PixelBufferRef imageBuffer, MediaTime presentationTimeStamp,
                                        MediaTime duration = MediaTime::invalid()) {
    return std::make_shared<const SampleBuffer>(SampleBuffer{std::move(imageBuffer), presentationTimeStamp, duration});
}

} // namespace video
