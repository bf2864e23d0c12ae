#pragma once

#include "PallavornCore/Tracking/VisionTypes.hpp"

namespace pallavorn::vision {

// A copy of a four-byte-per-pixel frame turned upright as `orientation` says (a quarter turn
// swaps width and height), or null for `up`, which needs no copy. Throws RetouchError for a
// format of another pixel size or when no copy can be made.
video::PixelBufferRef uprightCopy(video::PixelBuffer& pixelBuffer, ImageOrientation orientation);

} // namespace pallavorn::vision
