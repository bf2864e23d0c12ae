#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/Graphics/Image.hpp"

#include <array>
#include <cstdint>

// Small BGRA frames painted by a function of the pixel position, and their pixels read back.
namespace tracking_test {

using namespace pallavorn;

using BGR = std::array<std::uint8_t, 3>;

template <typename Paint>
video::PixelBufferRef paintedFrame(int width, int height, Paint paint) {
    graphics::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const BGR bgr = paint(x, y);
            std::uint8_t* rgba = image.pixel(x, y);
            rgba[0] = bgr[2];
            rgba[1] = bgr[1];
            rgba[2] = bgr[0];
            rgba[3] = 255;
        }
    }
    return graphics::makeBGRAPixelBuffer(image);
}

// The four bytes of pixel (x, y) as stored, B, G, R, A for a BGRA buffer.
inline std::array<std::uint8_t, 4> storedPixel(video::PixelBuffer& buffer, int x, int y) {
    const video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
    const std::uint8_t* p = lock.data<const std::uint8_t>() + static_cast<std::size_t>(y) * buffer.bytesPerRow() +
                            static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace tracking_test
