#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

namespace pallavorn::vision {

// The formats `bgraCopy` reads: BGRA, one-component 8-bit, and bi-planar 4:2:0 of video or full
// range.
bool readableAsBGRA(video::OSType pixelFormat);

// The face requests read 32-bit BGRA. A BGRA frame is used as it is (null is returned); a
// one-component 8-bit frame, or a bi-planar 4:2:0 frame of video or full range, is converted into
// a new BGRA buffer of its size. Throws RetouchError for any other format, or when the frame's
// pixels or the copy cannot be reached.
video::PixelBufferRef bgraCopy(video::PixelBuffer& frame);

} // namespace pallavorn::vision
