#pragma once

#include <cstddef>

namespace gpu {

// Texture pixel formats. The 8-bit formats hold unsigned normalised channels in the order their
// names give; the sRGB variant holds the same bytes, marked as sRGB-encoded.
enum class PixelFormat { bgra8Unorm, bgra8Unorm_sRGB, rgba8Unorm, r8Unorm, r32Float, rgba32Float };

std::size_t bytesPerPixel(PixelFormat format);

// What a texture may be used for (a bit set).
enum TextureUsage : unsigned {
    textureUsageShaderRead = 1,
    textureUsageShaderWrite = 2,
    textureUsageRenderTarget = 4,
};

// A two-dimensional texture to make: one level, no mipmaps.
struct TextureDescriptor {
    PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
    int width = 0;
    int height = 0;
    unsigned usage = textureUsageShaderRead;

    friend bool operator==(const TextureDescriptor&, const TextureDescriptor&) = default;
};

// A grid of threads or a threadgroup.
struct Size {
    std::size_t width = 1;
    std::size_t height = 1;
    std::size_t depth = 1;
};

} // namespace gpu
