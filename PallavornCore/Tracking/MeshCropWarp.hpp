#pragma once

#include "PallavornCore/Tracking/Roi.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"

#include <span>

// The mesh model's input cut out of a BGRA frame: a square crop of a rotated region, sampled
// bilinearly with edge pixels repeated outside the frame.
namespace pallavorn::MeshCropWarp {

// The crop as a BGRA buffer from `pool` (dim x dim, alpha 255); nothing when the pool gives no
// buffer or a base address is unavailable.
video::PixelBufferRef warpToPixelBuffer(video::PixelBuffer& frame, video::PixelBufferPool& pool,
                                        const CropPlacement& placement, int dim);

// The crop as dense row-major [dim, dim, 3] floats, red, green, blue, each byte / 255 (no
// rounding to bytes); false when the frame's base address is unavailable. `destination` holds
// dim * dim * 3 floats.
bool warpAndPack(video::PixelBuffer& frame, const CropPlacement& placement, int dim, std::span<float> destination);

} // namespace pallavorn::MeshCropWarp
