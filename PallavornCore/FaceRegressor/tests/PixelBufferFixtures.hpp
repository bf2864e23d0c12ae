#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

namespace pallavorn::fixtures {

// A buffer of the given format whose first plane's pixel (x, y) holds the bytes `pixel(x, y)`
// returns (its first bytesPerPixel entries); the second plane of 4:2:0 formats is filled with 200.
inline video::PixelBufferRef makeBuffer(int width, int height, video::OSType format,
                                        const std::function<std::array<std::uint8_t, 4>(int x, int y)>& pixel) {
    auto [status, buffer] = video::PixelBuffer::create(width, height, format);
    EXPECT_EQ(status, video::kCVReturnSuccess);
    const video::PixelBufferLock lock(*buffer);
    const std::size_t pixelBytes = video::PixelBuffer::bytesPerPixel(format);
    for (int y = 0; y < height; ++y) {
        auto* row = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const auto bytes = pixel(x, y);
            for (std::size_t c = 0; c < pixelBytes; ++c) {
                row[static_cast<std::size_t>(x) * pixelBytes + c] = bytes[c];
            }
        }
    }
    if (buffer->isPlanar()) {
        auto* chroma = static_cast<std::uint8_t*>(buffer->baseAddressOfPlane(1));
        std::fill(chroma, chroma + buffer->bytesPerRowOfPlane(1) * static_cast<std::size_t>(buffer->heightOfPlane(1)),
                  std::uint8_t{200});
    }
    return buffer;
}

// A grey buffer: every channel but alpha holds `value(x, y)`.
inline video::PixelBufferRef makeGreyBuffer(int width, int height, video::OSType format,
                                            const std::function<std::uint8_t(int x, int y)>& value) {
    return makeBuffer(width, height, format, [&](int x, int y) {
        const std::uint8_t v = value(x, y);
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
}

} // namespace pallavorn::fixtures
