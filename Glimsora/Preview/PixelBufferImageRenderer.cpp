/*
 * Copies a BGRA pixel buffer row by row into a tightly packed image that owns its pixels. The
 * buffer is locked read-only for the copy, and every alpha byte is set to opaque.
 */
#include "Glimsora/Preview/PixelBufferImageRenderer.hpp"

#include <cstring>

namespace glimsora {

std::optional<PreviewImage> PixelBufferImageRenderer::render(video::PixelBuffer& pixelBuffer) const {
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    if (pixelBuffer.pixelFormat() != video::kPixelFormat32BGRA || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    video::PixelBufferLock lock(pixelBuffer, video::LockFlags::readOnly);
    if (!lock.locked()) {
        return std::nullopt;
    }
    // Four bytes per BGRA pixel with no row padding, so a 1280-pixel row is 5120 bytes even where
    // the source's bytesPerRow is larger.
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(height));
    const auto* source = lock.data<std::uint8_t>();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + std::size_t(y) * rowBytes;
        std::memcpy(row, source + std::size_t(y) * pixelBuffer.bytesPerRow(), rowBytes);
        for (std::size_t x = 3; x < rowBytes; x += 4) {
            row[x] = 255; // what the window paints is opaque, whatever the frame's alpha says
        }
    }
    return PreviewImage(width, height, rowBytes, std::move(pixels));
}

} // namespace glimsora
