#pragma once

#include <glm/vec2.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Bilinear reads of a locked 4-byte-per-pixel frame, shared by the detector's input resize and
// the mesh crop's warp.
namespace pallavorn {

struct BGRAView {
    const std::uint8_t* pixels;
    std::size_t bytesPerRow;
    int width;
    int height;
};

// A coordinate clamped to 0..size-1; values at or below 0, and NaN, give 0.
inline float clampToEdge(float value, int size) {
    return value > 0 ? std::min(value, static_cast<float>(size - 1)) : 0.0f;
}

// The four bytes of a pixel as floats, in one short vector: the compiler keeps each sample in
// one SIMD register (SSE on x86-64) instead of three separate channels.
using PixelChannels = float __attribute__((vector_size(16)));

inline PixelChannels channelsAt(const std::uint8_t* pixel) {
    using PixelBytes = std::uint8_t __attribute__((vector_size(4)));
    PixelBytes bytes;
    std::memcpy(&bytes, pixel, sizeof(bytes));
    return __builtin_convertvector(bytes, PixelChannels);
}

// The pixel at (x, y) interpolated bilinearly from its four neighbours, first along x on both
// rows, then along y (the first three channels are the ones used). Positions outside the frame
// read the nearest edge pixel.
inline PixelChannels sampleBilinear(const BGRAView& image, glm::vec2 position) {
    const float x = clampToEdge(position.x, image.width);
    const float y = clampToEdge(position.y, image.height);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, image.width - 1);
    const int y1 = std::min(y0 + 1, image.height - 1);
    const float tx = x - static_cast<float>(x0);
    const float ty = y - static_cast<float>(y0);
    const std::uint8_t* row0 = image.pixels + static_cast<std::size_t>(y0) * image.bytesPerRow;
    const std::uint8_t* row1 = image.pixels + static_cast<std::size_t>(y1) * image.bytesPerRow;
    const PixelChannels s00 = channelsAt(row0 + x0 * 4);
    const PixelChannels s01 = channelsAt(row0 + x1 * 4);
    const PixelChannels s10 = channelsAt(row1 + x0 * 4);
    const PixelChannels s11 = channelsAt(row1 + x1 * 4);
    const PixelChannels top = s00 + (s01 - s00) * tx;
    const PixelChannels bottom = s10 + (s11 - s10) * tx;
    return top + (bottom - top) * ty;
}

// A sample stored as a byte: clamped to 0..255 (at or below 0 gives 0), then truncated.
inline std::uint8_t sampleByte(float value) {
    return value > 0 ? static_cast<std::uint8_t>(std::min(value, 255.0f)) : 0;
}

// Writes one BGRA output pixel: the three sampled bytes in the frame's order, alpha 255.
inline void storeOpaque(std::uint8_t* destination, PixelChannels sample) {
    destination[0] = sampleByte(sample[0]);
    destination[1] = sampleByte(sample[1]);
    destination[2] = sampleByte(sample[2]);
    destination[3] = 255;
}

} // namespace pallavorn
