#pragma once

#include "Platform/Capture/DeviceConnection.hpp"
#include "Platform/Capture/PixelConversion.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"

#include <cstdint>
#include <vector>

namespace capture {

// Turns raw device frames into BGRA pixel buffers of the size a capture output asks for. One
// converter per capture thread: it keeps its decoder, its scratch image and a pool of buffers.
class FrameConverter {
public:
    // A BGRA buffer of `width` x `height` (the frame's own size when either is 0) showing the
    // frame without distortion, flipped left to right when `mirrored`. Throws graphics::ImageError
    // when the frame is damaged, shorter than its format needs, or in a layout this cannot read.
    video::PixelBufferRef convert(const RawFrame& frame, int width, int height, bool mirrored);

private:
    struct SourceSize {
        int width;
        int height;
    };

    SourceSize sourceSize(const RawFrame& frame);
    // Writes the frame at its own size into `destination`.
    void convertAtSourceSize(const RawFrame& frame, BGRAView destination);
    video::PixelBufferRef makeBuffer(int width, int height);

    graphics::JPEGDecoder decoder_;
    std::vector<std::uint8_t> scratch_;
    video::PixelBufferPoolRef pool_;
};

} // namespace capture
