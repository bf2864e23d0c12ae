#pragma once

#include "Glimsora/Preview/PreviewTypes.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <optional>

namespace glimsora {

// Copies pixel buffers into images that own their pixels, so that the buffers can go back to
// their pools while the window still shows the images.
class PixelBufferImageRenderer {
public:
    // The whole buffer as an opaque image; none for a buffer that is not BGRA or cannot be read.
    std::optional<PreviewImage> render(video::PixelBuffer& pixelBuffer) const;
};

} // namespace glimsora
