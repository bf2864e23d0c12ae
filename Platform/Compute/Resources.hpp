#pragma once

#include "Platform/Compute/HostMemory.hpp"
#include "Platform/Compute/PixelFormat.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstddef>
#include <memory>

struct _cl_mem;

namespace gpu {

class Device;

// Memory that the CPU writes through `contents()` and kernels read (shared storage). Write it
// only while no command buffer that uses it is running.
class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    void* contents() const { return memory_->host(); }

    // For the command encoders.
    detail::HostMemory& hostMemory() const { return *memory_; }

private:
    friend class Device;
    Buffer() = default;

    std::shared_ptr<Device> device_;
    void* allocation_ = nullptr;
    std::size_t length_ = 0;
    std::unique_ptr<detail::HostMemory> memory_;
};

// A two-dimensional image in device memory: rows of `bytesPerRow` bytes, `width` pixels of the
// pixel format each. Kernels receive a texture as two arguments, its pixels (a global pointer)
// and a `TextureInfo` record (width, height, row pitch in pixels, one unused word), and read it
// through the sampling helpers of their own source. A texture made from a pixel buffer shares
// the buffer's memory and keeps the buffer alive.
class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return pixelFormat_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    unsigned usage() const { return usage_; }

    // For the command encoders: the OpenCL buffer, and the host memory behind a pixel-buffer
    // texture (null for a texture in device memory).
    _cl_mem* memory() const;
    detail::HostMemory* hostMemory() const { return hostMemory_.get(); }

private:
    friend class Device;
    friend class TextureCache;
    Texture() = default;

    std::shared_ptr<Device> device_;
    int width_ = 0;
    int height_ = 0;
    PixelFormat pixelFormat_ = PixelFormat::bgra8Unorm;
    std::size_t bytesPerRow_ = 0;
    unsigned usage_ = textureUsageShaderRead;
    _cl_mem* deviceMemory_ = nullptr;
    std::unique_ptr<detail::HostMemory> hostMemory_;
    video::PixelBufferRef pixelBuffer_;
};

} // namespace gpu
