#pragma once

#include "Platform/Compute/PixelFormat.hpp"
#include "Platform/CoreVideo/CVReturn.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <memory>

namespace gpu {

class Device;
class Texture;
class TextureCache;

struct TextureCacheCreation {
    video::CVReturn status = video::kCVReturnError;
    std::shared_ptr<TextureCache> cache;
};

struct TextureCreation {
    video::CVReturn status = video::kCVReturnError;
    std::shared_ptr<Texture> texture;
};

// Makes textures that share the first plane of a pixel buffer: kernels read and write the
// buffer's own memory, without a copy where the device shares host memory.
class TextureCache {
public:
    // kCVReturnInvalidArgument without a device.
    static TextureCacheCreation create(std::shared_ptr<Device> device);

    // A `width` x `height` texture over plane 0. kCVReturnInvalidArgument for a missing buffer,
    // kCVReturnInvalidPixelFormat when the format's pixel size is not the plane's,
    // kCVReturnInvalidSize for an empty size or one beyond the plane, kCVReturnAllocationFailed
    // when the driver refuses the memory.
    TextureCreation makeTexture(const video::PixelBufferRef& pixelBuffer, PixelFormat pixelFormat, int width,
                                int height);

private:
    explicit TextureCache(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    std::shared_ptr<Device> device_;
};

} // namespace gpu
