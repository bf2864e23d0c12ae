#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"

namespace pallavorn::BlazeFaceInput {

// The whole frame stretched onto a square buffer from `pool` (its size, 128 for the detector)
// with a corner-aligned bilinear grid: output column 0 samples frame column 0 and the last output
// column samples the frame's last one, whatever the aspect ratio. The frame is read as 4 bytes
// per pixel and its byte order kept; alpha is 255. Nothing when the pool gives no buffer or a
// base address is unavailable.
video::PixelBufferRef resizeToInput(video::PixelBuffer& frame, video::PixelBufferPool& pool);

} // namespace pallavorn::BlazeFaceInput
