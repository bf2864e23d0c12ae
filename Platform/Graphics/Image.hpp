#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace graphics {

// An 8-bit RGBA image, rows packed without padding, colours not premultiplied.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::uint8_t* pixel(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// Raised when an image cannot be read, written or converted.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new BGRA pixel buffer holding the image; throws ImageError when no buffer can be made.
video::PixelBufferRef makeBGRAPixelBuffer(const Image& image);

// The pixels of a BGRA or RGBA pixel buffer as an RGBA image; throws ImageError for other formats.
Image imageFromPixelBuffer(video::PixelBuffer& pixelBuffer);

} // namespace graphics
