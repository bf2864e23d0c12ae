#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

// A fixed parametric face and a patterned frame, for running the pipeline without a camera or
// a model.
namespace pallavorn::SyntheticFace {

// 93 landmarks of an upright face centred a little below the frame's middle, in frame pixels.
FaceLandmarks landmarks(int frameWidth, int frameHeight);

// A new BGRA frame with B = (x + y) mod 256, G = 2x mod 256, R = 2y mod 256 and A = 255. Throws
// RetouchError::pixelBufferAllocationFailed with the creation status when no buffer is made.
video::PixelBufferRef makeBGRA32PixelBuffer(int width, int height);

} // namespace pallavorn::SyntheticFace
