#include "Platform/Graphics/Image.hpp"

#include <string>

namespace graphics {

video::PixelBufferRef makeBGRAPixelBuffer(const Image& image) {
    auto made = video::PixelBuffer::create(image.width, image.height, video::kPixelFormat32BGRA);
    if (made.status != video::kCVReturnSuccess) {
        throw ImageError("Cannot make a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         " pixel buffer (status " + std::to_string(made.status) + ").");
    }
    video::PixelBufferLock lock(*made.buffer);
    for (int y = 0; y < image.height; ++y) {
        auto* row = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * made.buffer->bytesPerRow();
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* source = image.pixel(x, y);
            row[x * 4 + 0] = source[2];
            row[x * 4 + 1] = source[1];
            row[x * 4 + 2] = source[0];
            row[x * 4 + 3] = source[3];
        }
    }
    return made.buffer;
}

Image imageFromPixelBuffer(video::PixelBuffer& pixelBuffer) {
    const bool bgra = pixelBuffer.pixelFormat() == video::kPixelFormat32BGRA;
    if (!bgra && pixelBuffer.pixelFormat() != video::kPixelFormat32RGBA) {
        throw ImageError("Only BGRA and RGBA pixel buffers convert to images.");
    }
    Image image{pixelBuffer.width(), pixelBuffer.height(), {}};
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = lock.data<const std::uint8_t>() + static_cast<std::size_t>(y) * pixelBuffer.bytesPerRow();
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* target = image.pixel(x, y);
            target[0] = row[x * 4 + (bgra ? 2 : 0)];
            target[1] = row[x * 4 + 1];
            target[2] = row[x * 4 + (bgra ? 0 : 2)];
            target[3] = row[x * 4 + 3];
        }
    }
    return image;
}

} // namespace graphics
