/*
 * Builds a description only for a positive width and height and a pixel format whose bytes per
 * pixel PixelBuffer knows; a width of 0 gives nothing.
 */
#include "Platform/CameraExtension/StreamFormat.hpp"

#include "Platform/CoreVideo/PixelBuffer.hpp"

namespace vcam {

std::optional<VideoFormatDescription> VideoFormatDescription::make(video::OSType pixelFormat, std::int32_t width,
                                                                   std::int32_t height) {
    if (width <= 0 || height <= 0 || video::PixelBuffer::bytesPerPixel(pixelFormat) == 0) {
        return std::nullopt;
    }
    return VideoFormatDescription{pixelFormat, width, height};
}

} // namespace vcam
