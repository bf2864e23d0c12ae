#pragma once

#include "PallavornCore/Retouch/PixelBufferPool.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <optional>

namespace glimsora {

// Brings camera frames to the preview's 1280 x 720 BGRA: each axis is scaled on its own, so a
// frame of another aspect ratio is stretched to fill the preview, never cropped or boxed.
// Not thread-safe: the preview's processing queue alone uses it.
class PreviewPixelBufferResizer {
public:
    static constexpr int previewWidth = 1280;
    static constexpr int previewHeight = 720;

    // The same buffer when it already is 1280 x 720 and no mirroring is asked; otherwise a new
    // buffer from the pool holding the frame scaled (bilinear) and, with `mirrorX`, flipped
    // left to right. Throws RetouchError: unsupportedPixelFormat for a frame that is not BGRA,
    // and the pool's errors.
    video::PixelBufferRef makePreviewBuffer(const video::PixelBufferRef& pixelBuffer, bool mirrorX);

    // A 1280 x 720 BGRA buffer of the pool, which is made on first use with three buffers.
    // Throws RetouchError::pixelBufferPoolFailed (the pool stays unmade, so the next call tries
    // again) or pixelBufferAllocationFailed.
    video::PixelBufferRef makePixelBuffer();

private:
    std::optional<pallavorn::PixelBufferPool> pool_;
};

// Stretches a BGRA image into another with bilinear filtering; `mirrorX` flips it left to right.
// A source without pixels gives a black destination.
void scaleBGRA(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::size_t sourceBytesPerRow,
               std::uint8_t* destination, int destinationWidth, int destinationHeight,
               std::size_t destinationBytesPerRow, bool mirrorX);

} // namespace glimsora
